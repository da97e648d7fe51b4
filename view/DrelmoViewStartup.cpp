// The view's first update (buttons, catalogue loading behind the splash, the
// product wizard) and the relabelling of its placement menus.
#include "view/DrelmoView.h"
#include "view/Buttons.h"
#include "view/SplashScreenEx.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/Graphics.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPointer>
#include <QToolButton>
#include <utility>

namespace {

int s_splashDelay = 300;
bool s_splashShown = true;

struct ButtonDef {
    int id;
    int left, top, right, bottom; // top and bottom relative to the client height; 0,0,0,0: placed later
};

// Initial rectangles of the object buttons (x from the left, y from the bottom).
const ButtonDef kButtonPlaces[] = {
    {105, 145, -25, 165, -5}, {106, 170, -25, 190, -5}, {107, 200, -25, 220, -5}, {108, 225, -25, 245, -5},
    {109, 255, -25, 275, -5}, {110, 280, -25, 300, -5}, {116, 305, -25, 325, -5}, {115, 332, -27, 348, -3},
    {111, 365, -25, 385, -5}, {112, 390, -25, 410, -5}, {113, 365, -25, 385, -5}, {114, 420, -25, 440, -5},
};

// The view buttons' pictures, drawn here: a small glyph per command on the
// button face (normal), darker when pressed.
QIcon buttonIcon(int id)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(40, 55, 90), accent(0, 85, 160), fill(240, 190, 60);
    p.setPen(QPen(ink, 1.4));
    switch (id) {
    case 105: // turn by +15 and -15 degrees
    case 106:
        p.drawArc(QRectF(4, 4, 12, 12), id == 105 ? 90 * 16 : 0, 270 * 16);
        p.setBrush(ink);
        p.drawPolygon(id == 105 ? QPolygonF({{10, 1}, {14, 4}, {10, 7}}) : QPolygonF({{10, 1}, {6, 4}, {10, 7}}));
        break;
    case 107: // mirror left-right
        p.setBrush(fill);
        p.drawPolygon(QPolygonF({{9, 4}, {9, 16}, {3, 16}}));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF({{11, 4}, {11, 16}, {17, 16}}));
        break;
    case 108: // mirror top-bottom
        p.setBrush(fill);
        p.drawPolygon(QPolygonF({{4, 9}, {16, 9}, {16, 3}}));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF({{4, 11}, {16, 11}, {16, 17}}));
        break;
    case 109: // optimal size
        p.drawRect(QRectF(3, 3, 14, 14));
        p.drawLine(6, 14, 14, 6);
        break;
    case 110: // align to grid
        for (int i = 4; i <= 16; i += 6) {
            p.drawLine(i, 2, i, 18);
            p.drawLine(2, i, 18, i);
        }
        break;
    case 111: // layer backward
    case 112: // layer forward
        p.setBrush(id == 111 ? fill : Qt::white);
        p.drawRect(QRectF(3, 3, 9, 9));
        p.setBrush(id == 112 ? fill : Qt::white);
        p.drawRect(QRectF(8, 8, 9, 9));
        break;
    case 113: // edit the object
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 4, 14, 12));
        p.setPen(QPen(accent, 1.2));
        p.drawLine(5, 8, 15, 8);
        p.drawLine(5, 11, 12, 11);
        break;
    case 114: // delete
        p.setPen(QPen(QColor(180, 30, 30), 2));
        p.drawLine(5, 5, 15, 15);
        p.drawLine(15, 5, 5, 15);
        break;
    case 115: // maximise
        p.setBrush(fill);
        p.drawRect(QRectF(2, 2, 12, 16));
        break;
    case 116: // centre
        p.drawRect(QRectF(2, 2, 16, 16));
        p.setBrush(fill);
        p.drawRect(QRectF(7, 7, 6, 6));
        break;
    case 121: // more buttons than the window shows
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({{3, 6}, {7, 10}, {3, 14}}));
        break;
    default:
        break;
    }
    p.end();
    return QIcon(pm);
}

QString withStep(const CLanguageTexts &t, const QString &step)
{
    return t.Text(TextKey::started) + QLatin1Char('\n') + t.Text(TextKey::procedure) + QStringLiteral("\n\n") + step;
}

// The workspace button: a tab hanging from the title bar, in its colours, its
// arrow pointing up where the workspace is to grow and down where it goes back.
QIcon workspaceTabIcon(bool maximized)
{
    QPixmap pm(33, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath tab;
    tab.moveTo(0.5, 0);
    tab.lineTo(0.5, 5);
    tab.quadTo(0.5, 8.5, 4, 8.5);
    tab.lineTo(29, 8.5);
    tab.quadTo(32.5, 8.5, 32.5, 5);
    tab.lineTo(32.5, 0);
    p.setPen(QPen(QColor(160, 168, 180), 1));
    p.setBrush(QColor(214, 220, 230));
    p.drawPath(tab);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 55, 90));
    p.drawPolygon(maximized ? QPolygonF({{12.5, 2.5}, {20.5, 2.5}, {16.5, 6.5}})
                            : QPolygonF({{12.5, 6.5}, {20.5, 6.5}, {16.5, 2.5}}));
    return QIcon(pm);
}

} // namespace

void CDrelmoView::SetSplashDelay(int ms) { s_splashDelay = ms; }
void CDrelmoView::SetSplashShown(bool shown) { s_splashShown = shown; }

QAbstractButton *CDrelmoView::Button(int id) const
{
    if (id == 115)
        return m_MaximizeButton;
    if (id == 116)
        return m_CenterButton;
    if (id == 104)
        return m_pPageColourPicker;
    for (size_t i = 0; i < 15; ++i)
        if (kButtonIds[i] == id)
            return m_ViewButtons[i];
    return nullptr;
}

CChoiceButton *CDrelmoView::ChoiceButton(int id) const
{
    return id == 115 ? m_MaximizeButton : id == 116 ? m_CenterButton : nullptr;
}

QMenu *CDrelmoView::ChoiceMenu(int id) const
{
    CChoiceButton *b = ChoiceButton(id);
    return b ? b->Menu() : nullptr;
}

void CDrelmoView::EnableObjectButtons(bool on)
{
    if (!m_bButtonsCreated)
        return;
    for (int id : {105, 106, 107, 108, 109, 110, 116, 115, 111, 112, 113, 114})
        if (QAbstractButton *b = Button(id))
            b->setEnabled(on);
}

void CDrelmoView::CreateButtons()
{
    const CDrelmoDoc *doc = GetDocument();
    const CLanguageTexts *t = doc ? doc->m_pTexts.get() : nullptr;
    auto text = [&](TextKey k) { return t ? t->Text(k) : QString(); };

    m_pPageColourPicker = new CColourPicker(text(TextKey::MainText11), this);
    m_pPageColourPicker->setObjectName(QStringLiteral("PageColourPicker"));
    // The default entry gives a page the colour a new page has (see OnColourSelEndOK).
    m_pPageColourPicker->SetDefaultText(text(TextKey::MainText16));
    m_pPageColourPicker->SetCustomText(text(TextKey::MainText17));
    // The arrow area reaches 3 below the button; the view's layout then gives
    // the button its own size back, so only the arrow grows.
    m_pPageColourPicker->SetWindowSize(3);
    m_pPageColourPicker->hide();

    for (size_t i = 0; i < 15; ++i) {
        const int id = kButtonIds[i];
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("ViewButton%1").arg(id));
        b->setAutoRaise(true);
        switch (id) {
        case 117: b->setText(QStringLiteral("+")); break;
        case 118: b->setText(QStringLiteral("-")); break;
        case 119: b->setIconSize(QSize(33, 9)); break; // its picture: ShowWorkspaceTab
        case 120: b->setText(QStringLiteral("P")); break;
        default: b->setIcon(buttonIcon(id)); b->setIconSize(QSize(20, 20)); break;
        }
        m_ViewButtons[i] = b;
    }
    // The two placement buttons: as narrow as their drop-down part, so every
    // press opens the menu; the picked entry is the button's current item.
    auto choice = [&](int id) {
        auto *button = new CChoiceButton(this);
        button->setObjectName(QStringLiteral("ViewButton%1").arg(id));
        // A click leaves the keyboard with the page, as the other view buttons do.
        button->setFocusPolicy(Qt::TabFocus);
        const QIcon icon = buttonIcon(id);
        button->SetBitmaps(icon.pixmap(20, 20), icon.pixmap(QSize(20, 20), QIcon::Disabled));
        connect(button, &CChoiceButton::picked, this, [this, id](int position) { OnChoice(id, position); });
        return button;
    };
    m_CenterButton = choice(116);
    for (TextKey k : {TextKey::MainchoiceButtons1, TextKey::MainchoiceButtons2, TextKey::MainchoiceButtons3})
        m_CenterButton->AddItem(text(k));
    m_MaximizeButton = choice(115);
    m_MaximizeButton->AddItem(text(TextKey::MainchoiceButtons4));
    for (const auto &[fill, fit] : {std::pair{TextKey::MainchoiceButtons5, TextKey::MainchoiceButtons6},
                                    std::pair{TextKey::MainchoiceButtons7, TextKey::MainchoiceButtons8},
                                    std::pair{TextKey::MainchoiceButtons9, TextKey::MainchoiceButtons10}}) {
        m_MaximizeButton->AddSeparator();
        m_MaximizeButton->AddItem(text(fill));
        m_MaximizeButton->AddItem(text(fit));
    }
    m_bWorkspaceMaximized = false;
    ShowWorkspaceTab();
    for (size_t i = 0; i < 15; ++i) {
        const int id = kButtonIds[i];
        connect(m_ViewButtons[i], &QAbstractButton::clicked, this, [this, id] {
            switch (id) {
            case CmdNextPage: OnNextPage(); break;
            case CmdPrevPage: OnPrevPage(); break;
            case CmdToggleWorkspace: OnToggleWorkspace(); break;
            case CmdToggleCursorMode: OnToggleCursorMode(); break;
            default: RunObjectCommand(id); break;
            }
        });
    }
    connect(m_pPageColourPicker, &CColourPicker::colourAccepted, this, [this](COLORREF c) { OnColourSelEndOK(c); });
    CreateMenus();
    if (QAbstractButton *p = Button(120))
        p->hide();
    m_bButtonsCreated = true;
    PlaceButtons();
    EnableObjectButtons(false);
}

void CDrelmoView::UpdateMenuTexts(bool alternative)
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_pTexts || !m_bButtonsCreated)
        return;
    const CLanguageTexts &t = *doc->m_pTexts;
    m_CenterButton->SetItemText(0, t.Text(alternative ? TextKey::MainchoiceButtons11 : TextKey::MainchoiceButtons1));
    m_CenterButton->SetItemText(2, t.Text(alternative ? TextKey::MainchoiceButtons12 : TextKey::MainchoiceButtons3));
    m_MaximizeButton->SetItemText(2, t.Text(alternative ? TextKey::MainchoiceButtons13 : TextKey::MainchoiceButtons5));
    m_MaximizeButton->SetItemText(3, t.Text(alternative ? TextKey::MainchoiceButtons14 : TextKey::MainchoiceButtons6));
    m_MaximizeButton->SetItemText(8, t.Text(alternative ? TextKey::MainchoiceButtons15 : TextKey::MainchoiceButtons9));
    m_MaximizeButton->SetItemText(9, t.Text(alternative ? TextKey::MainchoiceButtons16 : TextKey::MainchoiceButtons10));

    // The placement entries of the context menus: upper and lower half on cards
    // folded horizontally, left and right page otherwise.
    const QString first = t.Text(alternative ? TextKey::MainPopup26 : TextKey::MainPopup8);
    const QString third = t.Text(alternative ? TextKey::MainPopup27 : TextKey::MainPopup10);
    const QString middle = t.Text(TextKey::MainPopup9);
    if (m_ObjectMenu) {
        for (QAction *a : m_ObjectMenu->actions()) {
            QMenu *sub = a->menu();
            if (!sub || sub->actions().size() < 3)
                continue;
            const QList<QAction *> items = sub->actions();
            items[0]->setText(first);
            items[1]->setText(middle);
            items[2]->setText(third);
            if (items[0]->menu()) {
                a->setText(t.Text(TextKey::MainPopup11));
                for (QAction *side : items)
                    if (QMenu *m = side->menu(); m && m->actions().size() >= 2) {
                        m->actions()[0]->setText(t.Text(TextKey::MainPopup12));
                        m->actions()[1]->setText(t.Text(TextKey::MainPopup13));
                    }
            } else {
                a->setText(t.Text(TextKey::MainPopup7));
            }
        }
    }
    if (m_MaximizeMenu) {
        const QList<QAction *> items = m_MaximizeMenu->actions();
        if (!items.isEmpty())
            items[0]->setText(t.Text(TextKey::MainPopup18));
        if (items.size() > 4) {
            items[2]->setText(first);
            items[4]->setText(third);
        }
    }
}

void CDrelmoView::LoadCatalogue(CSplashScreenEx *splash)
{
    CDrelmoDoc &doc = *GetDocument();
    const CLanguageTexts &t = *doc.m_pTexts;
    auto step = [&](const QString &text) {
        if (splash)
            splash->SetText(withStep(t, text));
    };
    // The document's own start-up stand-in must not load the catalogue a second time.
    const bool alreadyLoaded = doc.m_bCatalogueLoaded;
    doc.m_bCatalogueLoaded = true;
    auto bookSteps = [&] {
        step(t.Text(TextKey::Themenunpacked));
        if (!alreadyLoaded)
            doc.LoadThemes();
        step(t.Text(TextKey::Layoutsunpacked));
        if (!alreadyLoaded)
            doc.LoadLayouts();
        step(t.Text(TextKey::Themenloaded));
        if (!alreadyLoaded)
            doc.LoadThemeIndex();
        Host().FillDesignList();
        step(t.Text(TextKey::Layoutsloaded));
        Host().FillLayoutList();
    };
    switch (doc.m_nProductType) {
    case ProductBook:
    case ProductCards:
        bookSteps();
        break;
    case ProductCalendar:
        step(t.Text(TextKey::procedureKal));
        doc.RebuildCalendarPages();
        bookSteps();
        Host().DisableLayoutControl(1301);
        break;
    case ProductPoster:
        // No splash steps; the catalogue still has to be there for the panes.
        if (!alreadyLoaded) {
            doc.LoadThemes();
            doc.LoadLayouts();
            doc.LoadThemeIndex();
        }
        Host().FillLayoutList();
        // The backgrounds pane lists the poster designs: a scrapbook poster
        // shows that list alone and takes its design from it.
        Host().FillDesignList();
        [[fallthrough]];
    case ProductPhotoPrints:
        // A poster is one page and photo prints have none: the page arrows would do nothing.
        for (int id : {117, 118})
            if (QAbstractButton *b = Button(id))
                b->hide();
        break;
    default:
        break;
    }
}

void CDrelmoView::OnInitialUpdate()
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    if (!m_bFirstUpdate) {
        m_bDropPending = false;
        if (CPictureObjList *page = CurrentPage())
            Host().SetPanelPageColour(page->m_clrBackground);
        m_Tracker.Hide();
        return;
    }
    setAcceptDrops(true);
    m_bFirstUpdate = false;
    m_ToolTip.Create(this);
    doc->SetPageSize();

    CreateButtons();
    BuildHintTextPaths();

    // The splash deletes itself when hidden; a guarded pointer keeps this
    // code from touching it afterwards.
    QPointer<CSplashScreenEx> splash;
    if (s_splashShown && doc->m_pTexts) {
        splash = new CSplashScreenEx;
        splash->Create(this, doc->m_pTexts->Text(TextKey::started), 0,
                       CSplashScreenEx::SplashFadeIn | CSplashScreenEx::SplashFadeOut |
                           CSplashScreenEx::SplashDropShadow | CSplashScreenEx::SplashCentreOnScreen);
        splash->SetBitmap(CDrelmoDoc::GetProgramFile(QStringLiteral("images"), QStringLiteral("splash"),
                                                     QStringLiteral(".bmp")),
                          255, 0, 255);
        splash->SetTextFont(QStringLiteral("Arial"), 110, 3);
        splash->SetTextRect(QRect(QPoint(110, 150), QPoint(330, 220)));
        splash->SetTextColor(RGBref(0, 85, 160));
        splash->SetTextFormat(Qt::AlignCenter);
        splash->SetText(doc->m_pTexts->Text(TextKey::started));
        splash->Show();
    }
    if (doc->m_pTexts)
        LoadCatalogue(splash.data());
    // The product wizard. Photo prints have none, so nothing is minimised for them.
    const int type = doc->m_nProductType;
    const bool wizard = m_bWizardPending && doc->m_bWizardAtStart && !doc->m_bOpenedFromCommandLine &&
                        type >= ProductBook && type <= ProductCards && Host().HasWizard(type);
    if (splash) {
        // Done: no "please wait" beside it any more.
        splash->SetText(doc->m_pTexts->Text(TextKey::started) + QStringLiteral("\n\n") +
                        doc->m_pTexts->Text(TextKey::finished));
        // It stays a moment with the finished text while the window is already
        // usable; a wizard that follows is not covered by it.
        if (wizard)
            splash->HideNow();
        else
            splash->HideAfter(s_splashDelay);
    }
    Host().RelabelMainMenus();

    if (wizard) {
        Host().MinimiseMainWindow();
        Host().RunWizard(type);
        m_bRefreshPending = true;
        m_bWizardPending = false;
    } else {
        m_bWizardPending = false;
        doc->m_bOpenedFromCommandLine = false;
    }
    ScheduleStripRender();
    update();
}

void CDrelmoView::ShowWorkspaceTab()
{
    // Named "D" where its pictures were named so, never a text to show.
    if (QAbstractButton *b = Button(119))
        b->setIcon(workspaceTabIcon(m_bWorkspaceMaximized));
}
