// printf-style language texts filled from a list of values. The texts come
// from files the user can edit, so a text is never handed to the C library's
// formatter: each placeholder is checked here, and only a conversion built
// from its checked parts formats one number. Values are never read as a
// format: a "%" or "/n" inside a value stays as it is.
#pragma once
#include <QString>
#include <QVariantList>

namespace qb {

// What "/n" in the text (not in the values) becomes.
enum class SlashN {
    Keep,      // left as written; the caller turns it into a line break itself
    LineBreak, // a line break
};

// Fills %d, %i, %u, %s, %f, %F, %e, %E, %g and %G, with optional flags
// ("-+ #0"), width, precision and length letters, in order from `args`; %% is
// a percent sign. A placeholder with no value left, or of another kind, stays
// as written; values beyond the placeholders are ignored. Numbers are written
// as printf writes them in the C locale, except that an exact half rounds away
// from zero (2.5 with "%.0f" gives 3), and that the decimal point of %f, %e and
// %g is written as decimalSeparator.
QString FormatText(const QString &format, const QVariantList &args, SlashN slashN = SlashN::Keep,
                   QChar decimalSeparator = u'.');

// The decimal separator of a language: its text MainDecimalSeparator when that
// is one character; else (a file without it, or with more there) the point.
QChar DecimalSeparator(const QString &languageText);

} // namespace qb
