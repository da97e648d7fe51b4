// The text panel: tool pane 2 of the left column. It holds the document's
// current text settings (text, font, size in quarter points, style word,
// colour). With nothing bound they prepare the next "Text einfügen"; once the
// page view binds a selected text object (LoadFromObject, with the document's
// m_bTextSelected set) every change is applied to that object through the view,
// typed text once the user pauses for 100 ms, so a burst of typing is one undo
// step. The view ends the binding with ResetControls.
//
// The style word holds bold 1, italic 2, underline 4 plus one alignment value
// (8 left, 16 centred, 32 right, 64 justified); it is changed by adding and
// subtracting, and the released flags of the buttons are the only record of
// their state. User-interface thread only.
#pragma once
#include "panels/PaneFrame.h"
#include "document/Colorref.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class CBitmapButtonT;
class CColourPicker;
class CDrelmoDoc;
class CDrelmoView;
class CFontPreviewCombo;
class CPaneSwitches;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class CDlgText : public QWidget {
    Q_OBJECT
public:
    // The style buttons in the order of their released flags.
    enum StyleButton { Bold, Italic, Underline, AlignLeft, AlignCentre, AlignRight, AlignBlock };

    CDlgText(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
             std::function<void(int)> showPane);
    ~CDlgText() override;

    // For every new or opened project; the one-time set-up runs the first time.
    void OnInitialUpdate();
    // Called by the page view after it has set the binding flag.
    void LoadFromObject(const QString &font, const QString &text, int size, int style, COLORREF colour);
    void ResetControls();
    void SetTexts();
    // The picker's colour was accepted (or the text pipette clicked on the page).
    void OnColourSelEndOK();
    void SetPickerColour(COLORREF colour);
    // The pipette's button returns to off (the view switched the pipette off).
    void ShowPipetteOff();

    // Control handlers, public so the main window and tests drive them as the controls do.
    void OnSelChangeFont();
    void OnSelChangeSize();
    void OnBold() { Toggle(Bold, 1); }
    void OnItalic() { Toggle(Italic, 2); }
    void OnUnderline() { Toggle(Underline, 4); }
    void OnAlignLeft() { Align(AlignLeft, 8); }
    void OnAlignCentre() { Align(AlignCentre, 16); }
    void OnAlignRight() { Align(AlignRight, 32); }
    void OnAlignBlock() { Align(AlignBlock, 64); }
    void OnSetFocusText();
    void OnKillFocusText();
    void OnChangeText();
    void OnTimer();
    void OnKillFocus();
    void OnInsertText();
    void OnPipette();

    bool StyleReleased(StyleButton b) const { return m_bStyleReleased[size_t(b)]; }
    // Whether a style button shows its pressed picture.
    bool StylePressedShown(StyleButton b) const;
    QPushButton *StyleButtonWidget(StyleButton b) const { return m_styleButtons[size_t(b)]; }
    CFontPreviewCombo *FontBox() const { return m_pFontBox; }
    QComboBox *SizeBox() const { return m_pSizeBox; }
    QPlainTextEdit *TextBox() const { return m_pTextBox; }
    CColourPicker *Picker() const { return m_pPicker; }
    CBitmapButtonT *InsertButton() const { return m_pInsert; }
    QPushButton *PipetteButton() const { return m_pPipette; }
    CPaneSwitches &Switches() const { return *m_pSwitches; }
    QTimer *TypingTimer() const { return m_pTimer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PlaceColourRow();
    CPaneFrame m_frame;
    CDrelmoDoc *Doc() const { return m_doc ? m_doc() : nullptr; }
    bool Bound() const;
    void Apply();
    void Toggle(StyleButton b, int value);
    void Align(StyleButton b, int value);
    void ShowStyle(StyleButton b, bool pressed);
    void SetTextBox(const QString &text);
    // The size box selects the first entry that begins with s; without one it keeps its choice.
    void SelectSizeString(const QString &s);
    void SelectFontString(const QString &s);
    void OnFocusChanged(QWidget *old, QWidget *now);

    std::function<CDrelmoDoc *()> m_doc;
    std::function<CDrelmoView *()> m_view;
    std::unique_ptr<CPaneSwitches> m_pSwitches;
    std::array<bool, 7> m_bStyleReleased{true, true, true, true, true, true, true};
    std::array<QPushButton *, 7> m_styleButtons{};
    CFontPreviewCombo *m_pFontBox = nullptr;
    QComboBox *m_pSizeBox = nullptr;
    QPlainTextEdit *m_pTextBox = nullptr;
    CColourPicker *m_pPicker = nullptr;
    CBitmapButtonT *m_pInsert = nullptr;
    QPushButton *m_pPipette = nullptr;
    QTimer *m_pTimer = nullptr;
    bool m_bFirstUpdate = true;
};
