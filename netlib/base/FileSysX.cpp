// FileSys on XString paths and the ANSI forms: each takes the UTF-8 form of
// the path, which is what the file system is given.
#include "netlib/base/FileSys.h"

#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

namespace {

// The UTF-8 form of ANSI text.
struct AnsiPath {
    // The conversion happens once, at construction, so x already holds the path before utf8() can
    // be called.
    explicit AnsiPath(const char *ansi) { x.setFromAnsi(ansi); }
    // The pointer comes from the member x, so use it only while this AnsiPath exists.
    const char *utf8() { return x.getUtf8(); }
    XString x;
};

// Replaces the text of out with exactly getLength() bytes of sb, so the length is taken from the
// buffer and not from a search for a terminator.
void setOut(XString &out, const StringBuffer &sb) { out.setFromUtf8N(sb.getString(), sb.getLength()); }

} // namespace

// The unnamed AnsiPath lives until the end of the full expression, so its text outlasts the call
// to fileExists. Keeping the pointer in a variable and calling in a later statement would leave it
// dangling.
bool FileSys::fileExistsAnsi(const char *path, LogBase &log) { return fileExists(AnsiPath(path).utf8(), log); }

bool FileSys::deleteFileAnsi(const char *path, LogBase &log) { return deleteFile(AnsiPath(path).utf8(), log); }

bool FileSys::writeFileAnsi(const char *path, const void *bytes, uint32_t count, LogBase &log)
{
    // Only the path is converted; bytes and count go through unchanged, whatever encoding the
    // content has.
    return writeFile(AnsiPath(path).utf8(), bytes, count, log);
}

bool FileSys::getFullPath(XString &path, XString &out)
{
    StringBuffer sb;
    // The argument types, const char * and StringBuffer, select the UTF-8 overload, so this is no
    // recursion. The other XString forms here rely on the same overload choice.
    const bool ok = getFullPath(path.getUtf8(), sb);
    // Runs on failure too: out then loses its old text and takes whatever sb holds, so callers
    // must go by the returned value.
    setOut(out, sb);
    return ok;
}

void FileSys::getFilenamePart(XString &path, XString &out)
{
    // The result is built in a local buffer and stored last, so path is no longer needed when out
    // is overwritten. One XString can therefore serve as both arguments.
    StringBuffer sb;
    getFilenamePart(path.getUtf8(), sb);
    setOut(out, sb);
}

void FileSys::getCurrentDir(XString &out)
{
    StringBuffer sb;
    getCurrentDir(sb);
    setOut(out, sb);
}

void FileSys::getTempDir(XString &out)
{
    StringBuffer sb;
    getTempDir(sb);
    setOut(out, sb);
}

void FileSys::toLongPath(XString &path, XString &out)
{
    StringBuffer sb;
    toLongPath(path.getUtf8(), sb);
    setOut(out, sb);
}

void FileSys::combineDirAndFile(XString &dir, XString &file, XString &out)
{
    StringBuffer sb;
    combineDirAndFile(dir.getUtf8(), file.getUtf8(), sb);
    // Both inputs have been used by now, so out may be the same object as dir or file.
    setOut(out, sb);
}

void FileSys::makeValidWindowsFilename(XString &path)
{
    // The repair works in place on a StringBuffer, so the path is copied in, repaired and written
    // back over the caller's XString.
    StringBuffer sb(path.getUtf8());
    makeValidWindowsFilename(sb);
    setOut(path, sb);
}

TesvarnHandle *FileSys::openForReadWin32(XString &path, int *status, LogBase &log)
{
    // The handle passes straight through, so the duty to delete it falls on the caller of this
    // form as well.
    return openForReadWin32(path.getUtf8(), status, log);
}

TesvarnHandle *FileSys::openForWriteWin32(XString &path, int *status, LogBase &log)
{
    return openForWriteWin32(path.getUtf8(), status, log);
}

TesvarnHandle *FileSys::openForReadWriteWin32(XString &path, bool exclusive, int *status, LogBase &log)
{
    return openForReadWriteWin32(path.getUtf8(), exclusive, status, log);
}

TesvarnHandle *FileSys::openForAppendWin32(XString &path, int *status, LogBase &log)
{
    return openForAppendWin32(path.getUtf8(), status, log);
}

TesvarnHandle *FileSys::openDirectory(XString &path, int *status, LogBase &log)
{
    return openDirectory(path.getUtf8(), status, log);
}

bool FileSys::openHandleForRead(XString &path, TesvarnHandle &h, LogBase &log, int *status)
{
    // status is handed on as it came, including a null from a caller that wants no reason.
    return openHandleForRead(path.getUtf8(), h, log, status);
}

bool FileSys::openHandleForWrite(XString &path, TesvarnHandle &h, LogBase &log, int *status)
{
    return openHandleForWrite(path.getUtf8(), h, log, status);
}

bool FileSys::openHandleReadWrite(XString &path, bool exclusive, TesvarnHandle &h, LogBase &log, int *status)
{
    return openHandleReadWrite(path.getUtf8(), exclusive, h, log, status);
}

bool FileSys::openHandleAppend(XString &path, TesvarnHandle &h, LogBase &log, int *status)
{
    return openHandleAppend(path.getUtf8(), h, log, status);
}

bool FileSys::openHandleDirectory(XString &path, TesvarnHandle &h, LogBase &log, int *status)
{
    return openHandleDirectory(path.getUtf8(), h, log, status);
}

bool FileSys::GetAttributes(XString &path, uint32_t &attributes, int &osError, LogBase &log)
{
    return GetAttributes(path.getUtf8(), attributes, osError, log);
}

bool FileSys::setFileAttributes(XString &path, uint32_t attributes)
{
    return setFileAttributes(path.getUtf8(), attributes);
}

bool FileSys::fileExists(XString &path, LogBase &log) { return fileExists(path.getUtf8(), log); }

int64_t FileSys::getFileSize32(XString &path, LogBase &log, bool &exists)
{
    return getFileSize32(path.getUtf8(), log, exists);
}

int64_t FileSys::getFileSize64(XString &path, LogBase &log, bool &exists)
{
    return getFileSize64(path.getUtf8(), log, exists);
}

bool FileSys::createDirectory(XString &path, LogBase &log) { return createDirectory(path.getUtf8(), log); }

bool FileSys::deleteFile(XString &path, LogBase &log) { return deleteFile(path.getUtf8(), log); }

bool FileSys::moveFile(XString &oldPath, XString &newPath, LogBase &log)
{
    // Both UTF-8 pointers are in use during the one call, each taken from its own XString.
    return moveFile(oldPath.getUtf8(), newPath.getUtf8(), log);
}

bool FileSys::writeFile(XString &path, const void *bytes, uint32_t count, LogBase &log)
{
    return writeFile(path.getUtf8(), bytes, count, log);
}

bool FileSys::appendToFile(XString &path, const void *bytes, uint32_t count, LogBase &log)
{
    return appendToFile(path.getUtf8(), bytes, count, log);
}

bool FileSys::writeFileWithHeader(XString &path, const void *header, uint32_t headerCount, const void *data,
                                  uint32_t dataCount, LogBase &log)
{
    // headerCount is the size of the header bytes alone; the length field in front is not counted
    // by the caller.
    return writeFileWithHeader(path.getUtf8(), header, headerCount, data, dataCount, log);
}

bool FileSys::getTempFilename(XString &baseName, XString &dir, XString &out, LogBase &log)
{
    // A fresh buffer means that out ends up with this call's result alone, never joined to text it
    // held before.
    StringBuffer sb;
    const bool ok = getTempFilename(baseName.getUtf8(), dir.getUtf8(), sb, log);
    setOut(out, sb);
    return ok;
}

bool FileSys::getTempFilenameInTempDir(XString &baseName, XString &out, LogBase &log)
{
    StringBuffer sb;
    const bool ok = getTempFilenameInTempDir(baseName.getUtf8(), sb, log);
    // Stored whether or not ok is true, so a changed out is no proof that a file was created.
    setOut(out, sb);
    return ok;
}
