// CRC-32 by carry-less multiplication (PCLMULQDQ): the register folded over
// 64 bytes a round, chosen at run time where the processor has the
// instruction; the results are the table code's, bit for bit.
#pragma once
#include <cstdint>

// True when the processor can run the folding code.
bool crc32ClmulAvailable();
// Tests switch the folding code off to compare it with the tables.
void setCrc32ClmulEnabled(bool enabled);
bool crc32ClmulInUse();
// Advances reg (the running, inverted form) over n bytes; n must be a
// multiple of 16 and at least 64.
uint32_t crc32ClmulFold(uint32_t reg, const unsigned char *p, uint64_t n);
