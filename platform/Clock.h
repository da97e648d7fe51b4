// The program's one clock for "today". Calendar defaults and order dates read it;
// tests pin it so results do not depend on the day they run.
#pragma once
#include <QDate>
#include <QDateTime>

namespace qb {

QDate today();
QDateTime now();
// Pins the clock to a fixed moment; an invalid value returns to the system clock.
void setFixedNow(const QDateTime &when);

} // namespace qb
