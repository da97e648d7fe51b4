// Element names shared by every tree: a document with half a million elements
// has a handful of distinct names, so each node holds a pointer to one
// reference-counted copy instead of a text of its own.
//
// What callers must know:
// - acquire gives a NUL-terminated text that stays valid until the matching
//   release; null when memory is short. Equal names give the same pointer.
// - Texts are compared byte for byte; the empty name is never interned.
// - Safe from several threads (one lock; the calls are short).
#pragma once
#include <cstddef>

namespace xmlnames {

const char *acquire(const char *name, size_t length);
// A further reference to a text that acquire gave.
void retain(const char *name);
// Gives up one reference; the text goes with the last one.
void release(const char *name);
// Distinct names held now (for tests).
size_t count();

} // namespace xmlnames
