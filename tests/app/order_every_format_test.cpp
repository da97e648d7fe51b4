// Every shipped format of every product ordered through the order wizard as a
// user orders it: the project made by the command-line tool and opened in the
// program, Ctrl+W, the envelope or frame dialog where the product has one, the
// country picked in the address page's list, the account typed in, the price
// page read, the confirmation opened from the summary, and the order packed.
// Each format has a price; the price page's figures agree with the shipped
// catalogue for the customer's country (domestic, abroad, abroad without VAT);
// and the packed order (the description file inside the archive, which
// `unzip -t` checks) carries the pages, count, price, country and option the
// user was shown, as the confirmation names them too.
//
// Photo prints have no catalogue: Ctrl+W offers the shop's cart in place of
// the wizard and never takes away the country an earlier order stored.
#include "ModalDriver.h"
#include "OrderWizardWalk.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "document/PictureObjList.h"
#include "panels/DlgFormatPoster.h"
#include "panels/DlgHGB.h"
#include "panels/PicListForm.h"
#include "order/OrderPacking.h"
#include "order/OrderWizard.h"
#include "panels/DlgRahmen.h"
#include "platform/LanguageTexts.h"
#include "platform/Archive.h"
#include "platform/Profile.h"
#include "wizards/WizardSheet.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTextDocument>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using qbtest::ModalDriver;

// The shipped price catalogue of a product, read here on its own.
class Catalogue {
public:
    Catalogue(const char *language, const char *word)
    {
        m_text = QString::fromLatin1(qbtest::bytesOf(qbtest::shippedData() + QStringLiteral("/res/%1/%2.db")
                                                                                  .arg(QLatin1String(language), QLatin1String(word))));
    }
    bool loaded() const { return !m_text.isEmpty(); }
    // The price of an article (by id or name) under a key; -1 when none.
    double price(const QString &article, const QString &key) const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<seite>%1;([0-9.]+)</seite>").arg(QRegularExpression::escape(key)))
                .match(block(article));
        return m.hasMatch() ? m.captured(1).toDouble() : -1;
    }
    double shipping(const QString &article, bool abroad) const
    {
        return value(article, abroad ? "versankosten_Ausland" : "versankosten_Inland").toDouble();
    }
    QString value(const QString &article, const char *tag) const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(tag))).match(block(article));
        return m.captured(1);
    }
    double vat() const
    {
        return QRegularExpression(QStringLiteral("<steuer>([0-9.]+)</steuer>")).match(m_text).captured(1).toDouble();
    }

private:
    QString block(const QString &article) const
    {
        for (const QString &b : m_text.split(QStringLiteral("<format>")))
            if (b.contains(QStringLiteral("<id>") + article + QStringLiteral("</id>")) ||
                b.contains(QStringLiteral("<name>") + article + QStringLiteral("</name>")))
                return b.section(QStringLiteral("</format>"), 0, 0);
        return QString();
    }
    QString m_text;
};

// The countries a row's customer lives in, by their place in the list.
struct Country {
    int index;
    bool abroad, net;
};
const Country kCountries[] = {{0, false, false}, // Deutschland: at home, VAT included
                              {1, true, false},  // Österreich: abroad, VAT included
                              {2, true, true}};  // Schweiz: abroad, no VAT

// A shown amount ("29,95 EUR", "29.95 EUR") as a number.
double amount(const QString &shown)
{
    return shown.section(QLatin1Char(' '), 0, 0).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

// One format ordered.
struct Row {
    const char *code;
    const char *pages;    // the order file's page figure ("PAG")
    const char *shown;    // what the price page's product line says of it ("" for nothing)
    const char *article;  // the catalogue article that prices it
    const char *priceKey; // its catalogue row
    int option = -1;      // the envelope or frame chosen in the dialog (-1: none asked)
    int optionCount = 0;  // envelopes typed in the dialog (0: the dialog's own count)
    int voucherCents = 0; // a voucher of this amount typed on the payment page (0: none)
};

// A voucher code of the shop worth `cents` hundredths of the currency.
QString voucherCode(int cents)
{
    const QString body = QStringLiteral("G%1ABC").arg(cents, 5, 10, QLatin1Char('0'));
    return body + OrderPricing::VoucherCheckCharacter(body);
}

// What the confirmation's template lines begin with, by language, and the
// word after a count of cards or envelopes.
struct TemplateWords {
    const char *language;
    int id;
    const char *product, *quantity, *unit, *vat, *total, *voucher, *pieces, *goods;
};
const TemplateWords kGerman{"Deutsch",           1031,
                            "Produkt: ",         "Anzahl: ",
                            "Einzelpreis: ",     "enthaltene MwSt. ",
                            "Rechnungsbetrag: ", "Gutschein (vorläufig, der Shop prüft ihn): ",
                            "Stück",             "Warenwert: "};
const TemplateWords kEnglish{"English",          2057,
                             "Product: ",        "Quantity: ",
                             "Unit price: ",     "VAT included ",
                             "Invoice total: ",  "Voucher (provisional, the shop checks it): ",
                             "pcs.",             "Goods: "};

class OrderEveryFormat : public qbtest::OrderWizardWindow {
protected:
    void SetUp() override
    {
        OrderWizardWindow::SetUp();
        // Under a user's locale (qb_locale_runs) the running program's C
        // library writes numbers as that user reads them.
        if (qEnvironmentVariableIsSet("QB_TEST_LOCALE")) {
            ASSERT_STREQ(std::localeconv()->decimal_point, ",") << qgetenv("QB_TEST_LOCALE").constData();
        }
        rememberAddress();
        m_pictures = qbtest::makePictures(qpath("bilder"), 4);
    }
    void TearDown() override
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("language"), QString());
        OrderWizardWindow::TearDown();
    }
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }

    // A project of the format made by `qbtool generate`; empty when the tool failed.
    QString generate(const char *kind, const char *code)
    {
        QString project;
        std::string args;
        const std::string pics = qbtest::shellQuote(m_pictures.toStdString());
        if (!strcmp(kind, "book")) {
            project = qpath(std::string(code) + ".qgb");
            args = "book " + pics;
        } else if (!strcmp(kind, "calendar")) {
            project = qpath(std::string(code) + ".qka");
            args = "calendar " + pics;
        } else if (!strcmp(kind, "cards")) {
            project = qpath(std::string(code) + ".qkr");
            args = "cards " + pics;
        } else {
            project = qpath(std::string(code) + ".pos");
            args = "poster " + qbtest::shellQuote((m_pictures + QStringLiteral("/bild00.jpg")).toStdString());
        }
        args += " " + qbtest::shellQuote(project.toStdString()) + " --format " + code;
        if (!strcmp(kind, "calendar"))
            args += std::string(" --today 2026-03-15 --start ") + (m_weekly ? "2026-W01" : "2026-01");
        const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                      qbtest::qbtool() + " generate " + args + " 2>&1");
        if (made.exitCode != 0 && !strcmp(kind, "calendar") && made.out.find("calendar: START is") != std::string::npos) {
            m_weekly = !m_weekly; // the tool says which form of start the format takes
            return generate(kind, code);
        }
        EXPECT_EQ(made.exitCode, 0) << made.out;
        return made.exitCode == 0 ? project : QString();
    }

    // The project of the format made by the tool, opened in the program.
    void openGenerated(const char *kind, const char *code)
    {
        const QString project = generate(kind, code);
        ASSERT_FALSE(project.isEmpty());
        ASSERT_NO_FATAL_FAILURE(start({project}));
    }
    void closeProgram()
    {
        frame()->close();
        m_app.reset();
    }

    static QString shown(CWizardSheet &sheet, int id)
    {
        auto *label = sheet.GetActivePage()->findChild<QLabel *>(QString::number(id));
        EXPECT_TRUE(label && label->isVisible()) << id;
        return label ? label->text() : QString();
    }

    // What one order showed and packed.
    struct Seen {
        QString optionName, optionCount, optionPrice; // the envelope dialog's entry, count and price
        QString product, unit, shipping, options, total, countryShown, summaryCountry, confirmation;
        QString voucher;     // the price page's voucher line
        QString frame;       // the price page's frame line ("" when it is not shown)
        QString netNote;     // the price page's note on net prices ("" when it is not shown)
        QString summaryOption; // the summary's envelope or frame line ("" when it is not shown)
        bool vatRowShown = true;
        int priceNextPage = -1;
        QStringList refusals;
        QString orderPath, orderNumber;
        std::map<std::string, QString> lines; // the description file's lines by key
        QStringList keys;                     // its keys in file order
        bool archiveComment = true;
        QString packed; // the order's files, unpacked here before the order folder goes
    };
    // The keys every order wizard's description carries, in their order; a
    // poster's frame line or a card's envelope lines go before the last.
    const QStringList kDescriptionKeys{"PID", "VER", "PAG", "KAR", "KVN", "KNN", "KFI", "KA1", "KA2", "KPL",
                                       "KOR", "KLA", "KTE", "KFA", "KEM", "KNR", "KGC", "KZA", "KIH", "KKN",
                                       "KBZ", "KBK", "KCN", "KCD", "KCI", "KC1", "KC2", "ANR", "BMG", "PFW",
                                       "PNR", "RAR", "RFI", "RVN", "RNN", "RA1", "RPL", "ROR", "RLA", "UST", "KVA"};

    // The order wizard from Ctrl+W to its hand-over page on the open project,
    // with the customer in `country` ordering `quantity`.
    void order(const Row &row, int country, int quantity, Seen &seen)
    {
        doc().m_strWorkFolder = qpath("work");
        QDir(doc().OrderFolder()).removeRecursively();
        QDir().mkpath(doc().m_strWorkFolder);
        auto record = std::make_shared<QStringList>();
        qb::setMessageHandler([record](const qb::MsgRequest &r) {
            *record << r.text;
            return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                                 : qb::MsgResult::Ok;
        });
        ModalDriver driver;
        if (row.option >= 0)
            driver.then("CDlgRahmen", [&](QWidget *w) {
                auto *dlg = static_cast<CDlgRahmen *>(w);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
                chooseIn(dlg, dlg->ChoiceCombo(), row.option);
                if (row.optionCount > 0) {
                    clickIn(dlg, dlg->CountSpin());
                    QTest::keyClick(dlg->windowHandle(), Qt::Key_A, Qt::ControlModifier);
                    for (QChar c : QString::number(row.optionCount))
                        QTest::keyClick(dlg->windowHandle(), c.toLatin1());
                    QTest::qWait(30);
                }
                // The article the entry names in its parentheses; a frame is ordered by its entry.
                const QString entry = dlg->ChoiceCombo()->currentData().toString();
                const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(entry);
                seen.optionName = doc().m_nProductType == ProductCards ? named.captured(1) : entry;
                seen.optionCount = dlg->CountSpin()->isVisible() ? dlg->CountSpin()->text() : QString();
                seen.optionPrice = dlg->PriceLabel()->isVisible() ? dlg->PriceLabel()->text() : QString();
                auto *box = dlg->findChild<QDialogButtonBox *>();
                ASSERT_TRUE(box);
                for (QAbstractButton *b : box->buttons())
                    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        clickIn(dlg, b);
            });
        const auto walk = [&](CBestellen &sheet) {
            ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the address page";
            auto *land = sheet.GetActivePage()->findChild<QComboBox *>(QStringLiteral("1015"));
            ASSERT_TRUE(land);
            chooseIn(&sheet, land, country);
            seen.countryShown = land->currentText();
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 2) << record->join('|').toStdString();
            ASSERT_NO_FATAL_FAILURE(fillPayment(sheet));
            if (row.voucherCents > 0) {
                ASSERT_NO_FATAL_FAILURE(fill(sheet, "1145", voucherCode(row.voucherCents)));
            }
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 3) << "the price page " << record->join('|').toStdString();
            if (quantity != 1) {
                ASSERT_NO_FATAL_FAILURE(fill(sheet, "1014", QString::number(quantity)));
            }
            const bool cards = doc().m_nProductType == ProductCards;
            seen.product = shown(sheet, 1158);
            seen.unit = shown(sheet, 1161);
            seen.shipping = shown(sheet, cards ? 1163 : 1162);
            if (cards)
                seen.options = shown(sheet, 1162);
            seen.total = shown(sheet, 1165);
            seen.voucher = shown(sheet, 1164);
            if (auto *frame = sheet.GetActivePage()->findChild<QLabel *>(QStringLiteral("1166")); frame && frame->isVisible())
                seen.frame = frame->text();
            if (auto *note = sheet.GetActivePage()->findChild<QLabel *>(QStringLiteral("1167")); note && note->isVisible())
                seen.netNote = note->text();
            const qsizetype before = record->size();
            next(sheet);
            seen.priceNextPage = sheet.GetActiveIndex();
            seen.refusals = record->mid(before);
            ASSERT_EQ(sheet.GetActiveIndex(), 4) << "the summary page: " << seen.product.toStdString() << " "
                                                 << seen.unit.toStdString() << " " << seen.refusals.join('|').toStdString();
            seen.summaryCountry = shown(sheet, 1183);
            if (auto *option = sheet.GetActivePage()->findChild<QLabel *>(QStringLiteral("1196")); option && option->isVisible())
                seen.summaryOption = option->text();
            seen.vatRowShown = sheet.GetActivePage()->findChild<QLabel *>(QStringLiteral("1189"))->isVisible();
            // The confirmation, opened and closed as the user does.
            driver.then("CBestell", [&](QWidget *c) {
                auto *dlg = static_cast<CBestell *>(c);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
                seen.confirmation = dlg->Text()->toPlainText();
                clickIn(dlg, dlg->findChild<QPushButton *>(QStringLiteral("2")));
            });
            clickIn(&sheet, sheet.GetActivePage()->findChild<QPushButton *>(QStringLiteral("1167")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.confirmation.isEmpty(); }, 10000));
            ASSERT_NO_FATAL_FAILURE(tickTerms(sheet));
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 5) << "the order-files page";
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 6) << "the hand-over page " << record->join('|').toStdString();
            seen.orderPath = sheet.m_pPage5->m_strOrderPath;
            seen.orderNumber = sheet.m_pPage1->m_strOrderNumber;
        };
        ASSERT_TRUE(inTheOrderWizard(driver, walk, 120000));
        ASSERT_FALSE(seen.orderPath.isEmpty());
        // The archive as an outside tool sees it, and its description file.
        const std::string archive = qbtest::shellQuote(seen.orderPath.toStdString());
        EXPECT_EQ(qbtest::run("unzip -tq " + archive + " >/dev/null 2>&1").exitCode, 0) << archive;
        const auto described = qbtest::run("unzip -p " + archive + " " +
                                           qbtest::shellQuote((seen.orderNumber + QStringLiteral(".qbu")).toStdString()));
        ASSERT_EQ(described.exitCode, 0) << archive;
        for (const QByteArray &line : QByteArray::fromStdString(described.out).split('\n')) {
            const QString l = QString::fromLatin1(line).remove(QLatin1Char('\r'));
            seen.lines[l.left(3).toStdString()] = l.mid(4);
            seen.keys << l.left(3);
        }
        // zipinfo prints an archive's comment between its name and its size line.
        seen.archiveComment =
            qbtest::run("zipinfo -z " + archive + " | sed -n 2p").out.rfind("Zip file size", 0) != 0;
        seen.packed = qpath("packed/" + seen.orderNumber.toStdString());
        QDir(seen.packed).removeRecursively();
        QDir().mkpath(seen.packed);
        EXPECT_EQ(qbtest::run("unzip -qo " + archive + " -d " + qbtest::shellQuote(seen.packed.toStdString())).exitCode, 0);
        // The order is not left waiting to be sent when the program closes.
        QDir(doc().OrderFolder()).removeRecursively();
        doc().SetModifiedFlag(false);
    }

    // One object of a packed poster as the print shop reads it, back-most first.
    struct PackedObject {
        bool text = false;
        QString name; // a picture's copy in the order, a text's text
        bool background = false;
        QRect bounds; // left, top, right, bottom
    };
    static std::vector<PackedObject> readPackedPoster(const QByteArray &bytes, QSize &size)
    {
        std::vector<PackedObject> out;
        qb::Archive ar(bytes);
        ar.readString(); // version and format number
        const int32_t width = ar.readInt32();
        const int32_t height = ar.readInt32();
        size = QSize(width, height);
        ar.readInt32(); // background colour
        const int32_t count = ar.readInt32();
        for (int32_t i = 0; i < count; ++i) {
            PackedObject o;
            int32_t l, t, r, b, unused;
            o.text = ar.readInt32() == 1;
            o.name = ar.readString();
            if (o.text) {
                ar.readString(); // font
                for (int k = 0; k < 3; ++k)
                    ar.readInt32(); // size, style, colour
                ar.readRectLTRB(l, t, r, b);
                ar.readInt32(); // angle
                ar.readBool();
                ar.readBool();
                ar.readInt32();
                ar.readInt32();
                for (int32_t k = ar.readInt32(); k > 0; --k) {
                    ar.readFloat();
                    ar.readFloat();
                    ar.readByte();
                }
            } else {
                ar.readBool(); // fit
                o.background = ar.readBool();
                ar.readBool(); // empty frame
                ar.readInt32();
                ar.readInt32();
                ar.readBool();
                for (int k = 0; k < 4; ++k)
                    ar.readInt32();
                ar.readBool();
                ar.readRectLTRB(l, t, r, b);
                ar.readRectLTRB(unused, unused, unused, unused); // crop
                for (int32_t k = ar.readInt32(); k > 0; --k) {
                    ar.readFloat();
                    ar.readFloat();
                }
            }
            o.bounds = QRect(QPoint(l, t), QPoint(r, b));
            ar.readInt32(); // the poster's two placeholder fields
            ar.readInt32();
            out.push_back(o);
        }
        EXPECT_EQ(ar.bytesLeft(), 0);
        return out;
    }
    // "H" clicked on the pane shown; `pane` is the designs pane it brings up.
    void openDesigns(CDlgHGB *&pane)
    {
        QPushButton *h = nullptr;
        for (QPushButton *b : frame()->findChildren<QPushButton *>(QStringLiteral("switch1004")))
            if (b->isVisible())
                h = b;
        ASSERT_TRUE(h) << "no H on the pane shown";
        click(h);
        pane = frame()->findChild<CDlgHGB *>();
        ASSERT_TRUE(pane && pane->isVisible());
    }

    // What the page shows is what the order carries. A poster's objects are
    // packed in the order the page draws them, each picture with its copy in
    // the order: a scrapbook poster's design paper over the whole page too,
    // beneath the photos, or over them where the paper's windows show them
    // (the texts on top). The other products name each page's design papers
    // in the packed project as the page shows them.
    void expectPackedAsShown(const Seen &seen)
    {
        const QString packedName = seen.packed + QLatin1Char('/') + seen.orderNumber + OrderPacking::PackedExtension(doc().m_nProductType);
        const QByteArray packed = qbtest::bytesOf(packedName);
        ASSERT_FALSE(packed.isEmpty()) << packedName.toStdString();
        if (doc().m_nProductType != ProductPoster) {
            const int last = doc().m_nProductType == ProductCards ? doc().m_nPageCount - 1 : doc().m_nPageCount;
            // A calendar's page has one paper; its second name only says how the paper lies.
            const bool calendar = doc().m_nProductType == ProductCalendar;
            for (int i = 0; i <= last; ++i)
                for (const QString &paper : {doc().m_pages[size_t(i)]->m_strBackgroundLeft,
                                             calendar ? QString() : doc().m_pages[size_t(i)]->m_strBackgroundRight})
                    if (!paper.isEmpty()) {
                        const QByteArray utf16(reinterpret_cast<const char *>(paper.utf16()), paper.size() * 2);
                        EXPECT_TRUE(packed.contains(utf16)) << "page " << i << " shows " << paper.toStdString();
                    }
            return;
        }
        // The layers the page draws, back to front: a picture's file (empty
        // for an empty frame) and place, or a text.
        struct Layer {
            const CPictureObj *obj; // null for the design paper
            QString file;
        };
        const CPictureObjList &poster = *doc().m_pages[0];
        std::vector<Layer> pictures, texts;
        const std::vector<CPictureObj *> objects = poster.Objects();
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            ((*it)->m_bText ? texts : pictures).push_back({*it, (*it)->m_bPlaceholder ? QString() : (*it)->m_strPicturePath});
        std::vector<Layer> shown;
        const QString paper = doc().m_bScrapbook ? poster.m_strBackgroundLeft : QString();
        if (paper.isEmpty() || !CPictureObjList::PaperHasWindows(QImage(paper))) {
            if (!paper.isEmpty())
                shown.push_back({nullptr, paper});
            for (auto it = objects.rbegin(); it != objects.rend(); ++it)
                shown.push_back({*it, (*it)->m_bPlaceholder || (*it)->m_bText ? QString() : (*it)->m_strPicturePath});
        } else {
            shown = pictures;
            shown.push_back({nullptr, paper});
            shown.insert(shown.end(), texts.begin(), texts.end());
        }
        QSize size;
        const std::vector<PackedObject> got = readPackedPoster(packed, size);
        EXPECT_EQ(size, QSize(doc().m_nPageWidth, doc().m_nPageHeight));
        ASSERT_EQ(got.size(), shown.size()) << "the page shows " << shown.size() << " layers" << (paper.isEmpty() ? "" : ", its design among them");
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            const Layer &want = shown[i];
            const PackedObject &is = got[i];
            if (want.obj && want.obj->m_bText) {
                EXPECT_TRUE(is.text);
                EXPECT_EQ(is.name, want.obj->m_strText);
                continue;
            }
            ASSERT_FALSE(is.text);
            if (want.obj) {
                const PageRect r = want.obj->GetBoundsRect();
                EXPECT_EQ(is.bounds, QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
                EXPECT_EQ(is.background, want.obj->m_bBackground);
            } else {
                EXPECT_EQ(is.bounds, QRect(QPoint(0, 0), QPoint(doc().m_nPageWidth, doc().m_nPageHeight))) << "the paper covers the page";
                EXPECT_TRUE(is.background);
            }
            const QString copy = seen.packed + QLatin1Char('/') + is.name;
            if (want.file.isEmpty()) {
                EXPECT_FALSE(QFile::exists(copy)) << "an empty frame has nothing to copy";
            } else {
                EXPECT_EQ(qbtest::bytesOf(copy), qbtest::bytesOf(want.file)) << is.name.toStdString() << " is not " << want.file.toStdString();
            }
        }
    }

    // The rows of a product, each ordered in its turn by a customer of the
    // next country, quantity 1 and 2 in turn where the product has a quantity.
    void orderEach(const char *kind, const char *word, const TemplateWords &words, const std::vector<Row> &rows)
    {
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), words.id);
        const Catalogue catalogue(words.language, word);
        ASSERT_TRUE(catalogue.loaded());
        const double vat = catalogue.vat();
        ASSERT_GT(vat, 0);
        int turn = 0;
        for (const Row &row : rows) {
            SCOPED_TRACE(row.code);
            const Country &c = kCountries[turn % 3];
            const bool cards = !strcmp(kind, "cards");
            const int quantity = cards ? 1 : 1 + turn % 2;
            ++turn;
            const QString project = generate(kind, row.code);
            ASSERT_FALSE(project.isEmpty());
            ASSERT_NO_FATAL_FAILURE(start({project}));
            ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(row.code));
            Seen seen;
            order(row, c.index, quantity, seen);
            auto close = qScopeGuard([&] {
                frame()->close();
                m_app.reset();
            });
            if (HasFatalFailure())
                return;

            ASSERT_NO_FATAL_FAILURE(expectPackedAsShown(seen));

            // Every format has a price, and the wizard goes on with it.
            EXPECT_NE(seen.unit, QStringLiteral("-"));
            EXPECT_NE(seen.total, QStringLiteral("-"));
            EXPECT_EQ(seen.priceNextPage, 4) << seen.refusals.join('|').toStdString();
            // The figures of the shipped catalogue for the customer's country.
            auto net = [&](double x) { return c.net ? x * 100 / (100 + vat) : x; };
            const double price = catalogue.price(QLatin1String(row.article), QLatin1String(row.priceKey));
            ASSERT_GT(price, 0) << "the catalogue prices " << row.priceKey;
            const double unit = std::round(net(price) * 100) / 100;
            const double shipping = net(catalogue.shipping(QLatin1String(row.article), c.abroad));
            double options = 0, frames = 0;
            const double voucher = row.voucherCents / 100.0;
            // A framed canvas: the frame article its entry names, one frame for each canvas.
            const QString frameArticle =
                QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(seen.optionName).captured(1);
            const bool framed = !strcmp(kind, "poster") && !frameArticle.isEmpty();
            if (framed) {
                const double each = catalogue.price(frameArticle, QStringLiteral("%1#%2").arg(QLatin1String(row.code),
                    catalogue.value(frameArticle, "id")));
                ASSERT_GT(each, 0) << frameArticle.toStdString();
                EXPECT_NEAR(amount(seen.optionPrice), each, 0.005) << "the frame dialog's price";
                // Each frame at its price to the cent, as the line shows it.
                frames = quantity * (std::round(net(each) * 100) / 100);
                // On the price page on its own line, named, with the price of the frames ordered.
                EXPECT_TRUE(seen.frame.startsWith(frameArticle)) << seen.frame.toStdString();
                EXPECT_NEAR(amount(seen.frame.section(QStringLiteral(": "), -1)), frames, 0.005) << seen.frame.toStdString();
            } else {
                EXPECT_EQ(seen.frame, QString()) << "no frame, no frame line";
            }
            if (cards && row.option >= 0) {
                const double each = catalogue.price(seen.optionName, QStringLiteral("%1#%2").arg(QLatin1String(row.code),
                    catalogue.value(seen.optionName, "id")));
                ASSERT_GT(each, 0) << seen.optionName.toStdString();
                options = net(each * seen.optionCount.toInt());
                EXPECT_NEAR(amount(seen.optionPrice), each * seen.optionCount.toInt(), 0.005) << "the dialog's price";
                EXPECT_NEAR(amount(seen.options), options, 0.005) << "the envelopes on the price page";
            }
            EXPECT_NEAR(amount(seen.unit), unit, 0.001) << seen.unit.toStdString();
            EXPECT_NEAR(amount(seen.shipping), shipping, 0.005) << seen.shipping.toStdString();
            // The voucher taken off; none is no amount, and no minus before a zero.
            if (row.voucherCents > 0) {
                EXPECT_TRUE(seen.voucher.startsWith(QLatin1Char('-'))) << seen.voucher.toStdString();
                EXPECT_NEAR(amount(seen.voucher.mid(1)), voucher, 0.001) << seen.voucher.toStdString();
            } else {
                EXPECT_FALSE(seen.voucher.startsWith(QLatin1Char('-'))) << seen.voucher.toStdString();
                EXPECT_EQ(amount(seen.voucher), 0) << seen.voucher.toStdString();
            }
            const double total = unit * quantity + shipping + options + frames - voucher;
            EXPECT_NEAR(amount(seen.total), total, 0.011) << seen.total.toStdString();
            if (*row.shown) {
                EXPECT_TRUE(seen.product.contains(QString::fromUtf8(row.shown))) << seen.product.toStdString();
            }
            // Cards and calendars are named as the language's catalogue names them.
            const QString name = catalogue.value(QLatin1String(row.article), "name");
            if (cards) {
                EXPECT_EQ(seen.product.section(QLatin1Char('\n'), 0, 0),
                          QStringLiteral("%1 (%2 %3)").arg(name, QLatin1String(row.pages), QString::fromUtf8(words.pieces)));
            }
            if (!strcmp(kind, "calendar")) {
                EXPECT_EQ(seen.product, name);
            }
            if (cards && row.option >= 0) {
                EXPECT_EQ(seen.product.section(QLatin1Char('\n'), 1),
                          QStringLiteral("%1 (%2 %3)").arg(seen.optionName, seen.optionCount, QString::fromUtf8(words.pieces)));
            }

            // Net prices are called net on the price page.
            EXPECT_EQ(seen.netNote, c.net ? doc().m_pTexts->Text(TextKey::Bestellen3Net) : QString());
            // The summary names the envelopes or the frames with their price.
            if (cards && row.option >= 0) {
                EXPECT_EQ(seen.summaryOption, QStringLiteral("%1 (%2 %3): %4")
                                                  .arg(seen.optionName, seen.optionCount, QString::fromUtf8(words.pieces), seen.options));
            } else if (framed) {
                EXPECT_EQ(seen.summaryOption, QStringLiteral("%1 (%2 %3): %4")
                                                  .arg(frameArticle)
                                                  .arg(quantity)
                                                  .arg(QString::fromUtf8(words.pieces), seen.frame.section(QStringLiteral(": "), -1)));
            } else {
                EXPECT_EQ(seen.summaryOption, QString()) << "nothing beside the product, no line";
            }

            // The country chosen is the order's; a private customer is never shown a VAT id.
            EXPECT_EQ(seen.summaryCountry, seen.countryShown);
            EXPECT_FALSE(seen.vatRowShown);

            // The confirmation says what the price page said.
            const QStringList said = seen.confirmation.split(QLatin1Char('\n'));
            auto lineOf = [&](const char *start) {
                for (const QString &l : said)
                    if (l.startsWith(QString::fromUtf8(start)))
                        return l;
                return QString();
            };
            EXPECT_TRUE(said.contains(seen.countryShown)) << seen.confirmation.toStdString();
            EXPECT_EQ(lineOf(words.product), QLatin1String(words.product) + seen.product.section(QLatin1Char('\n'), 0, 0));
            EXPECT_EQ(lineOf(words.quantity), QStringLiteral("%1%2   %3%4").arg(QLatin1String(words.quantity)).arg(quantity)
                                                  .arg(QLatin1String(words.unit), seen.unit));
            EXPECT_EQ(lineOf(words.total), QLatin1String(words.total) + seen.total);
            // The goods are the products with their envelopes or frames.
            EXPECT_NEAR(amount(lineOf(words.goods).mid(int(strlen(words.goods)))), unit * quantity + options + frames, 0.011)
                << lineOf(words.goods).toStdString();
            EXPECT_TRUE(lineOf(words.vat).startsWith(QLatin1String(words.vat) + (c.net ? QStringLiteral("0 %: 0")
                                                                                     : QString::number(vat) + QStringLiteral(" %: "))))
                << lineOf(words.vat).toStdString();
            // The VAT the total holds, frames included.
            EXPECT_NEAR(amount(lineOf(words.vat).section(QStringLiteral(": "), -1)), c.net ? 0 : total * vat / (100 + vat), 0.011)
                << lineOf(words.vat).toStdString();
            EXPECT_EQ(lineOf(words.voucher), QString::fromUtf8(words.voucher) + seen.voucher);
            // The envelopes or frames on a line of their own, as the summary wrote them.
            if (framed || (cards && row.option >= 0)) {
                EXPECT_TRUE(said.contains(seen.summaryOption)) << seen.confirmation.toStdString();
            }
            EXPECT_FALSE(seen.confirmation.contains(QStringLiteral("-0,00")) || seen.confirmation.contains(QStringLiteral("-0.00")))
                << seen.confirmation.toStdString();

            // The packed order carries what the user chose, in the shop's
            // line set: no prices, which the shop takes from its catalogue.
            std::map<std::string, QString> &l = seen.lines;
            EXPECT_EQ(l["PAG"], QLatin1String(row.pages));
            EXPECT_EQ(l["BMG"], QString::number(quantity));
            EXPECT_EQ(l["KLA"], seen.countryShown);
            EXPECT_EQ(l["KGC"], row.voucherCents > 0 ? voucherCode(row.voucherCents) : QString());
            const QStringList own = !strcmp(kind, "poster") ? QStringList{QStringLiteral("RAM")}
                                    : cards                 ? QStringList{QStringLiteral("UMS"), QStringLiteral("UMA")}
                                                            : QStringList();
            EXPECT_EQ(seen.keys, kDescriptionKeys.mid(0, kDescriptionKeys.size() - 1) + own + kDescriptionKeys.mid(kDescriptionKeys.size() - 1));
            EXPECT_FALSE(seen.archiveComment) << "the archive carries no comment";
            if (cards) {
                EXPECT_EQ(l["UMS"], row.option >= 0 ? seen.optionName : QString());
                EXPECT_EQ(l["UMA"], row.option >= 0 ? seen.optionCount : QStringLiteral("0"));
            }
            if (!strcmp(kind, "poster")) {
                EXPECT_EQ(l["RAM"], row.option >= 0 ? seen.optionName : QString());
            }
        }
    }

    const QString kSection = QStringLiteral("Bestellung");
    QString m_pictures;
    bool m_weekly = false;
};

TEST_F(OrderEveryFormat, Books)
{
    // Four photos make every book of its smallest size; the ring-bound books
    // are of single leaves: "CC" of 36, "CCG" of 14 (priced by the catalogue's
    // row of their 24 printed sides). One customer brings a voucher of 10.00.
    const std::vector<Row> rows = {
        {"FBA4H", "24", "(24 Seiten)", "FBA4H", "24"}, {"FBA4Q", "24", "(24 Seiten)", "FBA4Q", "24"},
        {"FBA5H", "24", "(24 Seiten)", "FBA5H", "24"}, {"FB30", "24", "(24 Seiten)", "FB30", "24", -1, 0, 1000},
        {"FB20", "24", "(24 Seiten)", "FB20", "24"},   {"Sb", "24", "(24 Seiten)", "Sb", "24"},
        {"CC", "36", "(36 Seiten)", "CC", "36"},       {"CCG", "14", "(14 Seiten)", "CCG", "24"},
        {"Cb", "24", "(24 Seiten)", "Cb", "24"},       {"FG", "24", "(24 Seiten)", "FG", "24"},
        {"Hp", "24", "(24 Seiten)", "Hp", "24"},       {"HL", "24", "(24 Seiten)", "HL", "24"},
        {"BF30", "24", "(24 Seiten)", "BF30", "24"},   {"PK15", "24", "(24 Seiten)", "PK15", "24"},
        {"BF20", "24", "(24 Seiten)", "BF20", "24"},
    };
    orderEach("book", "buch", kGerman, rows);
}

TEST_F(OrderEveryFormat, CardsAndTheirEnvelopes)
{
    // Four photos make ten cards of each format. The envelope dialog's entries
    // in their order: "Elegant (Umschlag Creme)", "Festlich (Umschlag Rot)",
    // "Schlicht (Umschlag Natur)"; each is ordered, once with a count typed in.
    // The formats that come with envelopes ask for none.
    const std::vector<Row> rows = {
        {"KKA6H", "10", "(10 Stück)", "KKA6H", "10", 0},
        {"KKA6Q", "10", "(10 Stück)", "KKA6Q", "10", 1, 15},
        {"KKQ", "10", "(10 Stück)", "KKQ", "10", 2},
        {"PKA6", "10", "(10 Stück)", "PKA6", "10", 1},
        {"EKDL", "10", "(10 Stück)", "EKDL", "10", 2},
        {"K15", "10", "(10 Stück)", "K15", "10"},
        {"K16", "10", "(10 Stück)", "K16", "10"},
        {"K17", "10", "(10 Stück)", "K17", "10"},
        {"K18", "10", "(10 Stück)", "K18", "10"},
    };
    orderEach("cards", "karte", kGerman, rows);
}

TEST_F(OrderEveryFormat, PostersInEnglish)
{
    // The canvas prints' frame dialog lists "Black (Frame black)", "Oak (Frame
    // oak)", "Silver (Frame silver)" and "without frame". A framed canvas is
    // ordered at home, abroad (two, with a voucher of 5.00) and without VAT;
    // the last is ordered without a frame.
    const std::vector<Row> rows = {
        {"PO2030", "PO2030", "(20 cm x 30 cm)", "9", "PO2030"},
        {"PO3045", "PO3045", "(30 cm x 45 cm)", "9", "PO3045"},
        {"PO4060", "PO4060", "(40 cm x 60 cm)", "9", "PO4060"},
        {"PO5075", "PO5075", "(50 cm x 75 cm)", "9", "PO5075"},
        {"PO6090", "PO6090", "(60 cm x 90 cm)", "9", "PO6090"},
        {"PO70100", "PO70100", "(70 cm x 100 cm)", "9", "PO70100"},
        {"LW3040", "LW3040", "(30 cm x 40 cm)", "22", "LW3040", 1},
        {"LW4060", "LW4060", "(40 cm x 60 cm)", "22", "LW4060", 0, 0, 500},
        {"LW6090", "LW6090", "(60 cm x 90 cm)", "22", "LW6090", 2},
        {"SBP3045", "SBP3045", "(30 cm x 45 cm)", "87", "SBP3045"},
        {"SBP5075", "SBP5075", "(50 cm x 75 cm)", "87", "SBP5075"},
        {"GP90140", "GP90140", "(90 cm x 140 cm)", "1035", "GP90140"},
        {"GP110170", "GP110170", "(110 cm x 170 cm)", "1035", "GP110170"},
        {"LW6090", "LW6090", "(60 cm x 90 cm)", "22", "LW6090", 3},
    };
    orderEach("poster", "poster", kEnglish, rows);
}

// Two canvases framed in oak ordered without VAT, in German and in English:
// the price page's frame line shows one frame's price and the count, and they
// multiply to the frames' price it shows, which the total charges; the
// summary and the confirmation write the frames on one line alike.
TEST_F(OrderEveryFormat, FramesWithoutVatShowFiguresThatMultiply)
{
    // The frame dialog's entries in the language's order: "Eiche (Rahmen
    // Eiche)" first, "Oak (Frame oak)" second; 44.95 a frame, 37.7731 net.
    const struct {
        const TemplateWords *words;
        int oak;
    } languages[] = {{&kGerman, 0}, {&kEnglish, 1}};
    for (const auto &[words, oak] : languages) {
        SCOPED_TRACE(words->language);
        const Row row{"LW6090", "LW6090", "(60 cm x 90 cm)", "22", "LW6090", oak};
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), words->id);
        ASSERT_NO_FATAL_FAILURE(openGenerated("poster", row.code));
        auto close = qScopeGuard([&] { closeProgram(); });
        Seen seen;
        ASSERT_NO_FATAL_FAILURE(order(row, kCountries[2].index, 2, seen));
        // "Rahmen Eiche (2 x 37,77 EUR): 75,54 EUR"
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("^(.+) \\(2 x ([0-9.,]+ \\S+)\\): ([0-9.,]+ \\S+)$")).match(seen.frame);
        ASSERT_TRUE(line.hasMatch()) << seen.frame.toStdString();
        EXPECT_TRUE(line.captured(1).endsWith(QLatin1String(kGerman.id == words->id ? "Eiche" : "oak")))
            << seen.frame.toStdString();
        const double each = amount(line.captured(2)), frames = amount(line.captured(3));
        EXPECT_NEAR(2 * each, frames, 0.0001) << seen.frame.toStdString();
        // What the total charges for them: the total less the canvases and the
        // shipping (whose net price the line shows to the cent).
        const double charged = amount(seen.total) - 2 * amount(seen.unit) - amount(seen.shipping);
        EXPECT_NEAR(charged, frames, 0.006) << seen.total.toStdString();
        EXPECT_EQ(seen.summaryOption, QStringLiteral("%1 (2 %2): %3")
                                          .arg(line.captured(1), QString::fromUtf8(words->pieces), line.captured(3)));
        EXPECT_TRUE(seen.confirmation.split(QLatin1Char('\n')).contains(seen.summaryOption))
            << seen.confirmation.toStdString();
    }
}

// The English interface names cards, their envelopes and calendars in English:
// a card or an envelope is counted in "pcs.", a year planner is a "Year
// planner", never "Kalender Jahresplaner", with no blank after its name.
TEST_F(OrderEveryFormat, CardsAndCalendarsInEnglish)
{
    const std::vector<Row> cards = {
        {"KKA6H", "10", "(10 pcs.)", "KKA6H", "10", 0},
        {"K16", "10", "(10 pcs.)", "K16", "10"},
    };
    orderEach("cards", "karte", kEnglish, cards);
    const std::vector<Row> calendars = {
        {"KP3", "1", "", "KP3", "0"},
        {"KPH", "40", "", "KPH", "21"},
        {"K5", "13", "", "K5", "12"},
    };
    orderEach("calendar", "kalender", kEnglish, calendars);
}

// A month calendar names its twelve months and the cover.
TEST_F(OrderEveryFormat, MonthCalendars)
{
    const std::vector<Row> rows = {
        {"K5", "13", "", "K5", "12"},     {"K6", "13", "", "K6", "12"},     {"K7", "13", "", "K7", "12"},
        {"K8", "13", "", "K8", "12"},     {"K1", "13", "", "K1", "12"},     {"K2", "13", "", "K2", "12"},
        {"K9", "13", "", "K9", "12"},     {"KT1", "13", "", "KT1", "12"},   {"KT2", "13", "", "KT2", "12"},
        {"KT3", "13", "", "KT3", "12"},   {"KXF1", "13", "", "KXF1", "12"}, {"KXF2", "13", "", "KXF2", "12"},
        {"KGF1", "13", "", "KGF1", "12"}, {"KGF2", "13", "", "KGF2", "12"}, {"KXL1", "13", "", "KXL1", "12"},
        {"KXL2", "13", "", "KXL2", "12"},
    };
    orderEach("calendar", "kalender", kGerman, rows);
}

// The family planner names its fixed 40 pages; a week calendar starts in the
// first week of 2026, which has 53; a year planner is one sheet. The
// catalogue's articles past its twentieth are priced as the first are.
TEST_F(OrderEveryFormat, WeekCalendarsAndPlanners)
{
    const std::vector<Row> rows = {
        {"KPH", "40", "", "KPH", "21"}, {"KW1", "54", "", "KW1", "53"}, {"KW2", "54", "", "KW2", "53"},
        {"KW3", "54", "", "KW3", "53"}, {"KW4", "54", "", "KW4", "53"}, {"KT4", "54", "", "KT4", "53"},
        {"KT5", "54", "", "KT5", "53"}, {"KT6", "54", "", "KT6", "53"}, {"KP1", "1", "", "KP1", "0"},
        {"KP2", "1", "", "KP2", "0"},   {"KP3", "1", "", "KP3", "0"},   {"KP4", "1", "", "KP4", "0"},
        {"KP5", "1", "", "KP5", "0"},   {"KP6", "1", "", "KP6", "0"},
    };
    orderEach("calendar", "kalender", kGerman, rows);
}

// A scrapbook poster as its user makes it: "Scrapbook-Poster" in its first
// size chosen in the poster start's dialog, the designs pane brought up with
// "H", a design dragged from it onto the page and a photo from the picture
// list into each of the design's frames, then Ctrl+W and the order packed.
// The print shop gets the poster the page shows, its design's paper with it,
// for each shipped design.
TEST_F(OrderEveryFormat, AScrapbookPosterIsOrderedWithTheDesignItShows)
{
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), kGerman.id);
    const Row row = {"SBP3045", "SBP3045", "(30 cm x 45 cm)", "87", "SBP3045"};
    for (const char *design : {"Sammelalbum", "Rahmen"}) {
        SCOPED_TRACE(design);
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
        bool chosen = false;
        {
            ModalDriver driver;
            driver.then("CDlgFormatPoster", [&](QWidget *w) {
                auto *dialog = static_cast<CDlgFormatPoster *>(w);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
                QComboBox *kinds = dialog->KindCombo();
                const int place = kinds->findText(QStringLiteral("Scrapbook-Poster"));
                ASSERT_GT(place, 0);
                chooseIn(dialog, kinds, place);
                QListWidget *list = dialog->FormatList();
                ASSERT_GT(list->count(), 0);
                clickIn(dialog, list->viewport(), list->visualItemRect(list->item(0)).center());
                for (QPushButton *b : dialog->findChildren<QPushButton *>())
                    if (b->isVisible() && b->text() == doc().m_pTexts->Text(TextKey::ButtonNext)) {
                        clickIn(dialog, b);
                        chosen = true;
                    }
            });
            ASSERT_NO_FATAL_FAILURE(start("/poster"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 20000)) << driver.seen.join(',').toStdString();
        }
        auto close = qScopeGuard([&] {
            frame()->close();
            m_app.reset();
        });
        QTest::qWait(100);
        ASSERT_TRUE(doc().m_bScrapbook);
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(row.code));

        // "H", on the pane shown, brings up the designs.
        CDlgHGB *pane = nullptr;
        ASSERT_NO_FATAL_FAILURE(openDesigns(pane));
        QListWidget *designs = pane->List();
        QListWidgetItem *entry = nullptr;
        for (int i = 0; i < designs->count(); ++i)
            if (designs->item(i)->text() == QLatin1String(design))
                entry = designs->item(i);
        ASSERT_TRUE(entry) << "the design is not offered";
        designs->scrollToItem(entry);
        click(designs->viewport(), designs->visualItemRect(entry).center());
        ASSERT_TRUE(entry->isSelected());
        pane->ArmDrag(designs->row(entry)); // what the list's drag start does before the drag runs
        ASSERT_TRUE(qbtest::dropEntry(window(), pointOver(m_view, m_view->rect().center()), CDlgHGB::kDesignMimeType,
                                      designs->row(entry)));
        QTest::qWait(50);
        ASSERT_FALSE(page().m_strBackgroundLeft.isEmpty()) << "the design shows";

        // A photo of the picture list into each frame, as the list's drag delivers it.
        doc().m_strPictureFolder = m_pictures;
        doc().m_folderPictures = QDir(m_pictures).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        std::vector<QPoint> frames;
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_bPlaceholder) {
                const PageRect r = o->GetBoundsRect();
                frames.push_back(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            }
        ASSERT_FALSE(frames.empty()) << "the design brings its frames";
        for (size_t k = 0; k < frames.size(); ++k) {
            const int photo = int(k % size_t(doc().m_folderPictures.size()));
            doc().m_bDragPicture = true;
            doc().m_nDragPicture = photo;
            ASSERT_TRUE(qbtest::dropEntry(window(), pointOver(m_view, m_view->Mapping().ToDeviceF(QPointF(frames[k])).toPoint()),
                                          CPicListForm::kPictureMimeType, photo));
            QTest::qWait(30);
        }
        for (const CPictureObj *o : page().Objects())
            EXPECT_FALSE(!o->m_bText && o->m_bPlaceholder) << "a frame left empty";

        Seen seen;
        ASSERT_NO_FATAL_FAILURE(order(row, kCountries[0].index, 1, seen));
        EXPECT_EQ(seen.lines["PAG"], QLatin1String(row.pages));
        ASSERT_NO_FATAL_FAILURE(expectPackedAsShown(seen));
    }
}

// A book, a calendar and cards made earlier, each given another design by its
// user: "H" brings up the designs, one is dragged onto the page shown, and the
// product is ordered with Ctrl+W. The packed project names the papers each
// page shows, the new design's among them.
TEST_F(OrderEveryFormat, ADesignDraggedOntoAPageIsOrderedAsThePageShowsIt)
{
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), kGerman.id);
    const struct {
        const char *kind;
        Row row;
    } rows[] = {
        {"book", {"FBA4H", "24", "(24 Seiten)", "FBA4H", "24"}},
        {"calendar", {"K5", "13", "", "K5", "12"}},
        {"cards", {"KKA6H", "10", "(10 Stück)", "KKA6H", "10", 0}},
    };
    for (const auto &[kind, row] : rows) {
        SCOPED_TRACE(row.code);
        const QString project = generate(kind, row.code);
        ASSERT_FALSE(project.isEmpty());
        ASSERT_NO_FATAL_FAILURE(start({project}));
        auto close = qScopeGuard([&] {
            frame()->close();
            m_app.reset();
        });
        CDlgHGB *pane = nullptr;
        ASSERT_NO_FATAL_FAILURE(openDesigns(pane));
        // The first design offered that the page does not show yet.
        QListWidget *designs = pane->List();
        const QString before = page().m_strBackgroundLeft + page().m_strBackgroundRight;
        bool changed = false;
        for (int i = 0; i < designs->count() && !changed; ++i) {
            if (designs->item(i)->data(Qt::UserRole).toInt() == page().m_nDesign)
                continue;
            designs->scrollToItem(designs->item(i));
            click(designs->viewport(), designs->visualItemRect(designs->item(i)).center());
            pane->ArmDrag(i); // what the list's drag start does before the drag runs
            ASSERT_TRUE(qbtest::dropEntry(window(), pointOver(m_view, m_view->rect().center()), CDlgHGB::kDesignMimeType, i));
            QTest::qWait(50);
            changed = page().m_strBackgroundLeft + page().m_strBackgroundRight != before &&
                      !page().m_strBackgroundLeft.contains(QLatin1String("keine"));
        }
        ASSERT_TRUE(changed) << "no design of another paper taken";
        Seen seen;
        ASSERT_NO_FATAL_FAILURE(order(row, kCountries[0].index, 1, seen));
        ASSERT_NO_FATAL_FAILURE(expectPackedAsShown(seen));
    }
}

// Photo prints have no catalogue and so no country to offer: Ctrl+W takes
// them to no address page but asks whether to use the shop's cart; declined,
// nothing changes the country an earlier order stored, which the next order
// of a book shows and prices by.
TEST_F(OrderEveryFormat, PhotoPrintsKeepTheStoredCountry)
{
    qb::Profile::writeInt(kSection, QStringLiteral("Land"), 2); // Schweiz, from an earlier order
    ASSERT_NO_FATAL_FAILURE(start("/fotos"));
    auto record = std::make_shared<QList<qb::MsgRequest>>();
    qb::setMessageHandler([record](const qb::MsgRequest &r) {
        *record << r;
        return r.buttons == qb::MsgButtons::YesNo ? qb::MsgResult::No : qb::MsgResult::Ok;
    });
    {
        // One driver at a time answers the windows: this one goes before the next order.
        ModalDriver driver;
        m_view->setFocus();
        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !record->isEmpty(); }, 30000)) << driver.seen.join(',').toStdString();
        QTest::qWait(100);
        EXPECT_EQ(driver.seen, QStringList()) << "no order wizard";
    }
    ASSERT_EQ(record->size(), 1);
    EXPECT_EQ(record->front().buttons, qb::MsgButtons::YesNo);
    EXPECT_NE(record->front().text.indexOf(text(TextKey::OrderPhotoPrints).remove(QLatin1Char('&'))), -1)
        << record->front().text.toStdString();
    EXPECT_EQ(qb::Profile::getInt(kSection, QStringLiteral("Land"), -9), 2);
    frame()->close();
    m_app.reset();

    // The next order, of a book: the stored country stands in the list.
    const QString project = generate("book", "FBA4H");
    ASSERT_FALSE(project.isEmpty());
    ASSERT_NO_FATAL_FAILURE(start({project}));
    QString shownCountry;
    ModalDriver again;
    const auto showCountry = [&](CBestellen &sheet) {
        shownCountry = sheet.GetActivePage()->findChild<QComboBox *>(QStringLiteral("1015"))->currentText();
    };
    ASSERT_TRUE(inTheOrderWizard(again, showCountry, 60000));
    EXPECT_EQ(shownCountry, QStringLiteral("Schweiz"));
}

} // namespace

// An English customer at home is priced from the German catalogue, which the
// payment page loads for the country; the next order in the same session
// offers the frame, names the product and prices it as the first did.
TEST_F(OrderEveryFormat, ASecondOrderInTheSameSessionIsOfferedAndPricedAsTheFirst)
{
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), kEnglish.id);
    const Row row = {"LW3040", "LW3040", "(30 cm x 40 cm)", "22", "LW3040", 1};
    ASSERT_NO_FATAL_FAILURE(openGenerated("poster", row.code));
    auto close = qScopeGuard([&] { closeProgram(); });
    Seen first, second;
    ASSERT_NO_FATAL_FAILURE(order(row, kCountries[0].index, 1, first));
    ASSERT_NO_FATAL_FAILURE(order(row, kCountries[0].index, 1, second));
    EXPECT_TRUE(first.optionName.contains(QStringLiteral("Frame"))) << first.optionName.toStdString();
    EXPECT_GT(amount(first.optionPrice), 0) << first.optionPrice.toStdString();
    for (auto [was, is] : {std::pair{&first.optionName, &second.optionName}, {&first.optionPrice, &second.optionPrice},
                           {&first.product, &second.product}, {&first.frame, &second.frame},
                           {&first.total, &second.total}})
        EXPECT_EQ(*is, *was);
    EXPECT_EQ(second.lines["RAM"], first.lines["RAM"]);
}
