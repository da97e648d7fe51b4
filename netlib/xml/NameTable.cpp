/*
 * Keeps one reference-counted, NUL-terminated copy of each distinct name, found through a hash map
 * whose keys view the copies themselves. acquire finds or makes the copy and counts one reference,
 * retain adds one to a copy already held, and release frees the copy with its last reference. The
 * counts are plain integers, so they and the map change only under the table's mutex.
 */
#include "netlib/xml/NameTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// A name's block: its reference count, then its text and a NUL.
constexpr size_t kNameHeader = sizeof(uint64_t);

uint64_t &refs(const char *text)
{
    // The count sits directly before the text, so text must be a pointer that acquire returned.
    return *reinterpret_cast<uint64_t *>(const_cast<char *>(text) - kNameHeader);
}

struct Table {
    std::mutex lock;
    std::unordered_map<std::string_view, char *> names; // keys view the blocks' texts
};

Table &table()
{
    // Never destroyed: trees deleted by other static destructors still release names.
    static Table *t = new Table;
    return *t;
}

} // namespace

namespace xmlnames {

const char *acquire(const char *name, size_t length)
{
    if (!name || length == 0)
        return nullptr;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto found = t.names.find(std::string_view(name, length));
    if (found != t.names.end()) {
        ++refs(found->second);
        return found->second;
    }
    auto *block = static_cast<char *>(std::malloc(kNameHeader + length + 1));
    if (!block)
        return nullptr;
    char *text = block + kNameHeader;
    std::memcpy(text, name, length);
    text[length] = '\0';
    refs(text) = 1;
    // A failed insertion leaves the map unchanged, so freeing the block is all the undoing needed.
    try {
        t.names.emplace(std::string_view(text, length), text);
    } catch (const std::bad_alloc &) {
        std::free(block);
        return nullptr;
    }
    return text;
}

void retain(const char *name)
{
    if (!name)
        return;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    ++refs(name);
}

void release(const char *name)
{
    if (!name)
        return;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (--refs(name) == 0) {
        // The map's key views the block's text, so the entry must go before the block.
        t.names.erase(std::string_view(name));
        std::free(const_cast<char *>(name) - kNameHeader);
    }
}

size_t count()
{
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.names.size();
}

} // namespace xmlnames
