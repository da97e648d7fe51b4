// What the cart wizard's browser module and the wizard say to each other. The
// browser engine is a large library that costs every start of the designer a
// good part of its time when the program links it, though only the cart wizard
// shows a browser; so the browser is a module of its own, loaded when the
// wizard first shows the shop. Only Qt and standard types cross here.
#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

// The wizard's side, called on the user-interface thread.
struct ShopBrowserHooks {
    // Before the browser opens an address; called from the event loop, never
    // inside the browser's own navigation callback.
    std::function<void(const QUrl &address)> beforeNavigate;
    // A page could not be reached: no connection or an unknown host.
    std::function<void(const QUrl &address)> navigateError;
    // Whether a certificate the browser does not know may be accepted for
    // address: its chain (leaf first, DER) and the names the leaf holds.
    std::function<bool(const QUrl &address, const QList<QByteArray> &chainDer, const QStringList &leafNames)>
        certificateTrusted;
};

// The module's side: the browser widget (a child of the parent given) and how
// to open an address with the Referer the shop expects.
struct ShopBrowserParts {
    QWidget *widget = nullptr;
    std::function<void(const QUrl &address, const QByteArray &referer)> navigate;
};

// The one entry point of the module, looked up by this name.
#define QB_SHOP_BROWSER_ENTRY "qb_createShopBrowser"
using ShopBrowserEntry = bool (*)(QWidget *parent, const ShopBrowserHooks *hooks, ShopBrowserParts *parts);
