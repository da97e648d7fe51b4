// The offline order's number: initials of the first name and surname, the
// time of day in seconds (10000 added before 02:46:40) and four digits drawn
// from that time, "%s%s-%05d-%04d". The print shop reads this format, so the
// four digits come from the same small generator as ever; nothing secret
// depends on them.
#pragma once
#include <QString>
#include <QStringList>
#include <QTime>

namespace OrderNumber {

// The C run-time's linear congruential generator: state * 214013 + 2531011,
// result (state >> 16) & 32767.
class LegacyRand {
public:
    explicit LegacyRand(unsigned seed) : m_state(seed) {}
    int next()
    {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 32767u);
    }

private:
    unsigned m_state;
};

// The first character of the trimmed name, a to z upper-cased; empty for a blank name.
QString Initial(const QString &name);

// The number for this moment and these names.
QString Make(const QTime &time, const QString &firstName, const QString &surname);

// The number with its four digits advanced (9999 wraps to 0000) until no file
// or folder of the order folder takes a name of it (the number alone or
// followed by any of the extensions). Returns the number unchanged when it is
// free; a number not in the format is returned as it is.
QString MakeUnique(const QString &number, const QString &orderFolder, const QStringList &extensions);

} // namespace OrderNumber
