// CWarenkorbView: the embedded browser that shows the shop's own pages in the
// cart wizard. It never parses those pages; it reports every address the
// browser is about to open (the navigation hook) and every page that could not
// be reached. It lets every navigation go ahead.
//
// The shop's certificate is checked by the browser against the system's
// authorities. When the shop configuration names its own authority file
// (CaFile), a certificate the browser does not know is accepted for the shop's
// scheme, host and port only, and only when it chains to that authority and
// names the host; every other certificate error is refused.
#pragma once
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineCertificateError;
class CShopRequestHeaders;

class CShopWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit CShopWebPage(QObject *parent = nullptr);

signals:
    void navigationRequested(const QUrl &address);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};

class CWarenkorbView : public QWebEngineView {
    Q_OBJECT
public:
    explicit CWarenkorbView(QWidget *parent = nullptr);
    // Opens address with the two headers the shop expects of the pages the
    // program opens itself.
    void Navigate(const QUrl &address, const QString &referer);

    // Whether a certificate error of address may be overridden: the address
    // belongs to the shop (shopBase), caFile names authorities, the chain
    // (leaf first, DER) leads to one of them and the leaf names the host.
    static bool ShopCertificateTrusted(const QUrl &address, const QUrl &shopBase, const QString &caFile,
                                       const QList<QByteArray> &chainDer, const QStringList &leafNames);

signals:
    // Before the browser opens an address (queued: the handler may navigate).
    void BeforeNavigate(const QUrl &address);
    // A page could not be reached: no connection or an unknown host.
    void NavigateError(const QUrl &address);

private:
    void OnCertificateError(const QWebEngineCertificateError &error);
    CShopRequestHeaders *m_pHeaders;
};
