// The calendar panel: tool pane 5 of the left column, used for calendars. It
// sets the typography of the current page's calendar grid: font, size and
// colour of the title, the day numbers, the weekday row and the week numbers,
// the table colour, on/off choices for the table, the weekday row and the week
// numbers, and a year choice that switches the weekday row and the week numbers
// together. Every change goes at once to the page view as a calendar attribute
// code; "Für alle Monate" copies the page's settings to every calendar page
// and returns to page 0 through the view's page change (selection and undo
// history cleared). The page view fills the panel from the current page.
// User-interface thread only.
#pragma once
#include "panels/PaneFrame.h"
#include "document/Colorref.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class CColourPicker;
class CDlgColor;
class CDrelmoDoc;
class CDrelmoView;
class CFontPreviewCombo;
class CPaneSwitches;
class CPictureObjList;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class CDlgKal : public QWidget {
    Q_OBJECT
public:
    // What LoadFromPage takes of a page (sizes in quarter points; the two
    // positions 0 when the page's calendar layout has no such row or column).
    struct PageSettings {
        QString titleFont, weekdayFont, dayFont, weekNumberFont;
        int titleSize = 0, weekdaySize = 0, daySize = 0, weekNumberSize = 0;
        COLORREF title = 0, weekdays = 0, days = 0, weekNumbers = 0, table = 0;
        bool showTable = false, showWeekdays = false, showWeekNumbers = false, yearFlag = false;
        int weekNumberPosition = 0, weekdayPosition = 0;
    };
    static PageSettings SettingsOf(const CPictureObjList &page);

    CDlgKal(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
            std::function<void(int)> showPane, std::function<CDlgColor *()> colourPane);
    ~CDlgKal() override;

    void OnInitialUpdate();
    // An empty title font (a page without calendar) disables the panel.
    void LoadFromPage(const PageSettings &s);
    // Maxima in points, after the view rebuilt a grid.
    void FillSizeLists(int title, int weekdays, int days, int weekNumbers);
    static void FillSizeCombo(QComboBox *box, int maximum);
    void SetTexts();

    // Handlers, public so the main window and tests drive them as the controls do.
    void OnSelChangeFont(int code);
    void OnSelChangeSize(int code);
    void OnColourSelEndOK();
    void OnSelChangeTable();
    void OnSelChangeWeekdays();
    void OnSelChangeWeekNumbers();
    void OnSelChangeYearStyle();
    void OnApplyToAllMonths();

    // Controls by their ids (1011 ... 1311); null for another id.
    QWidget *Control(int id) const;
    QComboBox *Combo(int id) const;
    CFontPreviewCombo *FontBox(int id) const;
    CColourPicker *Picker(int id) const;
    QPushButton *ApplyToAllButton() const { return m_pApplyToAll; }
    QGroupBox *Group(int id) const;
    CPaneSwitches &Switches() const { return *m_pSwitches; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The controls at their places, each with the room its text needs.
    void PlaceControls();
    CPaneFrame m_frame;
    CDrelmoDoc *Doc() const { return m_doc ? m_doc() : nullptr; }
    void Send(int code, const QString &text, int value, COLORREF colour);
    void EnableAll(bool on);

    std::function<CDrelmoDoc *()> m_doc;
    std::function<CDrelmoView *()> m_view;
    std::function<CDlgColor *()> m_colourPane;
    std::unique_ptr<CPaneSwitches> m_pSwitches;
    // Fonts 1015 title, 1249 weekdays, 1250 days, 1252 week numbers.
    CFontPreviewCombo *m_pTitleFont = nullptr, *m_pWeekdayFont = nullptr, *m_pDayFont = nullptr,
                      *m_pWeekNumberFont = nullptr;
    // Sizes 1016 title, 1049 weekdays, 1251 days, 1253 week numbers.
    QComboBox *m_pTitleSize = nullptr, *m_pWeekdaySize = nullptr, *m_pDaySize = nullptr, *m_pWeekNumberSize = nullptr;
    // Pickers 1011 title, 1012 weekdays, 1013 days, 1254 week numbers, 1260 table.
    CColourPicker *m_pTitleColour = nullptr, *m_pWeekdayColour = nullptr, *m_pDayColour = nullptr,
                  *m_pWeekNumberColour = nullptr, *m_pTableColour = nullptr;
    // On/off 1257 table, 1258 weekday row, 1259 week numbers, 1310 year; entry 0 is on.
    QComboBox *m_pTable = nullptr, *m_pWeekdays = nullptr, *m_pWeekNumbers = nullptr, *m_pYear = nullptr;
    QLabel *m_pYearLabel = nullptr;
    QPushButton *m_pApplyToAll = nullptr;
    std::array<QGroupBox *, 5> m_groups{}; // 1034, 1037, 1039, 1042, 1046
    bool m_bFirstUpdate = true;
};
