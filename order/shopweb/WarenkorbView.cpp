/*
 * Hosts the browser module in the cart wizard and decides which unknown certificates may be
 * accepted. The constructor loads the module, hands it hooks that turn its reports into signals,
 * and keeps the widget and the navigate function it gets back; failing that, a label takes their
 * place. Navigate() goes through that function, while the certificate hook leads into
 * ShopCertificateTrusted() with the current shop configuration.
 */
#include "order/shopweb/WarenkorbView.h"

#include "netlib/pki/ChainVerifier.h"
#include "order/ShopRequest.h"
#include "order/shopweb/ShopBrowser.h"
#include "platform/DataFolder.h"

#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

const char *const CWarenkorbView::kModuleName = "libqbshopbrowser.so";

namespace {

QString &moduleOverride()
{
    static QString path;
    return path;
}

// The module's entry point; null with the reason when the module is missing
// or is not ours. The module stays loaded until the program ends: browser
// widgets of it may live as long.
ShopBrowserEntry shopBrowserEntry(QString *why)
{
    const QString path = CWarenkorbView::FindModule();
    if (path.isEmpty()) {
        *why = QStringLiteral("%1 not found").arg(QLatin1String(CWarenkorbView::kModuleName));
        return nullptr;
    }
    // QLibrary's destructor does not unload the library, so the entry pointer outlives this local
    // object.
    QLibrary library(path);
    const auto entry = reinterpret_cast<ShopBrowserEntry>(library.resolve(QB_SHOP_BROWSER_ENTRY));
    // resolve() loads the library first, so the error text covers both a failed load and a missing
    // entry point.
    if (!entry)
        *why = library.errorString();
    return entry;
}

} // namespace

void CWarenkorbView::SetModuleOverride(const QString &path) { moduleOverride() = path; }

QString CWarenkorbView::FindModule() { return qb::findProgramModule(QLatin1String(kModuleName), moduleOverride()); }

CWarenkorbView::CWarenkorbView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QString why;
    ShopBrowserParts parts;
    // This struct ends with the constructor, so the module must copy the hooks it keeps. They
    // capture this view, which owns the browser as its child.
    ShopBrowserHooks hooks;
    hooks.beforeNavigate = [this](const QUrl &address) { emit BeforeNavigate(address); };
    hooks.navigateError = [this](const QUrl &address) { emit NavigateError(address); };
    hooks.certificateTrusted = [](const QUrl &address, const QList<QByteArray> &chain, const QStringList &names) {
        // Read when the browser asks, not when the view is made, so the configuration in force at
        // that moment counts.
        const Shop::Config &config = Shop::CurrentConfig();
        const QUrl base(QStringLiteral("https://%1:%2").arg(config.shopHost).arg(config.shopPort));
        return ShopCertificateTrusted(address, base, config.caFile, chain, names);
    };
    const ShopBrowserEntry entry = shopBrowserEntry(&why);
    if (entry && entry(this, &hooks, &parts) && parts.widget) {
        m_pBrowser = parts.widget;
        m_navigate = std::move(parts.navigate);
        layout->addWidget(m_pBrowser);
        return;
    }
    // Without the browser the shop's pages cannot be shown; the reason stands
    // where they would.
    auto *missing = new QLabel(QStringLiteral("The shop's pages cannot be shown: %1").arg(why), this);
    missing->setObjectName(QStringLiteral("browserMissing"));
    missing->setAlignment(Qt::AlignCenter);
    missing->setWordWrap(true);
    layout->addWidget(missing);
}

void CWarenkorbView::Navigate(const QUrl &address, const QString &referer)
{
    if (m_navigate)
        m_navigate(address, referer.toUtf8());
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
        // A numeric host is compared as an address, so "::1" matches "0:0:0:0:0:0:0:1". Any other
        // host must equal the whole name, ignoring case; a wildcard name does not match.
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
    // addTrusted() stands left of the "||" so that it runs for every certificate in the file; the
    // other way round, the first success would skip the rest.
    for (const std::string &der : ChainVerifier::splitCertificates(f.readAll().toStdString()))
        anchors = verifier.addTrusted(der) || anchors;
    if (!anchors)
        return false;
    // Starts at 1 because element 0 is the leaf, verified below. The certificates the server sent
    // may link the chain but are not added as anchors.
    for (qsizetype i = 1; i < chainDer.size(); ++i)
        verifier.addUntrusted(chainDer[i].toStdString());
    return verifier.verify(chainDer[0].toStdString()).empty();
}
