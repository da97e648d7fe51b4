// The colour panel: tool pane 6 of the left column, used for calendars. It
// sets the background colours of five areas of the current page's calendar
// grid (day cells, Sundays and holidays, weekday row, week numbers, notes),
// each with an on/off choice and a colour, sent at once to the page view as
// calendar attribute codes. "Für alle Monate" copies the page's settings to
// every calendar page and returns to page 0 through the view's page change.
// The title page of a monthly calendar shows the panel disabled.
// User-interface thread only.
#pragma once
#include "panels/PaneFrame.h"
#include "document/Colorref.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class CColourPicker;
class CDlgKal;
class CDrelmoDoc;
class CDrelmoView;
class CPaneSwitches;
class CPictureObjList;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class CDlgColor : public QWidget {
    Q_OBJECT
public:
    // The five areas in the order of their on/off arguments.
    enum Area { Days, Holidays, Weekdays, WeekNumbers, Notes };
    struct AreaColours {
        std::array<bool, 5> on{};         // by Area
        std::array<COLORREF, 5> colour{}; // by Area
    };
    static AreaColours ColoursOf(const CPictureObjList &page);

    CDlgColor(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
              std::function<void(int)> showPane, std::function<CDlgKal *()> calendarPane);
    ~CDlgColor() override;

    void OnInitialUpdate();
    // The areas of page `pageIndex`; the title page of a calendar of 1 to 39
    // pages in use disables the panel instead.
    void SetColours(const AreaColours &c, int pageIndex);
    void SetTexts();

    void OnSelChangeArea(Area a);
    void OnColourSelEndOK();
    void OnApplyToAllMonths();

    QComboBox *Combo(Area a) const { return m_combos[size_t(a)]; }
    CColourPicker *Picker(Area a) const { return m_pickers[size_t(a)]; }
    QPushButton *ApplyToAllButton() const { return m_pApplyToAll; }
    QGroupBox *NotesGroup() const { return m_groups[4]; }
    CPaneSwitches &Switches() const { return *m_pSwitches; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The controls at their places, each with the room its text needs.
    void PlaceControls();
    CPaneFrame m_frame;
    CDrelmoDoc *Doc() const { return m_doc ? m_doc() : nullptr; }
    void Send(int code, int value, COLORREF colour);
    void EnableAll(bool on);

    std::function<CDrelmoDoc *()> m_doc;
    std::function<CDrelmoView *()> m_view;
    std::function<CDlgKal *()> m_calendarPane;
    std::unique_ptr<CPaneSwitches> m_pSwitches;
    std::array<QComboBox *, 5> m_combos{};      // 1262, 1264, 1266, 1268, 1270
    std::array<CColourPicker *, 5> m_pickers{}; // 1263, 1265, 1267, 1269, 1260
    std::array<QGroupBox *, 5> m_groups{};      // 1037, 1039, 1042, 1046, 1048
    QLabel *m_pHeading = nullptr;               // 1034
    QPushButton *m_pApplyToAll = nullptr;
    bool m_bFirstUpdate = true;
};
