// The engine's log: one text file for the whole process, shared by every
// device and project, written only while a caller has opened it. It records
// the drive scan, every command sent to a drive and the files taken into an
// image, for finding out afterwards what a drive was asked and answered.
#pragma once
#include <string>

namespace burn {

// Opens (truncating) the log and writes its header; false when the file
// cannot be created. An open log is closed first.
bool openEngineLog(const std::string &path);
void closeEngineLog();
bool engineLogOpen();
// printf-style; nothing happens while no log is open.
void engineLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The engine's version text, in the log's header.
extern const char kEngineVersion[];

} // namespace burn
