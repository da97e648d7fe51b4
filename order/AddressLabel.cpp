/*
 * Builds and prints a postal address label. PrintAddressLabel readies the printer through the
 * installed handler or, without one, the print dialog, then has Draw paint the frame and five text
 * blocks at the printer's resolution. The sender's details come from the "Bestellung" profile
 * section, the recipient from the partner data file, and the captions from the document's language
 * texts. The installed handler is the only state kept between calls.
 */
#include "order/AddressLabel.h"

#include "document/DrelmoDoc.h"
#include "document/ShopDataFile.h"
#include "platform/DataFolder.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace AddressLabel {

namespace {

QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }
QString profile(const char *key) { return qb::Profile::getString(QStringLiteral("Bestellung"), QLatin1String(key)); }
int profileInt(const char *key) { return qb::Profile::getInt(QStringLiteral("Bestellung"), QLatin1String(key), 0); }

PrintHandler &handler()
{
    static PrintHandler h;
    return h;
}

QString countryName(const CDrelmoDoc &doc, int index)
{
    // A number outside the table gives an empty name. A missing "Land" entry reads as 0 and so
    // picks the first country.
    return index >= 0 && index < CDrelmoDoc::kCountries ? doc.m_strCountries[index] : QString();
}

QFont tahoma(int height, bool bold, bool underline)
{
    QFont f(QStringLiteral("Tahoma"));
    // Sizes are device pixels, so dpiX / 8 is an eighth of an inch at any resolution (75 pixels at
    // 600 dpi); qMax keeps the size above zero, as Qt requires.
    f.setPixelSize(qMax(1, height));
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

} // namespace

QString GetShopAddress(const CDrelmoDoc &doc)
{
    bool ok = false;
    const QString address = qb::shopAddressFromDataFile(doc, &ok);
    if (!ok)
        qb::messageBox(text(doc, TextKey::MessagesStrings32));
    return address;
}

QString SenderText(const CDrelmoDoc &doc)
{
    // One arg call fills all the places at once, so a "%1" typed into a name or street is not
    // replaced in turn.
    return QStringLiteral("%1 %2\r\n%3\r\n%4 %5\r\n%6")
        .arg(profile("Vorname"), profile("Name"), profile("Strasse"), profile("PLZ"), profile("Ort"),
             countryName(doc, profileInt("Land")));
}

void Draw(const CDrelmoDoc &doc, QPainter &p, int dpiX, int dpiY)
{
    // Centimetres become dots, offset by the 200-dot margin: at 600 dpi right is 3507 and bottom
    // 2207.
    const int right = int(dpiX / 2.54 * 14 + 200), bottom = int(dpiY / 2.54 * 8.5 + 200);
    p.save();
    QPen dotted(Qt::black, 1, Qt::DotLine);
    p.setPen(dotted);
    p.setBrush(Qt::white);
    p.drawRect(QRect(QPoint(200, 200), QPoint(right - 1, bottom - 1)));
    p.setPen(Qt::black);
    auto block = [&](int left, int top, const QFont &font, const QString &s, bool singleLine) {
        p.setFont(font);
        const QRect r(QPoint(left, top), QPoint(right - 1, bottom - 1));
        // The inner save and restore confine the clip to this block; otherwise it would also cut
        // the blocks that follow.
        p.save();
        p.setClipRect(r);
        QString lines = s;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        p.drawText(r, int(Qt::AlignLeft | Qt::AlignTop | (singleLine ? Qt::TextSingleLine : 0)), lines);
        p.restore();
    };
    const int senderLeft = int(200 + dpiX / 2.54 * 0.5), recipientLeft = int(200 + dpiX / 2.54 * 9);
    // Starts 100 dots above the frame's top edge, which puts the title outside the label.
    block(200, 100, tahoma(dpiX / 8, false, false), text(doc, TextKey::Bestellen7Text7), true);
    block(senderLeft, int(200 + dpiY / 2.54), tahoma(dpiX / 6, true, true), text(doc, TextKey::Bestellen7Text8), true);
    block(senderLeft, int(200 + dpiY / 2.54 * 1.4), tahoma(dpiX / 6, false, false), SenderText(doc), false);
    block(recipientLeft, int(200 + dpiY / 2.54 * 4), tahoma(dpiX / 5, true, true), text(doc, TextKey::Bestellen7Text9),
          true);
    block(recipientLeft, int(200 + dpiY / 2.54 * 4.6), tahoma(dpiX / 5, false, false), GetShopAddress(doc), false);
    p.restore();
}

void setPrintHandler(PrintHandler h) { handler() = std::move(h); }

bool PrintAddressLabel(const CDrelmoDoc &doc)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Adresszettel"));
    // Coordinates count from the paper's corner.
    printer.setFullPage(true);
    if (handler()) {
        if (!handler()(printer))
            return false;
    } else {
        QPrintDialog dialog(&printer);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QPainter p;
    if (!p.begin(&printer))
        return false;
    Draw(doc, p, printer.logicalDpiX(), printer.logicalDpiY());
    // The painter must end before the state is read, because ending it finishes the print job and
    // can still fail.
    return p.end() && printer.printerState() != QPrinter::Error;
}

} // namespace AddressLabel
