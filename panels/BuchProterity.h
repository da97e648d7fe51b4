// The product-properties dialog: format, page count and page numbering of a
// photo book (and its design when the format is a scrapbook), format, first
// year and first month or week of a calendar, kind and size of a poster,
// format and number of cards.
//
// While it is open the dialog writes the format, scrapbook flag, page size and
// calendar start straight into the document, so the owner keeps copies and
// puts them back after Cancel. The page count (as text) and the page
// numbering are handed in before exec() and read after OK through the public
// fields. Photo prints get an empty dialog. User-interface thread only.
#pragma once
#include "document/Colorref.h"
#include "platform/TextKeys.h"

#include <QDialog>
#include <QFont>
#include <functional>

class CColourPicker;
class CDrelmoDoc;
class CFontPreviewCombo;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CBuchProterity : public QDialog {
    Q_OBJECT
public:
    explicit CBuchProterity(CDrelmoDoc &doc, QWidget *parent = nullptr);

    // Fills the controls from the document and the public fields; call once
    // after setting the fields, before exec().
    void OnInitDialog();

    // The scrapbook design picker that "change design" runs: sets the
    // document's m_nTheme, true for OK. None installed counts as cancelled.
    using DesignPicker = std::function<bool(CDrelmoDoc &, QWidget *)>;
    static void SetDesignPicker(DesignPicker picker);

    // Handed in and read back by the owner.
    QString m_strCount;
    bool m_bPageNumbers = false;
    int m_nPageNumberPosition = 0; // 0 outside, 1 centred, 2 inside
    QString m_strPageNumberFont;
    int m_nPageNumberSize = 0; // four times the point size
    COLORREF m_crPageNumber = 0;

    // The controls, for the owner's tests.
    QComboBox *FormatCombo() const { return m_comboFormat; }
    QComboBox *CountCombo() const { return m_comboCount; }
    QComboBox *StartCombo() const { return m_comboStart; }
    QComboBox *SizeCombo() const { return m_comboSize; }
    CFontPreviewCombo *FontCombo() const { return m_comboFont; }
    CColourPicker *ColourPicker() const { return m_pColour; }
    QRadioButton *YesButton() const { return m_radioYes; }
    QRadioButton *NoButton() const { return m_radioNo; }
    QRadioButton *PositionButton(int i) const { return m_radioPos[i]; }
    QPushButton *DesignButton() const { return m_btnDesign; }
    QLabel *Label(int i) const { return m_labels[i]; } // 0 format, 1 count, 2 start or numbering
    // The information text shown in the box (line breaks made real).
    QString InfoText() const;

    // The sizes offered for page numbers, in points.
    static const QStringList &SizeList();
    // True for a format name that names a scrapbook after its first character.
    static bool IsScrapbookName(const QString &name);

    void OnFormatChanged();
    void OnCountChanged();
    void OnStartChanged();
    void OnPageNumbers(bool on);
    void OnChangeDesign();
    void accept() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The formats, each under the name the interface's language gives it.
    void FillFormatList(int entries);
    // The counts of the chosen format with `current` selected. Opening the
    // dialog, a count the list does not hold (below the format's smallest or
    // off its steps: an older project) is listed as it is, so OK never changes
    // a count the user left. After a format change, a count the new format
    // does not sell becomes the next one it does (its largest at most).
    void FillCountList(int current, bool keepUnlisted);
    // The project's count as the count list shows it: pages of a book, cards.
    int ProjectCount() const;
    // The language text of a label key.
    QString Label(TextKey key) const;
    void FillWeeks();
    void FillStartList();
    // The article a poster kind entry of the format list stands for; -1 for none.
    int PosterArticleAt(int entry) const;

    CDrelmoDoc &m_doc;
    QFont m_fontInfo;
    QComboBox *m_comboFormat = nullptr;
    QComboBox *m_comboCount = nullptr;
    QComboBox *m_comboStart = nullptr;
    QComboBox *m_comboSize = nullptr;
    CFontPreviewCombo *m_comboFont = nullptr;
    CColourPicker *m_pColour = nullptr;
    QRadioButton *m_radioYes = nullptr;
    QRadioButton *m_radioNo = nullptr;
    QRadioButton *m_radioPos[3] = {};
    QPushButton *m_btnDesign = nullptr;
    QLabel *m_labels[3] = {};
    QLabel *m_labelsNumbering[4] = {}; // position, font, size, colour
    QRect m_rcInfo;
    bool m_bFilling = false;
};
