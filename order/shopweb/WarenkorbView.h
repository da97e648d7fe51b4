// CWarenkorbView: the embedded browser that shows the shop's own pages in the
// cart wizard. It never parses those pages; it reports every address the
// browser is about to open (the navigation hook) and every page that could not
// be reached. It lets every navigation go ahead.
//
// The browser itself comes from a module loaded when the first view is made
// (ShopBrowser.h says why); where the module cannot be loaded the view says
// so in its place and opens nothing.
//
// The shop's certificate is checked by the browser against the system's
// authorities. When the shop configuration names its own authority file
// (CaFile), a certificate the browser does not know is accepted for the shop's
// scheme, host and port only, and only when it chains to that authority and
// names the host; every other certificate error is refused.
#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class CWarenkorbView : public QWidget {
    Q_OBJECT
public:
    explicit CWarenkorbView(QWidget *parent = nullptr);
    // Opens address with the two headers the shop expects of the pages the
    // program opens itself.
    void Navigate(const QUrl &address, const QString &referer);
    // The browser widget, or null when the module could not be loaded.
    QWidget *Browser() const { return m_pBrowser; }

    // Whether a certificate error of address may be overridden: the address
    // belongs to the shop (shopBase), caFile names authorities, the chain
    // (leaf first, DER) leads to one of them and the leaf names the host.
    static bool ShopCertificateTrusted(const QUrl &address, const QUrl &shopBase, const QString &caFile,
                                       const QList<QByteArray> &chainDer, const QStringList &leafNames);

    // The module's file name, and where it is looked for: beside the program,
    // in the library folder of its installation, in the program folder.
    static const char *const kModuleName;
    static QString FindModule();
    // Tests name the module they built; empty goes back to looking for it.
    static void SetModuleOverride(const QString &path);

signals:
    // Before the browser opens an address (queued: the handler may navigate).
    void BeforeNavigate(const QUrl &address);
    // A page could not be reached: no connection or an unknown host.
    void NavigateError(const QUrl &address);

private:
    QWidget *m_pBrowser = nullptr;
    std::function<void(const QUrl &, const QByteArray &)> m_navigate;
};
