// Element names shared by every tree: a document with half a million elements
// has a handful of distinct names, so each node holds the 32-bit number of
// one reference-counted copy instead of a text of its own.
//
// What callers must know:
// - acquire gives a number whose text stays valid until the matching
//   release; 0 for the empty name and when memory is short (or the table is
//   full). Equal names give the same number.
// - Texts are compared byte for byte; the empty name is never interned.
// - Safe from several threads: acquire and release take one lock; text does
//   not, since a number's slot changes only once nobody holds the number.
#pragma once
#include <cstddef>
#include <cstdint>

namespace xmlnames {

uint32_t acquire(const char *name, size_t length);
// The NUL-terminated text of a number that acquire gave; "" for 0.
const char *text(uint32_t id);
// Gives up one reference; the text goes with the last one.
void release(uint32_t id);
// Distinct names held now (for tests).
size_t count();

} // namespace xmlnames
