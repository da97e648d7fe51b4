#include "netlib/xml/NameTable.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Slots live in pages that never move or go, so that text() can read a slot
// without the lock while other threads add names.
constexpr uint32_t kPageBits = 12;
constexpr uint32_t kPageSize = 1u << kPageBits;
constexpr uint32_t kPages = 1u << 16;

struct Slot {
    char *text;
    uint64_t refs;
};

std::atomic<Slot *> g_pages[kPages];

struct Table {
    std::mutex lock;
    std::unordered_map<std::string_view, uint32_t> ids; // keys view the slots' texts
    std::vector<uint32_t> freeIds;
    uint32_t nextId = 1; // 0 is no name
};

Table &table()
{
    // Never destroyed: trees deleted by other static destructors still release names.
    static Table *t = new Table;
    return *t;
}

Slot *slot(uint32_t id)
{
    Slot *page = g_pages[id >> kPageBits].load(std::memory_order_acquire);
    return page ? page + (id & (kPageSize - 1)) : nullptr;
}

} // namespace

namespace xmlnames {

uint32_t acquire(const char *name, size_t length)
{
    if (!name || length == 0)
        return 0;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto found = t.ids.find(std::string_view(name, length));
    if (found != t.ids.end()) {
        ++slot(found->second)->refs;
        return found->second;
    }
    uint32_t id = 0;
    if (!t.freeIds.empty()) {
        id = t.freeIds.back();
    } else {
        if (t.nextId >= kPages * kPageSize)
            return 0;
        id = t.nextId;
        auto &page = g_pages[id >> kPageBits];
        if (!page.load(std::memory_order_relaxed)) {
            auto *fresh = static_cast<Slot *>(std::calloc(kPageSize, sizeof(Slot)));
            if (!fresh)
                return 0;
            page.store(fresh, std::memory_order_release);
        }
    }
    auto *text = static_cast<char *>(std::malloc(length + 1));
    if (!text)
        return 0;
    std::memcpy(text, name, length);
    text[length] = '\0';
    try {
        t.ids.emplace(std::string_view(text, length), id);
    } catch (const std::bad_alloc &) {
        std::free(text);
        return 0;
    }
    Slot *s = slot(id);
    s->text = text;
    s->refs = 1;
    if (!t.freeIds.empty() && t.freeIds.back() == id)
        t.freeIds.pop_back();
    else
        ++t.nextId;
    return id;
}

const char *text(uint32_t id)
{
    if (id == 0)
        return "";
    const Slot *s = slot(id);
    return s && s->text ? s->text : "";
}

void release(uint32_t id)
{
    if (id == 0)
        return;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    Slot *s = slot(id);
    if (!s || !s->text || --s->refs != 0)
        return;
    t.ids.erase(std::string_view(s->text));
    std::free(s->text);
    s->text = nullptr;
    try {
        t.freeIds.push_back(id);
    } catch (const std::bad_alloc &) {
        // The number is lost for reuse, nothing else.
    }
}

size_t count()
{
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.ids.size();
}

} // namespace xmlnames
