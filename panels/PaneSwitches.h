// The row of six switch buttons ("O", "T", "L", "H", "K", "C") at the top of
// every tool pane. A click brings the pane of that number to the front unless
// the owning pane refuses it (its own number, or a pane a scrapbook project has
// no use for); the buttons of panes the product does not have are hidden.
// User-interface thread only.
#pragma once
#include <QPushButton>

#include <array>
#include <functional>

class CDrelmoDoc;
class CLanguageTexts;
class QWidget;

class CPaneSwitches {
public:
    // refuse(pane) true: the click does nothing. show(pane): the main window's switch.
    CPaneSwitches(QWidget *pane, std::function<bool(int)> refuse, std::function<void(int)> show);

    // The tool tips from the language texts.
    void SetTexts(const CLanguageTexts *texts);
    // Books and cards have no calendar or colour pane, posters neither a layout
    // pane; a poster's "H" then stands right of "T".
    void ApplyProductType(int productType);
    // The one rule of every pane's switches: whether the switch from pane
    // `own` to `pane` does nothing. A pane never switches to itself. A
    // scrapbook project has no use for the calendar and colour panes, and
    // from the pictures and texts none for the layouts and backgrounds - but
    // a scrapbook poster takes its design from the backgrounds pane, so that
    // pane stays reachable from every pane.
    static bool Refuses(const CDrelmoDoc *doc, int own, int pane);
    QPushButton *Button(int pane) const { return pane >= 1 && pane <= 6 ? m_buttons[size_t(pane - 1)] : nullptr; }

private:
    std::array<QPushButton *, 6> m_buttons{};
};
