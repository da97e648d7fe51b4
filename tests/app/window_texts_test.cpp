// The order windows speak the chosen language, German and English: the cart
// wizard's pages (login, shop, transfer choice, the send page in every
// hand-over mode), the leftover-order dialogs by HTTP and FTP in both modes,
// the order wizard's send page in every mode and the "Datenupload" command.
// Each window is shown on the offscreen platform and painted into a device
// that keeps the drawn texts: every text of the table must be drawn, no
// visible label or button is empty, and no drawn text is a key's name.
//
// With QB_WINDOW_SHOTS set to a folder, each window is also saved there as
// "<window>-<language>.png" for a look by eye.
#include "ModalDriver.h"
#include "WindowTexts.h"
#include "app/QtTestApp.h"

#include "app/CartSendPage.h"
#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "order/FakeShop.h"
#include "order/OrderWizard.h"
#include "order/shopweb/Cart1.h"
#include "order/shopweb/Cart3.h"
#include "order/shopweb/CartOnline.h"
#include "pages/DocFixture.h"
#include "platform/CommandTarget.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "transfer/DialogFtp.h"
#include "transfer/DialogHttp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <vector>

using namespace qbtest;

namespace {

// The shop's browser shares its drawing contexts; set before the application exists.
const bool kShareContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

struct Language {
    const char *folder;
    int id;
};
const Language kLanguages[] = {{"Deutsch", 1031}, {"English", 2057}};

class WindowTexts : public DocTest {
protected:
    qbtest::NoSplash m_noSplash;
    void SetUp() override
    {
        DocTest::SetUp();
        qb::setProgressCancelAfter(-1);
        qb::setMessageHandler(nullptr);
    }
    void TearDown() override
    {
        CCartOnline::SetSendPageFactory(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }

    // A new project in the language, with a work folder of the test.
    void open(const Language &lang)
    {
        m_doc.reset();
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), lang.id));
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
        ASSERT_EQ(m_doc->m_pTexts->LanguageFolder(m_doc->m_nLanguage), QString::fromLatin1(lang.folder));
        ASSERT_TRUE(m_doc->m_strResFolder.endsWith(QString::fromLatin1(lang.folder) + QLatin1Char('/')));
        m_doc->m_strWorkFolder = qpath(std::string("work-") + lang.folder);
        // The orders folder keeps the name it was first made with, whatever the language.
        m_orders = m_doc->OrderFolder();
        QDir().mkpath(m_orders);
        m_language = lang.folder;
    }
    QString order(const QString &name, int size)
    {
        const QString path = m_orders + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'q'));
        return path;
    }
    QString text(TextKey key) const { return m_doc->m_pTexts->Text(key); }

    // The window as the user sees it: every key's text drawn, no empty
    // control, no key name.
    void check(QWidget &w, const QString &window, const std::vector<TextKey> &keys)
    {
        SCOPED_TRACE((window + QLatin1Char(' ') + QString::fromLatin1(m_language)).toStdString());
        w.show();
        QApplication::processEvents();
        const QStringList drawn = drawnTexts(w);
        const QString all = drawn.join(QStringLiteral(" | "));
        EXPECT_FALSE(drawn.isEmpty());
        for (TextKey key : keys)
            EXPECT_TRUE(wasDrawn(drawn, text(key)))
                << kTextKeys[int(key)].key << " = \"" << text(key).toStdString() << "\" not among: " << all.toStdString();
        EXPECT_EQ(emptyControls(w), QStringList()) << all.toStdString();
        EXPECT_EQ(overlappingControls(w), QStringList());
        // A wizard's own buttons stand in the row below its pages.
        if (auto *sheet = qobject_cast<CWizardSheet *>(&w))
            for (int id : {CWizardSheet::kIdBack, CWizardSheet::kIdNext, CWizardSheet::kIdFinish, CWizardSheet::kIdCancel,
                           CWizardSheet::kIdHelp})
                if (sheet->Button(id)->isVisibleTo(sheet)) {
                    EXPECT_GE(sheet->Button(id)->y(), sheet->PageArea()->geometry().bottom()) << sheet->Button(id)->text().toStdString();
                }
        EXPECT_EQ(KeyNameCheck(*m_doc->m_pTexts).keyNamesIn(drawn + QStringList{w.windowTitle()}), QStringList());
        const QByteArray shots = qgetenv("QB_WINDOW_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(shots));
            w.grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + window + QLatin1Char('-') +
                          QString::fromLatin1(m_language) + QStringLiteral(".png"));
        }
    }

    std::unique_ptr<CDrelmoDoc> m_doc;
    QString m_orders;
    const char *m_language = "";
};

const QByteArray kShopAnswers = R"({
    "/Drelmo/getClientName.php": "",
    "/Drelmo/payment.php": "<html><body><h1>Warenkorb</h1></body></html>",
    "/Drelmo/getCorvantisAddress.php": "Fotoservice\nPostfach 1\n12345 Musterstadt",
    "/favicon.ico": "@status 404"
})";

} // namespace

// The cart wizard with the program's send page: the login page, the shop's
// page, the transfer choice and the send page in each hand-over mode.
TEST_F(WindowTexts, CartWizardPages)
{
    FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop"), kShopAnswers)) << "python3 and openssl must be installed";
    CCartOnline::SetSendPageFactory(&CCartSendPage::Make);
    const std::vector<TextKey> sheetButtons = {TextKey::ButtonCancel, TextKey::ButtonHelp};
    for (const Language &lang : kLanguages) {
        open(lang);
        order(QStringLiteral("123456-00042.dqb"), 3 * 1024 * 1024);
        CCartOnline sheet(*m_doc);
        sheet.show();
        sheet.Start();
        ASSERT_EQ(sheet.GetActiveIndex(), CCartOnline::kLoginPage);
        check(sheet, QStringLiteral("cart0-login"),
              {TextKey::Cart0Caption, TextKey::Cart0Text0, TextKey::Cart0Text1, TextKey::Cart0Text2, TextKey::Cart0Text3,
               TextKey::Cart0Text4, TextKey::Cart0Text5, TextKey::Cart0Text6, TextKey::Cart0Text7, TextKey::Cart0Text10,
               TextKey::Cart0Text11, TextKey::ButtonNext, TextKey::ButtonCancel, TextKey::ButtonHelp});

        sheet.SetActivePage(CCartOnline::kShopPage);
        check(sheet, QStringLiteral("cart1-shop"), sheetButtons);

        sheet.ShopPage().m_strItemNames[0] = QStringLiteral("123456-00042");
        sheet.SetActivePage(CCartOnline::kTransferPage);
        check(sheet, QStringLiteral("cart3-transfer"),
              {TextKey::Cart3Text2, TextKey::Cart3Text5, TextKey::Cart3Text6, TextKey::Cart3Text10, TextKey::Cart3Text11,
               TextKey::Cart3Text12, TextKey::ButtonNext, TextKey::ButtonCancel, TextKey::ButtonHelp});

        struct Mode {
            const char *name;
            int mode;
            bool express;
            std::vector<TextKey> keys;
        } modes[] = {
            {"cart4-online-express", 1, true, {TextKey::Cart4Text2, TextKey::Cart4Text3, TextKey::Cart4Text10}},
            {"cart4-online", 1, false, {TextKey::Cart4Text2, TextKey::Cart4Text3, TextKey::Cart4Text10}},
            {"cart4-post", 2, false, {TextKey::Cart4Text2, TextKey::Cart4Text3, TextKey::Cart4Text4, TextKey::ButtonFinish}},
            {"cart4-later", 3, false, {TextKey::Cart4Text2, TextKey::Cart4Text3, TextKey::ButtonFinish}},
        };
        for (const Mode &m : modes) {
            sheet.TransferPage().m_nMode = m.mode;
            sheet.ShopPage().m_bExpress = m.express;
            sheet.SetActivePage(CCartOnline::kSendPage);
            check(sheet, QString::fromLatin1(m.name), m.keys);
            // The page keeps its size at the sheet's top left, as the other pages do.
            EXPECT_EQ(static_cast<CCartSendPage *>(sheet.SendPage())->Page().mapTo(&sheet, QPoint(0, 0)), QPoint(0, 0));
        }
    }
}

// The leftover-order dialogs, by HTTP (the "Datenupload" dialog) and by FTP,
// each for sending and for writing a CD, with an order waiting in the list.
TEST_F(WindowTexts, LeftoverOrderDialogs)
{
    const std::vector<TextKey> common = {TextKey::DlgFTPText3, TextKey::DlgFTPText4, TextKey::DlgFTPText6,
                                         TextKey::DlgFTPText7, TextKey::DlgFTPText8, TextKey::DlgFTPText9,
                                         TextKey::ButtonClose};
    auto with = [&](std::vector<TextKey> keys) {
        keys.insert(keys.end(), common.begin(), common.end());
        return keys;
    };
    const std::vector<TextKey> sending =
        with({TextKey::DlgFTPCaption, TextKey::DlgFTPText1, TextKey::DlgFTPText2, TextKey::DlgFTPText5});
    // The upload's dialog sends by HTTP and is titled so.
    std::vector<TextKey> uploading = sending;
    uploading[0] = TextKey::HTTPClientCaption;
    const std::vector<TextKey> burning =
        with({TextKey::DlgFTPCaptionCD, TextKey::DlgFTPText11, TextKey::DlgFTPText12, TextKey::DlgFTPText13});
    for (const Language &lang : kLanguages) {
        open(lang);
        order(QStringLiteral("123456-00042.dqb"), 2048);
        for (int cd : {0, 1}) {
            const std::vector<TextKey> &keys = cd ? burning : sending;
            const QString title = text(cd ? TextKey::DlgFTPCaptionCD : TextKey::DlgFTPCaption);
            {
                CDialog_HTTP dialog(*m_doc);
                dialog.m_bCDMode = cd;
                int browsed = 0;
                dialog.m_chooseFolder = [&](const QString &, const QString &) { ++browsed; return QString(); };
                dialog.OnInitDialog();
                ASSERT_EQ(dialog.OrderList()->count(), 1);
                EXPECT_EQ(dialog.windowTitle(), cd ? title : text(TextKey::HTTPClientCaption));
                check(dialog, QString::fromLatin1(cd ? "dialog-http-cd" : "dialog-http"), cd ? keys : uploading);
                EXPECT_EQ(browsed, 0) << "the folder browser opens only when the user goes to the folder box";
            }
            {
                CDialog_FTP dialog(*m_doc);
                dialog.m_bCD = cd;
                int browsed = 0;
                dialog.m_chooseFolder = [&](const QString &, const QString &) { ++browsed; return QString(); };
                dialog.OnInitDialog();
                ASSERT_EQ(dialog.OrderList()->count(), 1);
                EXPECT_EQ(dialog.windowTitle(), title);
                check(dialog, QString::fromLatin1(cd ? "dialog-ftp-cd" : "dialog-ftp"), keys);
                EXPECT_EQ(browsed, 0) << "the folder browser opens only when the user goes to the folder box";
            }
        }
    }
}

// The order wizard's send page in each hand-over mode.
TEST_F(WindowTexts, OrderWizardSendPage)
{
    for (const Language &lang : kLanguages) {
        open(lang);
        const QString path = order(QStringLiteral("AB-1-2.dqb"), 4096);
        struct Mode {
            const char *name;
            int mode;
            std::vector<TextKey> keys;
        } modes[] = {
            {"bestellen7-online", 1, {TextKey::Cart4Text10}},
            {"bestellen7-post", 2, {TextKey::Bestellen7Text4, TextKey::ButtonFinish}},
            {"bestellen7-later", 3, {TextKey::ButtonFinish}},
        };
        for (Mode &m : modes) {
            CBestellen sheet(*m_doc);
            sheet.m_pPage0->m_bSkipLogin = true;
            sheet.show();
            sheet.Start();
            sheet.m_pPage1->m_strOrderNumber = QStringLiteral("AB-1-2");
            sheet.m_pPage5->m_strOrderPath = path;
            sheet.m_pPage6->m_nHandOver = m.mode;
            qb::clearShownMessages();
            ASSERT_TRUE(sheet.SetActivePage(7));
            EXPECT_EQ(messages(), QStringList()) << "the instructions of the mode exist";
            m.keys.insert(m.keys.end(), {TextKey::Bestellen7Caption, TextKey::Bestellen7Text1, TextKey::Bestellen7Text2,
                                         TextKey::Bestellen7Text3, TextKey::ButtonBack});
            check(sheet, QString::fromLatin1(m.name), m.keys);
            if (m.mode == 3) {
                // Sent later, the order is sent with the menu entry the designer has for it, named as its menu names it.
                const QString shown = sheet.m_pPage7->m_rtfInstructions->toPlainText();
                for (TextKey menu : {TextKey::Order, TextKey::OrderUpload}) {
                    const QString entry = m_doc->m_pTexts->Text(menu).remove(QLatin1Char('&'));
                    EXPECT_TRUE(shown.contains(entry)) << qPrintable(entry) << " in " << qPrintable(shown);
                }
            }
            // Back to the hand-over page: Next again, no Finish.
            sheet.PressBack();
            EXPECT_EQ(sheet.GetActiveIndex(), 6);
            EXPECT_TRUE(sheet.Button(CWizardSheet::kIdNext)->isVisibleTo(&sheet));
            EXPECT_FALSE(sheet.Button(CWizardSheet::kIdFinish)->isVisibleTo(&sheet));
        }
    }
}

// The "Datenupload" command: its menu entry, and the dialog it opens for the
// program's project.
TEST_F(WindowTexts, DatenuploadCommand)
{
    for (const Language &lang : kLanguages) {
        SCOPED_TRACE(lang.folder);
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), lang.id));
        // No product wizard at start.
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
        CDrelmoApp app;
        ASSERT_TRUE(app.InitInstance({}, false));
        auto *frame = dynamic_cast<CMainFrame *>(app.MainWindow());
        ASSERT_NE(frame, nullptr);
        CDrelmoDoc &doc = *app.Document();
        ASSERT_EQ(doc.m_pTexts->LanguageFolder(doc.m_nLanguage), QString::fromLatin1(lang.folder));
        // The menu names the command in the program's language.
        EXPECT_EQ(frame->Action(ID_UPLOAD)->text(), QLatin1String(lang.folder) == QLatin1String("English")
                                                         ? QStringLiteral("Data &upload")
                                                         : QStringLiteral("Daten&upload"));
        int opened = 0;
        CDrelmoApp::SetUploadOpener([&](CDrelmoDoc &d) {
            ++opened;
            CDialog_HTTP dialog(d);
            dialog.m_chooseFolder = [](const QString &, const QString &) {
                ADD_FAILURE() << "the folder browser opened with the dialog";
                return QString();
            };
            dialog.OnInitDialog();
            dialog.show();
            QApplication::processEvents();
            const QStringList drawn = drawnTexts(dialog);
            EXPECT_TRUE(wasDrawn(drawn, d.m_pTexts->Text(TextKey::HTTPClientCaption))) << drawn.join(" | ").toStdString();
            EXPECT_EQ(dialog.windowTitle(), d.m_pTexts->Text(TextKey::HTTPClientCaption));
            EXPECT_EQ(KeyNameCheck(*d.m_pTexts).keyNamesIn(drawn), QStringList());
        });
        frame->OnCommand(ID_UPLOAD);
        CDrelmoApp::SetUploadOpener(nullptr);
        EXPECT_EQ(opened, 1);
        app.ExitInstance(0);
    }
}

namespace {

// The summary page's fields that show what the user typed: empty until then.
bool typedValue(const QString &control)
{
    static const QRegularExpression value(QStringLiteral("^QLabel (11(7[6-9]|8[0-9]|9[0-9])|132[5-8])$"));
    return value.match(control).hasMatch();
}

// Texts of a wizard page that a reader finds there (page index into the sheet).
struct PageText {
    const char *sheet;
    int page;
    TextKey key;
    int times;
};
const PageText kPageTexts[] = {
    // The card design page: the tree's heading and help, the gallery's heading, the previews' heading.
    {"CAssisten_Kart", 1, TextKey::Ass_Kart1Text4, 2},
    {"CAssisten_Kart", 1, TextKey::Ass_Kart1Text3, 1},
    {"CAssisten_Kart", 1, TextKey::Ass_Kart1Text5, 1},
    {"CAssisten_Kart", 1, TextKey::Ass_Kart1Text6, 1},
    {"CAssisten_Kart", 1, TextKey::Ass_Kart1Text7, 1},
};

} // namespace

// Every product wizard and the order wizard as the program opens them
// (Arbeit > Assistent, Ctrl+W), page by page, in German and English: no text
// is a key's name, no label or button is empty, no button shows a character
// its font cannot draw, and the English walk shows no German text, its
// questions and warnings included.
TEST_F(WindowTexts, WizardsPageByPage)
{
    struct Wizard {
        const char *product;
        const char *sheet;
        bool order; // the order wizard of Ctrl+W, else Arbeit > Assistent
    } wizards[] = {
        {"/buch", "CAssisten_Buch", false},
        {"/kalender", "CAssisten_Kal", false},
        {"/karte", "CAssisten_Kart", false},
        {"/buch", "CBestellen", true},
    };
    for (const Language &lang : kLanguages) {
        for (const Wizard &wiz : wizards) {
            SCOPED_TRACE(std::string(lang.folder) + " " + wiz.sheet);
            ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), lang.id));
            qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
            ModalDriver driver;
            RecordingDesktop desktop;
            CDrelmoApp app;
            ASSERT_TRUE(qb::startProgram(app, {QString::fromLatin1(wiz.product)}, true));
            qb::setDesktop(&desktop);
            QStringList messages;
            // "Start the wizard again?" Yes; anything else is confirmed or declined.
            qb::setMessageHandler([&](const qb::MsgRequest &r) {
                messages << r.text;
                return r.buttons == qb::MsgButtons::YesNo ? qb::MsgResult::Yes
                       : r.buttons == qb::MsgButtons::Ok  ? qb::MsgResult::Ok
                                                          : qb::MsgResult::No;
            });
            auto *frame = static_cast<CMainFrame *>(app.MainWindow());
            const CLanguageTexts &texts = *app.Document()->m_pTexts;
            ASSERT_EQ(texts.LanguageFolder(app.Document()->m_nLanguage), QString::fromLatin1(lang.folder));
            const bool english = QLatin1String(lang.folder) == QLatin1String("English");
            int pages = 0;
            driver.then(wiz.sheet, [&](QWidget *w) {
                auto *sheet = qobject_cast<CWizardSheet *>(w);
                ASSERT_TRUE(sheet);
                for (int i = 0; i < sheet->PageCount(); ++i) {
                    SCOPED_TRACE(i);
                    if (!sheet->SetActivePage(i))
                        continue;
                    QApplication::processEvents();
                    ++pages;
                    const QStringList drawn = drawnTexts(*sheet) + QStringList{sheet->windowTitle()};
                    EXPECT_EQ(KeyNameCheck(texts).keyNamesIn(drawn), QStringList());
                    // Texts a page must show, each as often as it stands there.
                    for (const PageText &want : kPageTexts) {
                        if (QLatin1String(want.sheet) != QLatin1String(wiz.sheet) || want.page != i)
                            continue;
                        const QString text = texts.Text(want.key);
                        EXPECT_TRUE(wasDrawn(drawn, text)) << text.toStdString();
                        if (want.times > 1) {
                            EXPECT_GE(drawn.count(text), want.times) << text.toStdString();
                        }
                    }
                    EXPECT_EQ(glyphsMissing(*sheet), QStringList());
                    QStringList empty = emptyControls(*sheet);
                    empty.removeIf(typedValue);
                    EXPECT_EQ(empty, QStringList()) << drawn.join(" | ").toStdString();
                    if (english) {
                        EXPECT_EQ(germanIn(drawn), QStringList());
                    }
                }
                sheet->EndSheet(CWizardSheet::kResultCancel);
            });
            if (wiz.order) {
                QWidget *view = frame->InnerSplitter().GetPane(0, 0);
                view->setFocus();
                QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
            } else {
                frame->OnCommand(ID_WIZARD);
            }
            EXPECT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
            // The menus of the main window around the wizards.
            QStringList menuTexts;
            for (QAction *menu : frame->menuBar()->actions()) {
                menuTexts << menu->text();
                for (QAction *a : menu->menu()->actions())
                    if (!a->isSeparator() && a->isVisible())
                        menuTexts << a->text().section(QLatin1Char('\t'), 0, 0);
            }
            EXPECT_EQ(KeyNameCheck(texts).keyNamesIn(menuTexts), QStringList());
            if (english) {
                EXPECT_EQ(germanIn(menuTexts), QStringList());
            }
            EXPECT_GT(pages, 1);
            EXPECT_EQ(KeyNameCheck(texts).keyNamesIn(messages), QStringList());
            if (english) {
                EXPECT_EQ(germanIn(messages), QStringList());
            }
            qb::setMessageHandler(nullptr);
            qb::setDesktop(nullptr);
            app.Document()->SetModifiedFlag(false);
            frame->close();
            app.ExitInstance(0);
        }
    }
}
