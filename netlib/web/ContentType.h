// The Content-Type of an uploaded file, chosen by its extension (ignoring
// case); "application/octet-stream" when the extension is not in the table.
#pragma once

const char *contentTypeByExtension(const char *extension);
// The table's pairs in order, for tests: false past the end.
bool contentTypeTableEntry(int index, const char *&extension, const char *&type);
