// Decimal numbers as text in the one form every file, order, command line
// and protocol of this program uses: '.' before the decimals, no grouping.
// strtod, atof, sscanf("%f"), printf("%f") and std::to_string(double) follow
// LC_NUMERIC instead once a program (any Qt application) has set the locale
// from the environment: under de_DE.UTF-8 strtod("29.95") stops at the '.'
// and printf("%.2f") writes "29,95". Read and write such numbers here.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The decimal number at the start of text, as strtod reads it in the "C"
// locale: white space, one optional sign, digits with an optional fraction
// and exponent (no hexadecimal, no inf or nan). 0 when the text starts with
// no number or the number is beyond a double. used, when given, receives the
// count of bytes read (0 when no number was read).
double readLeadingDouble(std::string_view text, size_t *used = nullptr);

// The whole text as one such number, without white space around it.
bool readDouble(std::string_view text, double &out);

// printf("%.*f", decimals, value) as the "C" locale writes it.
std::string fixedText(double value, int decimals);
