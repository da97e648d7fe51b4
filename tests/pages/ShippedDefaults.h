// The calendar formats of the shipped catalogue and the layout each starts
// with: the layouts must ship, the formats must be offered, and each format
// must find its own.
#pragma once

namespace qbtest {

struct CalendarDefault {
    const char *code;
    const char *layout;
};

inline constexpr CalendarDefault kCalendarDefaults[] = {
    {"K5", "1p001.lpk"},  {"K6", "1p001.lpk"},  {"K7", "1p001.lpk"},   {"K8", "1p001.lpk"},
    {"K1", "1p001.lpk"},  {"K2", "1p001.lpk"},  {"K9", "1pt012.lpk"},  {"KPH", "KP_4.lpk"},
    {"KW1", "2p002.lpk"}, {"KW2", "2p002.lpk"}, {"KW3", "2p006.lpk"},  {"KW4", "2p002.lpk"},
    {"KT1", "1p11.lpk"},  {"KT2", "1p001.lpk"}, {"KT3", "1p05.lpk"},   {"KT4", "2p006.lpk"},
    {"KT5", "2p002.lpk"}, {"KT6", "2p0026.lpk"}, {"KP1", "3p011.lpk"}, {"KP2", "3p001.lpk"},
    {"KP3", "3p011.lpk"}, {"KP4", "3p001.lpk"}, {"KP5", "3p011.lpk"},  {"KP6", "3p001.lpk"},
    {"KXF1", "1p001.lpk"}, {"KXF2", "1p001.lpk"}, {"KGF1", "1p001.lpk"}, {"KGF2", "1p001.lpk"},
    {"KXL1", "1p001.lpk"}, {"KXL2", "1p001.lpk"}};

} // namespace qbtest
