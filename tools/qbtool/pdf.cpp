// qbtool pdf PROJECT OUT.pdf [--engine LIBRARY]: the PDF proof of a project as
// the designer's export writes it, without windows: one landscape sheet per
// page or spread. The engine plug-in is taken from beside the tool unless
// --engine names one. OUT.pdf appears only when complete.
#include "Command.h"
#include "DocSession.h"

#include "netlib/base/FileReplacer.h"
#include "order/PdfExport.h"

#include <QFile>
#include <QTemporaryDir>

static QbCommand cmdPdf("pdf", "pdf PROJECT OUT.pdf [--engine LIBRARY]", [](const QbArgs &a) {
    if (!(a.size() == 2 || (a.size() == 4 && a[2] == "--engine")))
        return qbUsage("pdf");
    const QString engine = a.size() == 4 ? QString::fromLocal8Bit(a[3].c_str()) : QString();
    DocSession session("pdf");
    auto doc = session.openProject(a[0], DocSession::Previews::NotKept);
    if (!doc)
        return 1;
    // The export writes into a folder of its own; the finished file reaches
    // OUT.pdf the way every output of the tool does.
    QTemporaryDir temp;
    if (!temp.isValid())
        return qbFail("pdf", "no temporary folder: %s", temp.errorString().toLocal8Bit().constData());
    const QString file = temp.filePath(QStringLiteral("proof.pdf"));
    QString why;
    switch (PdfExport::Export(*doc, file, engine, &why)) {
    case PdfExport::Result::Done: {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return qbFail("pdf", "cannot read %s", file.toLocal8Bit().constData());
        // In blocks: a long book's proof runs to hundreds of megabytes, which
        // the tool need not hold.
        FileReplacer outFile;
        if (!outFile.open(a[1]))
            return qbFail("pdf", "%s", outFile.error().c_str());
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(block.data(), block.size());
            if (n < 0)
                return qbFail("pdf", "cannot read %s", file.toLocal8Bit().constData());
            if (n == 0)
                break;
            if (!outFile.write(block.constData(), size_t(n)))
                return qbFail("pdf", "%s", outFile.error().c_str());
        }
        if (!outFile.commit())
            return qbFail("pdf", "%s", outFile.error().c_str());
        return 0;
    }
    case PdfExport::Result::NoEngine:
        return qbFail("pdf", "the PDF engine is not available: %s", why.toLocal8Bit().constData());
    case PdfExport::Result::Cancelled:
        return qbFail("pdf", "cancelled");
    case PdfExport::Result::Failed:
        break;
    }
    return qbFail("pdf", "%s", why.toLocal8Bit().constData());
});
