// The shop's server-side cart: the cart id kept in the settings (value
// "cartID" under the maker's key), announcing a new cart, and putting the open
// project into it as one item, packed into the order folder. User-interface
// thread only; every request blocks (see ShopRequest.h).
#pragma once
#include <QString>

#include <functional>

class CDrelmoDoc;
struct FormatRecord;

// Results of the cart's questions, numbered as the dialogs end.
enum CartDialogResult { kCartOk = 1, kCartCancel = 2, kCartInsert = 1271 };

// The frame or envelope chosen in the frame dialog.
struct CartFrameChoice {
    QString entry;   // the chosen entry's text, e.g. "Umschlag weiß (U1)"
    int count = 0;   // the chosen count
    int article = 0; // the chosen article's number
};

// What the cart asks the user. The designer installs its dialogs; tests script
// the answers. An empty chooseFrame means no frame dialog is available: posters
// then go without a frame and cards are not offered envelopes.
struct CartUi {
    std::function<int(CDrelmoDoc &)> checkPreview;                        // kCartOk goes on
    std::function<QString(CDrelmoDoc &, const QString &preset)> askName;  // the product's name
    std::function<int(CDrelmoDoc &)> askReplace;                          // kCartOk, kCartInsert, else cancel
    std::function<int(CDrelmoDoc &, int &choice)> askOpenCart;            // result; choice 1 opens the cart
    std::function<bool(CDrelmoDoc &, CartFrameChoice &)> chooseFrame;     // false: cancelled
    std::function<void(CDrelmoDoc &)> openCart;                           // the cart wizard
};

void SetCartUi(const CartUi &ui);
const CartUi &CurrentCartUi();

// The stored cart id, cut to 32 characters; empty when there is none.
QString GetCartID();
// Forgets the cart id (the delete-cart command).
bool DeleteCart();
// A new cart id: 32 characters of a-z, A-Z, 0-9 from the system's random source.
QString NewCartID();

// Why a cart step failed without an answer of the shop.
enum class CartStop {
    None,         // the shop answered, or the user cancelled
    Unreachable,  // the request could not reach the shop; the user was told so
    OrderOffline, // ... and chose the offline order the message offered instead
};

// Makes and announces a cart id when there is none. True when an id exists
// afterwards (or nothing could be sent); false when the shop did not take the
// new cart or the settings could not keep the id. `stop`, when given, tells
// a shop that could not be reached from one that refused.
bool StartCart(CDrelmoDoc &doc, CartStop *stop = nullptr);

// Puts the open project into the cart and packs its order files. True when the
// item is in the cart and packed; false when the user cancelled, the shop could
// not be reached or refused, or packing failed (the item is then withdrawn).
// `stop` as for StartCart.
bool AddCartItem(CDrelmoDoc &doc, CartStop *stop = nullptr);

// The add-to-cart command: start the cart (once more with a fresh id when the
// shop refused the first), add the item, then ask whether to open the cart.
// When the shop cannot be reached because the computer is offline, the
// message offers the offline order, which runs when chosen. True when the item
// is in the cart, or the offline order ran in its place; false when neither
// (the user has been told why, or cancelled).
bool OnAddToCart(CDrelmoDoc &doc);

namespace CartDetail {
// The request values of an item: p_shortname, amount and the extra query item.
struct ItemValues {
    QString shortName, amount, extra;
};
// Product name preset, frame choice already made for framed posters.
ItemValues ItemValuesFor(const CDrelmoDoc &doc, const QString &frameText = QString());
// The finished card's size "WxH" in whole millimetres, from the format's page
// size: a folded card's page is the unfolded sheet (A6 portrait gives "105x148").
QString CardSize(const FormatRecord &format);
// The two numbers of an item number text ("123456-00042": 123456 and 42).
void ParseItemNumber(const QString &item, int &part1, int &part2);
// The item number again: "%6d-%5d" with blanks as zeros.
QString ClpNumber(int part1, int part2);
// Whether a reply is an item number (six digits, a hyphen, up to five digits).
bool IsItemNumber(const QString &reply);
// The envelope's short name from the frame dialog's entry text.
QString EnvelopeShortName(const QString &entry);
} // namespace CartDetail
