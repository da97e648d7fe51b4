#include "panels/PaneSwitches.h"

#include "document/DrelmoDoc.h"
#include "pages/ProductType.h"
#include "platform/LanguageTexts.h"

#include <QWidget>

namespace {
const int kSwitchX[6] = {21, 50, 78, 107, 135, 164};
}

CPaneSwitches::CPaneSwitches(QWidget *pane, std::function<bool(int)> refuse, std::function<void(int)> show)
{
    const char *captions[] = {"O", "T", "L", "H", "K", "C"};
    for (int i = 0; i < 6; ++i) {
        auto *b = new QPushButton(QLatin1String(captions[i]), pane);
        b->setObjectName(QStringLiteral("switch%1").arg(1001 + i));
        b->setGeometry(kSwitchX[i], 10, 20, 20);
        // A switch never takes the focus. A click that gave it the focus would
        // lose it again at once under a window manager (the window's
        // activation hands the focus back to the widget that had it), and a
        // push button that loses the focus while pressed drops the click.
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QPushButton::clicked, pane, [refuse, show, i] {
            const int n = i + 1;
            if ((refuse && refuse(n)) || !show)
                return;
            show(n);
        });
        m_buttons[size_t(i)] = b;
    }
}

bool CPaneSwitches::Refuses(const CDrelmoDoc *doc, int own, int pane)
{
    if (pane == own)
        return true;
    if (!doc || !doc->m_bScrapbook || own >= 5)
        return false;
    if (pane == 4 && doc->m_nProductType == ProductPoster)
        return false;
    return pane >= (own <= 2 ? 3 : 5);
}

void CPaneSwitches::SetTexts(const CLanguageTexts *texts)
{
    if (!texts)
        return;
    const TextKey tips[] = {TextKey::TooltipsText46, TextKey::TooltipsText47, TextKey::TooltipsText50,
                            TextKey::TooltipsText51, TextKey::TooltipsText60, TextKey::TooltipsText61};
    for (int i = 0; i < 6; ++i)
        m_buttons[size_t(i)]->setToolTip(texts->Text(tips[i]));
}

void CPaneSwitches::ApplyProductType(int type)
{
    for (int i = 0; i < 6; ++i) {
        m_buttons[size_t(i)]->setVisible(true);
        m_buttons[size_t(i)]->setGeometry(kSwitchX[i], 10, 20, 20);
    }
    switch (type) {
    case ProductBook:
    case ProductCards:
        Button(5)->hide();
        Button(6)->hide();
        break;
    case ProductPoster:
        Button(3)->hide();
        Button(5)->hide();
        Button(6)->hide();
        Button(4)->setGeometry(80, 10, 20, 20);
        break;
    default:
        break;
    }
}
