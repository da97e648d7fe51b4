#include "order/shopweb/WarenkorbView.h"

#include "netlib/pki/ChainVerifier.h"
#include "order/ShopRequest.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineUrlRequestInterceptor>

// The browser drops a Referer given with the request itself; it takes one
// set while the request is on its way.
class CShopRequestHeaders : public QWebEngineUrlRequestInterceptor {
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

CShopWebPage::CShopWebPage(QObject *parent) : QWebEnginePage(parent) {}

bool CShopWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    emit navigationRequested(url);
    return true;
}

CWarenkorbView::CWarenkorbView(QWidget *parent) : QWebEngineView(parent)
{
    auto *page = new CShopWebPage(this);
    setPage(page);
    m_pHeaders = new CShopRequestHeaders(this);
    page->setUrlRequestInterceptor(m_pHeaders);
    // Queued: the hook sends requests and opens other pages, which must not
    // happen inside the browser's own navigation callback.
    connect(page, &CShopWebPage::navigationRequested, this, &CWarenkorbView::BeforeNavigate, Qt::QueuedConnection);
    connect(page, &QWebEnginePage::certificateError, this, &CWarenkorbView::OnCertificateError);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
            (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain ||
             info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain))
            emit NavigateError(info.url());
    });
}

void CWarenkorbView::Navigate(const QUrl &address, const QString &referer)
{
    QWebEngineHttpRequest request(address);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Referer", referer.toUtf8());
    m_pHeaders->m_address = address;
    m_pHeaders->m_referer = referer.toUtf8();
    load(request);
}

bool CWarenkorbView::ShopCertificateTrusted(const QUrl &address, const QUrl &shopBase, const QString &caFile,
                                            const QList<QByteArray> &chainDer, const QStringList &leafNames)
{
    if (caFile.isEmpty() || chainDer.isEmpty() || address.scheme() != u"https" ||
        shopBase.scheme() != address.scheme() || address.host().compare(shopBase.host(), Qt::CaseInsensitive) != 0 ||
        address.port(443) != shopBase.port(443))
        return false;
    const QString host = address.host();
    const QHostAddress ip(host);
    bool named = false;
    for (const QString &name : leafNames) {
        const QHostAddress nameIp(name);
        if (ip.isNull() ? name.compare(host, Qt::CaseInsensitive) == 0 : (!nameIp.isNull() && nameIp == ip))
            named = true;
    }
    if (!named)
        return false;
    QFile f(caFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    ChainVerifier verifier;
    bool anchors = false;
    for (const std::string &der : ChainVerifier::splitCertificates(f.readAll().toStdString()))
        anchors = verifier.addTrusted(der) || anchors;
    if (!anchors)
        return false;
    for (qsizetype i = 1; i < chainDer.size(); ++i)
        verifier.addUntrusted(chainDer[i].toStdString());
    return verifier.verify(chainDer[0].toStdString()).empty();
}

void CWarenkorbView::OnCertificateError(const QWebEngineCertificateError &error)
{
    QWebEngineCertificateError e = error;
    // Only an authority the browser does not know can be made good by ours.
    if (e.type() != QWebEngineCertificateError::CertificateAuthorityInvalid || !e.isOverridable()) {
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
    const Shop::Config &config = Shop::CurrentConfig();
    const QUrl base(QStringLiteral("https://%1:%2").arg(config.shopHost).arg(config.shopPort));
    if (ShopCertificateTrusted(e.url(), base, config.caFile, chain, names))
        e.acceptCertificate();
    else
        e.rejectCertificate();
}
