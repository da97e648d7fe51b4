// The free form of DataBuffer::loadFile, kept for the callers that still use
// it; new code calls the member.
#pragma once
#include "netlib/base/DataBuffer.h"

inline bool dbLoadFile(DataBuffer &db, const char *utf8Path, LogBase &log) { return db.loadFile(utf8Path, log); }
