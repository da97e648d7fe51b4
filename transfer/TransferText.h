// Language texts used as printf formats by the transfer code ("%s", "%d",
// "%i", "%u", "%f" with an optional precision such as "%.2f", and "%%"): the
// arguments fill the conversions in order; a conversion without an argument
// stays as it is, so a text that asks for more than the code gives cannot
// read past the arguments.
#pragma once
#include <QString>
#include <QVariantList>

QString FormatTransferText(const QString &format, const QVariantList &args);
// "/n" in a language text stands for a line break.
QString WithLineBreaks(QString text);
