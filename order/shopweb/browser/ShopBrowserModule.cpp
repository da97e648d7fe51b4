// The cart wizard's browser: Qt WebEngine with the navigation hook on
// acceptNavigationRequest, the Referer the shop expects, and certificate errors
// put to the wizard. Built as a module the designer loads at run time.
#include "order/shopweb/ShopBrowser.h"

#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// The browser drops a Referer given with the request itself; it takes one
// set while the request is on its way.
class ShopRequestHeaders : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!m_address.isEmpty() && info.requestUrl() == m_address) {
            info.setHttpHeader("Referer", m_referer);
            m_address.clear();
        }
    }
    QUrl m_address;
    QByteArray m_referer;
};

class ShopWebPage : public QWebEnginePage {
public:
    ShopWebPage(QObject *parent, const ShopBrowserHooks &hooks) : QWebEnginePage(parent), m_hooks(hooks) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // Queued: the hook sends requests and opens other pages, which must
        // not happen inside the browser's own navigation callback.
        if (m_hooks.beforeNavigate)
            QMetaObject::invokeMethod(
                this, [hook = m_hooks.beforeNavigate, url] { hook(url); }, Qt::QueuedConnection);
        return true;
    }

private:
    ShopBrowserHooks m_hooks;
};

void answerCertificateError(const QWebEngineCertificateError &error, const ShopBrowserHooks &hooks)
{
    QWebEngineCertificateError e = error;
    // Only an authority the browser does not know can be made good by the shop's.
    if (e.type() != QWebEngineCertificateError::CertificateAuthorityInvalid || !e.isOverridable() ||
        !hooks.certificateTrusted) {
        e.rejectCertificate();
        return;
    }
    QList<QByteArray> chain;
    for (const QSslCertificate &c : e.certificateChain())
        chain << c.toDer();
    QStringList names;
    if (!e.certificateChain().isEmpty()) {
        const QSslCertificate &leaf = e.certificateChain().first();
        const auto alt = leaf.subjectAlternativeNames();
        for (auto it = alt.cbegin(); it != alt.cend(); ++it)
            if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry)
                names << it.value();
    }
    if (hooks.certificateTrusted(e.url(), chain, names))
        e.acceptCertificate();
    else
        e.rejectCertificate();
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool qb_createShopBrowser(QWidget *parent,
                                                                           const ShopBrowserHooks *hooks,
                                                                           ShopBrowserParts *parts)
{
    if (!hooks || !parts)
        return false;
    auto *view = new QWebEngineView(parent);
    auto *page = new ShopWebPage(view, *hooks);
    view->setPage(page);
    auto *headers = new ShopRequestHeaders(view);
    page->setUrlRequestInterceptor(headers);
    QObject::connect(page, &QWebEnginePage::certificateError, view,
                     [h = *hooks](const QWebEngineCertificateError &e) { answerCertificateError(e, h); });
    QObject::connect(page, &QWebEnginePage::loadingChanged, view,
                     [error = hooks->navigateError](const QWebEngineLoadingInfo &info) {
                         if (error && info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                             (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain ||
                              info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain))
                             error(info.url());
                     });
    parts->widget = view;
    parts->navigate = [view, headers](const QUrl &address, const QByteArray &referer) {
        QWebEngineHttpRequest request(address);
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.setHeader("Referer", referer);
        headers->m_address = address;
        headers->m_referer = referer;
        view->load(request);
    };
    return true;
}
