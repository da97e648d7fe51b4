#include "order/Cart.h"

#include "document/DrelmoDoc.h"
#include "document/OptionArticle.h"
#include "document/PageUnits.h"
#include "order/OrderPacking.h"
#include "order/OrderWizard.h"
#include "order/ShopRequest.h"
#include "pages/BookPages.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kCartIdValue = QStringLiteral("cartID");
constexpr int kCartIdLength = 32;
constexpr int kReadSize = 2999;
constexpr int kReplaceReadSize = 1023;

CartUi &uiSlot()
{
    static CartUi ui;
    return ui;
}

// atoi: leading blanks, a sign, then digits up to the first other character.
int leadingInt(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i].unicode() - u'0');
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF; // the item numbers are small; a flood of digits must not overflow
    }
    return int(negative ? -v : v);
}

QString versionValue(const CDrelmoDoc &doc) { return CURLEncode().Encode(Shop::VersionText(doc)); }

bool fits(const QString &path) { return path.size() <= Shop::kMaxPathLength; }

// Takes the new item out of the cart again (the user cancelled the replace
// question, or packing failed); the shop's answer replaces the item text.
void withdrawItem(CDrelmoDoc &doc)
{
    const QString path = QStringLiteral("/Drelmo/shopping_cart.php?method=deleteItem&clp_number=%1&version=%2")
                             .arg(CURLEncode().Encode(doc.m_strCartReply), versionValue(doc));
    const Shop::Result r = Shop::Request(doc, path, kReadSize);
    if (r.outcome == Shop::Outcome::Reply)
        doc.m_strCartReply = r.text.trimmed();
}

// The envelopes offered with greeting cards, as a second item. Returns the
// result of the whole addition.
bool addEnvelopes(CDrelmoDoc &doc, const QString &id)
{
    const CartUi &ui = CurrentCartUi();
    if (!ui.chooseFrame)
        return true;
    if (qb::messageBox(QStringLiteral("Möchten Sie gleich Umschläge zu Ihren Karten mitbestellen?"), QString(),
                       qb::MsgButtons::YesNo, qb::MsgIcon::Question) != qb::MsgResult::Yes)
        return true;
    CartFrameChoice choice;
    if (!ui.chooseFrame(doc, choice))
        return false;
    const CURLEncode enc;
    const QString path = QStringLiteral("/Drelmo/shopping_cart.php?method=addItem&s_id=%1&pt_id=%2&p_shortname=%3"
                                        "&amount=%4&change_amount=1&version=%5")
                             .arg(enc.Encode(id))
                             .arg(choice.article - 1)
                             .arg(enc.Encode(CartDetail::EnvelopeShortName(choice.entry)))
                             .arg(choice.count)
                             .arg(versionValue(doc));
    if (!fits(path))
        return true; // the cards are in the cart; the envelopes could not be asked for
    const Shop::Result r = Shop::Request(doc, path, kReadSize);
    if (r.outcome == Shop::Outcome::NotSent || r.outcome == Shop::Outcome::SendFailed)
        return true;
    if (r.outcome == Shop::Outcome::NoReply)
        return false;
    const QString reply = r.text.trimmed();
    // Only an item number may name a file in the order folder; anything else is
    // the shop's error text.
    if (reply.size() > 12 || !CartDetail::IsItemNumber(reply)) {
        qb::messageBox(reply);
        return true;
    }
    const QString folder = OrderPacking::OrderFolder(doc);
    QDir().mkpath(folder);
    QFile marker(folder + QLatin1Char('/') + reply + QStringLiteral(".dqb_"));
    return marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

} // namespace

void SetCartUi(const CartUi &ui) { uiSlot() = ui; }
const CartUi &CurrentCartUi() { return uiSlot(); }

QString GetCartID() { return qb::Profile::getMakerValue(kCartIdValue).left(kCartIdLength); }

bool DeleteCart() { return qb::Profile::writeMakerValue(kCartIdValue, QString()); }

QString NewCartID()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The id names the customer's cart to the shop: it must not be guessable
    // from the time it was made.
    QRandomGenerator *random = QRandomGenerator::system();
    QString id;
    id.reserve(kCartIdLength);
    for (int i = 0; i < kCartIdLength; ++i)
        id += QLatin1Char(kAlphabet[random->bounded(62)]);
    return id;
}

bool StartCart(CDrelmoDoc &doc, CartStop *stop)
{
    if (stop)
        *stop = CartStop::None;
    if (!GetCartID().isEmpty())
        return true;
    const QString id = NewCartID();
    // An id the settings did not keep would name a cart that nothing finds again.
    if (!qb::Profile::writeMakerValue(kCartIdValue, id) || GetCartID() != id)
        return false;
    const CURLEncode enc;
    const QString path = QStringLiteral("/Drelmo/shopping_cart.php?method=startCart&s_id=%1&iso=%2&version=%3")
                             .arg(enc.Encode(id), enc.Encode(Shop::IsoText(doc)), versionValue(doc));
    if (!fits(path)) {
        DeleteCart();
        return false;
    }
    const Shop::Result r = Shop::Request(doc, path, kReadSize, Shop::StartCartTexts(doc));
    switch (r.outcome) {
    case Shop::Outcome::NotSent:
        return true;
    case Shop::Outcome::SendFailed:
        DeleteCart();
        if (stop)
            *stop = r.wayOnTaken ? CartStop::OrderOffline : CartStop::Unreachable;
        return false;
    case Shop::Outcome::NoReply:
        return false;
    case Shop::Outcome::Reply:
        return r.text.left(64).size() != 1;
    }
    return false;
}

bool AddCartItem(CDrelmoDoc &doc, CartStop *stop)
{
    if (stop)
        *stop = CartStop::None;
    const CartUi &ui = CurrentCartUi();
    const QString id = GetCartID();
    const FormatRecord *format = doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats ? &doc.m_formats[doc.m_nFormat] : nullptr;
    if (!format)
        return false;

    QString frameText;
    if (doc.m_nProductType == ProductPoster && format->m_nIdNr == 22 && ui.chooseFrame) {
        CartFrameChoice frame;
        if (!ui.chooseFrame(doc, frame))
            return false;
        frameText = frame.entry;
    }
    const CartDetail::ItemValues values = CartDetail::ItemValuesFor(doc, frameText);

    if (!ui.checkPreview || ui.checkPreview(doc) != kCartOk)
        return false;
    const QString name = ui.askName ? ui.askName(doc, format->m_strName) : format->m_strName;

    const CURLEncode enc;
    const QString path = QStringLiteral("/Drelmo/shopping_cart.php?method=addItem&s_id=%1&pt_id=%2&p_shortname=%3"
                                        "&amount=%4&name=%5&%6&version=%7")
                             .arg(enc.Encode(id))
                             .arg(format->m_nIdNr)
                             .arg(enc.Encode(values.shortName), enc.Encode(values.amount), enc.Encode(name),
                                  values.extra, versionValue(doc));
    if (!fits(path)) {
        qb::messageBox(QStringLiteral("Der Name des Produkts ist zu lang. Bitte wählen Sie einen kürzeren Namen."),
                       QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return false;
    }
    const Shop::FailureTexts failure = Shop::AddItemTexts(doc);
    const Shop::Result r = Shop::Request(doc, path, kReadSize, failure);
    switch (r.outcome) {
    case Shop::Outcome::NotSent:
    case Shop::Outcome::SendFailed: {
        // Nothing reached the shop, so nothing is in the cart: never report it added.
        const bool wayOn = r.outcome == Shop::Outcome::NotSent ? Shop::TellOffline(failure) : r.wayOnTaken;
        if (stop)
            *stop = wayOn ? CartStop::OrderOffline : CartStop::Unreachable;
        return false;
    }
    case Shop::Outcome::NoReply:
        return false;
    case Shop::Outcome::Reply:
        break;
    }

    const QString reply = r.text.trimmed();
    const int earlier1 = doc.m_nCartNumber1, earlier2 = doc.m_nCartNumber2;
    QString replaced; // the earlier item's number, when the new one takes its place
    doc.m_strCartReply = reply.left(12);
    if (doc.m_strCartReply.isEmpty())
        return false;

    if (doc.m_nCartNumber1 == 0 || doc.m_nCartNumber2 == 0) {
        CartDetail::ParseItemNumber(doc.m_strCartReply, doc.m_nCartNumber1, doc.m_nCartNumber2);
        if (doc.m_nCartNumber1 == 0 && doc.m_nCartNumber2 == 0) {
            qb::messageBox(doc.m_strCartReply); // the shop's error text
            return false;
        }
        doc.SetModifiedFlag(true);
    } else if (!doc.m_bNewCart) {
        const int answer = ui.askReplace ? ui.askReplace(doc) : kCartCancel;
        if (answer == kCartOk) {
            replaced = CartDetail::ClpNumber(doc.m_nCartNumber1, doc.m_nCartNumber2);
            CartDetail::ParseItemNumber(doc.m_strCartReply, doc.m_nCartNumber1, doc.m_nCartNumber2);
            doc.SetModifiedFlag(true);
        } else if (answer == kCartInsert) {
            CartDetail::ParseItemNumber(doc.m_strCartReply, doc.m_nCartNumber1, doc.m_nCartNumber2);
            doc.SetModifiedFlag(true);
        } else {
            withdrawItem(doc);
            return false;
        }
    }

    if (!OrderPacking::PackOrder(doc, doc.m_strCartReply, name)) {
        withdrawItem(doc);
        // The cart keeps what it had: the earlier item stays in it (and its
        // packed folder stays whole), and the project names it again.
        doc.m_nCartNumber1 = earlier1;
        doc.m_nCartNumber2 = earlier2;
        return false;
    }
    // The earlier item leaves the cart only now that its replacement is
    // packed: taken out before, a failed packing left the cart without both.
    if (!replaced.isEmpty()) {
        const QString del = QStringLiteral("/Drelmo/shopping_cart.php?method=deleteItem&s_id=%1&clp_number=%2&version=%3")
                                .arg(enc.Encode(id), enc.Encode(replaced), versionValue(doc));
        Shop::Request(doc, del, kReplaceReadSize); // only logged
    }

    if (doc.m_nProductType == ProductCards) {
        static const QStringList kNoEnvelopes{QStringLiteral("K15"), QStringLiteral("K16"), QStringLiteral("K17"),
                                              QStringLiteral("K18")};
        if (!kNoEnvelopes.contains(format->m_strCode))
            return addEnvelopes(doc, id);
    }
    return true;
}

bool OnAddToCart(CDrelmoDoc &doc)
{
    // The offline order chosen where the shop could not be reached takes the
    // product in the cart's place.
    const auto stopped = [&doc](CartStop stop) {
        if (stop != CartStop::OrderOffline)
            return false;
        StartOrderWizard(doc);
        return true;
    };
    doc.m_bNewCart = GetCartID().isEmpty();
    CartStop stop = CartStop::None;
    if (!StartCart(doc, &stop)) {
        // A fresh cart helps when the shop refused the old one; when the shop
        // could not be reached, a second try would only say so a second time.
        if (stop != CartStop::None)
            return stopped(stop);
        DeleteCart();
        if (!StartCart(doc, &stop))
            return stopped(stop);
    }
    if (!AddCartItem(doc, &stop))
        return stopped(stop);
    const CartUi &ui = CurrentCartUi();
    int choice = 0;
    if (ui.askOpenCart && ui.askOpenCart(doc, choice) == kCartOk && choice == 1 && ui.openCart)
        ui.openCart(doc);
    return true;
}

namespace CartDetail {

ItemValues ItemValuesFor(const CDrelmoDoc &doc, const QString &frameText)
{
    const FormatRecord &f = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    const int pages = doc.m_nPageCount;
    ItemValues v;
    switch (doc.m_nProductType) {
    case ProductBook:
        v.shortName = QString::number(qb::bookShownPages(f.m_strCode, pages));
        v.amount = QStringLiteral("1");
        v.extra = QStringLiteral("change_amount=1");
        break;
    case ProductCalendar:
        v.shortName = f.m_strCode == u"KPH" ? QStringLiteral("40") : QString::number(pages + 1);
        v.amount = QStringLiteral("1");
        v.extra = QStringLiteral("change_amount=1");
        break;
    case ProductPoster:
        v.shortName = frameText.isEmpty() ? f.m_strCode : f.m_strCode + QLatin1Char(' ') + frameText;
        v.amount = QStringLiteral("1");
        v.extra = QStringLiteral("change_amount=1");
        break;
    case ProductCards:
        v.shortName = CardSize(f);
        v.amount = QString::number(f.m_bDoublePage ? pages / 2 : pages);
        v.extra = QStringLiteral("change_amount=0");
        break;
    default:
        break; // photo prints: the shop takes the prints from the order itself
    }
    return v;
}

QString CardSize(const FormatRecord &format)
{
    // The page of a folded card is the unfolded sheet: the finished card is
    // half of it across the fold.
    double w = format.m_nPageWidth, h = format.m_nPageHeight;
    if (format.m_nFolding == 1)
        w /= 2;
    else if (format.m_nFolding == 2)
        h /= 2;
    auto mm = [](double units) { return QString::asprintf("%.0f", qb::pageUnitsToCm(std::max(0.0, units)) * 10); };
    return mm(w) + QLatin1Char('x') + mm(h);
}

void ParseItemNumber(const QString &item, int &part1, int &part2)
{
    part1 = leadingInt(item.left(7));
    part2 = leadingInt(item.mid(7));
}

QString ClpNumber(int part1, int part2) { return QString::asprintf("%6d-%5d", part1, part2).replace(QLatin1Char(' '), QLatin1Char('0')); }

bool IsItemNumber(const QString &reply)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}-[0-9]{1,5}$"));
    return pattern.match(reply).hasMatch();
}

QString EnvelopeShortName(const QString &entry) { return qb::optionArticleName(entry); }

} // namespace CartDetail
