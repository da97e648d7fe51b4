// The designer's texts are shown whole, in German and English, for every
// product: each label, button, drop-down list, field and window title in the
// panes, the page strip, the product properties and the message boxes fits
// the room its control gives it by the control's own font.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "WindowTexts.h"

#include "app/DlgPreferences.h"
#include "app/WidgetMessageBox.h"
#include "pages/ProductType.h"
#include "panels/DlgHGB.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "view/Buttons.h"
#include "view/ColourPicker.h"
#include "view/PreviewView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionTitleBar>

namespace {

using qbtest::DesignerWindow;

QString nameOf(QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

QString shownText(QString s)
{
    s.replace(QLatin1String("&&"), QLatin1String("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s;
}

int widest(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// A paint device that keeps, for every text a control draws itself, where it
// stands and the clip it was drawn into: the pixels a user sees of it.
class ClipRecordingEngine : public qbtest::TextRecordingEngine {
public:
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QTransform t = painter()->combinedTransform();
        // Across: the text's advance, as layouts measure it; up and down: its glyphs.
        const QFontMetricsF fm(item.font());
        const QRectF glyphs = fm.tightBoundingRect(item.text());
        const QRectF ink(p.x(), p.y() + glyphs.top(), fm.horizontalAdvance(item.text()), glyphs.height());
        const QRectF clip = painter()->hasClipping() ? t.mapRect(painter()->clipBoundingRect()) : QRectF();
        drawn.push_back({item.text(), t.mapRect(ink), clip});
    }
    struct Drawn {
        QString text;
        QRectF ink;  // where the text stands, in the control's pixels
        QRectF clip; // empty: none
    };
    std::vector<Drawn> drawn;
};

class ClipRecordingDevice : public qbtest::TextRecordingDevice {
public:
    using TextRecordingDevice::TextRecordingDevice;
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable ClipRecordingEngine engine;
};

// The texts the control draws itself (not its children) that run outside the
// clip they are drawn into or outside the control.
QStringList clippedTexts(QWidget *w)
{
    ClipRecordingDevice device(w->size());
    w->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QStringList out;
    for (const auto &d : device.engine.drawn) {
        QRectF room(QPointF(0, 0), QSizeF(w->size()));
        if (!d.clip.isEmpty())
            room = room.intersected(d.clip);
        // A pixel for rounding and antialiasing.
        if (!d.text.trimmed().isEmpty() && !room.adjusted(-1, -1, 1, 1).contains(d.ink))
            out << QStringLiteral("%1 \"%2\": drawn %3..%4 x %5..%6 in %7..%8 x %9..%10")
                       .arg(nameOf(w), d.text)
                       .arg(d.ink.left()).arg(d.ink.right()).arg(d.ink.top()).arg(d.ink.bottom())
                       .arg(room.left()).arg(room.right()).arg(room.top()).arg(room.bottom());
    }
    return out;
}

// Every visible control of the window whose text needs more room than it has.
QStringList cutTexts(QWidget &top)
{
    QStringList out;
    auto cut = [&](QWidget *w, const QString &text, int need, int room) {
        out << QStringLiteral("%1 \"%2\": %3 px in %4").arg(nameOf(w), text).arg(need).arg(room);
    };
    for (QWidget *w : top.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&top) || w->width() <= 0 || w->height() <= 0)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        // What each control and pane draws itself; the page view draws the
        // user's own page, cut at the page's edges as printed, and a list's
        // entries scroll out of sight (the page strip's are checked below).
        auto *scrolled = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
        if (!qobject_cast<CDrelmoView *>(w) && !(scrolled && scrolled->viewport() == w))
            out << clippedTexts(w);
        if (auto *l = qobject_cast<QLabel *>(w)) {
            const QString text = l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()) ? QString() : l->text();
            if (text.isEmpty())
                continue;
            const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            if (text.contains(QChar(0x2026)))
                out << nameOf(w) + QStringLiteral(" \"%1\": elided").arg(text);
            if (l->wordWrap()) {
                const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
                if (need.height() > room.height() || need.width() > room.width())
                    cut(w, text, need.height(), room.height());
            } else {
                const QString shown = shownText(text);
                if (widest(fm, shown) > room.width())
                    cut(w, text, widest(fm, shown), room.width());
                const int lines = int(shown.count(QLatin1Char('\n'))) + 1;
                if (fm.height() * lines > room.height())
                    cut(w, text, fm.height() * lines, room.height());
            }
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            const QString text = shownText(b->text());
            if (text.isEmpty())
                continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox *>(b))
                contents = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton *>(b))
                contents = QStyle::SE_RadioButtonContents;
            else if (auto *picker = qobject_cast<CColourPicker *>(b)) {
                // It paints its text itself, all of it left of its arrow.
                qbtest::TextRecordingDevice device(picker->size());
                picker->render(&device);
                for (int i = 0; i < device.texts().size(); ++i) {
                    const int right = int(device.baselines()[i].x()) + fm.horizontalAdvance(device.texts()[i]);
                    if (right > picker->ArrowRect().left())
                        cut(w, device.texts()[i], right, picker->ArrowRect().left());
                }
                continue;
            } else if (b->metaObject()->className()[0] != 'Q' || !qobject_cast<QPushButton *>(b))
                continue; // tool buttons and the program's own painted buttons
            const QRect room = b->style()->subElementRect(contents, &opt, b);
            int need = widest(fm, text);
            if (!b->icon().isNull())
                need += b->iconSize().width() + 4;
            if (need > room.width())
                cut(w, text, need, room.width());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            const QString text = c->currentText();
            if (text.isEmpty() || c->isEditable())
                continue;
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = false;
            opt.currentText = text;
            opt.subControls = QStyle::SC_All;
            const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
            int need = fm.horizontalAdvance(text);
            if (!c->itemIcon(c->currentIndex()).isNull())
                need += c->iconSize().width() + 4;
            if (need > room.width())
                cut(w, text, need, room.width());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (e->text().isEmpty())
                continue;
            QStyleOptionFrame opt;
            opt.initFrom(e);
            opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
            const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                                   .marginsRemoved(e->textMargins())
                                   .adjusted(2, 0, -2, 0); // the field's own margin beside the text
            if (fm.horizontalAdvance(e->text()) > room.width())
                cut(w, e->text(), fm.horizontalAdvance(e->text()), room.width());
        }
    }
    return out;
}

// The window's title when a title bar as wide as the window cannot show it
// whole: the room the style leaves for it beside the window's icon and its
// buttons, against the title's width in the bold face title bars use.
QStringList cutTitle(QWidget &w)
{
    QStyleOptionTitleBar opt;
    opt.initFrom(&w);
    opt.text = w.windowTitle();
    opt.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint;
    opt.subControls = QStyle::SC_All;
    opt.rect = QRect(0, 0, w.width(), w.style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, &w));
    const QRect room = w.style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, &w);
    QFont bold = w.font();
    bold.setBold(true);
    const int need = QFontMetrics(bold).horizontalAdvance(w.windowTitle());
    if (need <= room.width())
        return {};
    return {QStringLiteral("title \"%1\": %2 px in %3").arg(w.windowTitle()).arg(need).arg(room.width())};
}

// The page strip's captions the strip shortens: each must fit its item.
QStringList cutCaptions(QListWidget &list)
{
    QStringList out;
    const int margin = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
    for (int i = 0; i < list.count(); ++i) {
        const QString text = list.item(i)->text();
        const int need = list.fontMetrics().horizontalAdvance(text);
        const int room = list.visualItemRect(list.item(i)).width() - margin;
        if (need > room)
            out << QStringLiteral("strip \"%1\": %2 px in %3").arg(text).arg(need).arg(room);
    }
    return out;
}

struct Case {
    const char *product;
    int language;
};

class DesignerTextsFit : public DesignerWindow, public ::testing::WithParamInterface<Case> {};

TEST_P(DesignerTextsFit, EveryTextFitsItsControl)
{
    const Case c = GetParam();
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language));
    qbtest::NoSplash noSplash;
    start(c.product);
    // The first page past the cover, where the calendar's panes offer all their lists.
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    if (strip && strip->isVisible()) {
        QListWidget *pages = strip->List();
        click(pages->viewport(), pages->visualItemRect(pages->item(1)).center());
        ASSERT_EQ(doc().m_nCurrentPage, 1);
    }
    for (int pane = 1; pane <= 6; ++pane) {
        QPushButton *sw = paneSwitch(pane);
        if (!sw)
            continue;
        click(sw);
        QTest::qWait(50);
        ASSERT_EQ(frame()->CurrentToolPane(), pane);
        EXPECT_EQ(cutTexts(*frame()), QStringList()) << "pane " << pane;
    }
    if (strip && strip->isVisible()) {
        EXPECT_EQ(cutCaptions(*strip->List()), QStringList());
    }
    EXPECT_EQ(cutTitle(*frame()), QStringList());

    // The product's properties, the preview and a message box, each checked while it is open.
    qbtest::ModalDriver driver;
    auto check = [&](const char *what) {
        driver.then([&, what](QWidget *w) {
            EXPECT_EQ(cutTexts(*w) + cutTitle(*w), QStringList()) << what;
            static_cast<QDialog *>(w)->reject();
        });
    };
    auto waitClosed = [&](int seen) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.seen.size() == seen && !QApplication::activeModalWidget(); }, 5000));
    };
    check("properties");
    chooseMenuCommand(ID_BOOK_PROPERTIES);
    waitClosed(1);
    // The preview's zoom field after the view was zoomed in as far as it goes.
    driver.then([&](QWidget *w) {
        auto *view = w->findChild<CVorschauView *>();
        ASSERT_TRUE(view);
        clickIn(w, w->findChild<CHoverButton *>()); // the zoom-in tool
        for (int i = 0; i < 12; ++i)
            clickIn(w, view);
        auto *zoom = w->findChildren<QComboBox *>().value(0);
        ASSERT_TRUE(zoom && zoom->isEditable());
        EXPECT_EQ(zoom->currentText(), QStringLiteral("500%"));
        EXPECT_EQ(cutTexts(*w) + cutTitle(*w), QStringList()) << "preview";
        // A Ctrl+click zooms one level out, and the field says so at once,
        // not at the view's next half-second tick.
        const QPoint at = w->mapFromGlobal(view->mapToGlobal(view->rect().center()));
        QTest::mousePress(w->windowHandle(), Qt::LeftButton, Qt::ControlModifier, at);
        QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, Qt::ControlModifier, at);
        EXPECT_EQ(zoom->currentText(), QStringLiteral("250%"));
        static_cast<QDialog *>(w)->reject();
    });
    chooseMenuCommand(ID_PREVIEW);
    waitClosed(2);
    // A double click on a background design asks for a drag instead, in a message box of its own.
    qb::installWidgetMessageBox();
    click(paneSwitch(4));
    auto *designs = frame()->findChild<CDlgHGB *>()->findChild<QListWidget *>();
    ASSERT_TRUE(designs);
    if (!designs->isVisible())
        return; // a poster has no designs
    check("message");
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier,
                       pointOver(designs->viewport(), designs->visualItemRect(designs->item(0)).center()));
    waitClosed(3);
    EXPECT_EQ(driver.seen.last(), QLatin1String("QMessageBox"));
    if (doc().m_nProductType != ProductBook)
        return;
    // A book's spread dropped onto its cover in the strip: refused in a message
    // box shorter than its title.
    check("short message");
    QListWidget *pages = strip->List();
    const QPoint cover = pointOver(pages->viewport(), pages->visualItemRect(pages->item(0)).center());
    QMimeData page;
    page.setData(QLatin1String(CSeitenVorschau::kPageMimeType), "2");
    QDragEnterEvent enter(cover, Qt::MoveAction, &page, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &enter);
    QDragMoveEvent move(cover, Qt::MoveAction, &page, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &move);
    QDropEvent drop(QPointF(cover), Qt::MoveAction, &page, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &drop);
    waitClosed(4);
    EXPECT_EQ(driver.seen.last(), QLatin1String("QMessageBox"));
}

// A language chosen in the settings while the designer runs: the panes make
// room for the texts of the new language (German ones are the longer).
TEST_F(DesignerWindow, AfterALanguageSwitchThePanesTextsFit)
{
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    qbtest::NoSplash noSplash;
    start("/kalender");
    m_view->GoToPage(1);
    qbtest::ModalDriver driver;
    driver.then("CDlgPreferences", [&](QWidget *w) {
        auto *dialog = static_cast<CDlgPreferences *>(w);
        const CLanguageTexts &texts = *doc().m_pTexts;
        for (int i = 0; i < texts.GetLanguageCount(); ++i)
            if (texts.LanguageID(i) == QLatin1String("1031"))
                chooseIn(dialog, dialog->LanguageList(), i);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        for (QAbstractButton *b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                clickIn(dialog, b);
    });
    chooseMenuCommand(ID_SETTINGS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty() && !QApplication::activeModalWidget(); }, 5000));
    ASSERT_EQ(doc().m_pTexts->Text(TextKey::ButtonNo), QStringLiteral("Nein"));
    for (int pane : {2, 4, 5, 6}) {
        click(paneSwitch(pane));
        QTest::qWait(50);
        EXPECT_EQ(cutTexts(*frame()), QStringList()) << "pane " << pane;
    }
}

INSTANTIATE_TEST_SUITE_P(ProductsAndLanguages, DesignerTextsFit,
                         ::testing::Values(Case{"/buch", 1031}, Case{"/kalender", 1031}, Case{"/karte", 1031},
                                           Case{"/poster", 1031}, Case{"/buch", 2057}, Case{"/kalender", 2057},
                                           Case{"/karte", 2057}, Case{"/poster", 2057}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.product + 1) + std::to_string(i.param.language);
                         });

} // namespace
