// qbtool pack PROJECT POSITION --into DIR [--today D]: packs the project as
// adding it to the cart does; the working folder (project copy and order
// folder) is DIR. The product name is the project's file name without extension.
#include "Command.h"
#include "DocSession.h"

#include "order/OrderPacking.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>

static QbCommand cmdPack("pack", "pack PROJECT POSITION --into DIR [--today YYYY-MM-DD]", [](const QbArgs &a) {
    if (!(a.size() == 4 || a.size() == 6) || a[2] != "--into" || (a.size() == 6 && a[4] != "--today"))
        return qbUsage("pack");
    QDate today(2026, 6, 1);
    if (a.size() == 6) {
        today = QDate::fromString(QString::fromStdString(a[5]), Qt::ISODate);
        if (!today.isValid())
            return qbRefuse("pack", "not a date: %s", a[5].c_str());
    }
    const QString position = QString::fromStdString(a[1]);
    if (!OrderPacking::IsSafePositionNumber(position))
        return qbRefuse("pack", "the position number must be 1 to 12 letters and digits: %s", a[1].c_str());
    qb::setFixedNow(QDateTime(today, QTime(12, 0)));
    CDrelmoDoc::SetWindowPictures(false);
    DocSession session("pack");
    const std::jthread aside = qbLoadFontsAndImagePluginsAside();
    auto doc = session.openProject(a[0], DocSession::Previews::NotKept);
    if (!doc)
        return 1;
    const QString into = QString::fromLocal8Bit(a[3].c_str());
    if (!QDir().mkpath(into))
        return qbFail("pack", "cannot create %s", a[3].c_str());
    doc->m_strWorkFolder = QFileInfo(into).absoluteFilePath();
    const QString productName = QFileInfo(QString::fromLocal8Bit(a[0].c_str())).completeBaseName();
    if (!OrderPacking::PackOrder(*doc, position, productName))
        return qbFail("pack", "packing %s failed", a[0].c_str());
    // The order folder is complete and synced: what is left of the process
    // (the document, the application, the libraries' teardown) writes nothing.
    qbEndProcess(0);
});
