// libX11 opened at run time: one table of functions per feature.
#include "gui/x11_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex gX11LoadMutex;
std::string gX11LibraryName = "libX11.so.6";
std::atomic<const X11Api*> gX11ClipboardTable{nullptr};
std::atomic<const X11DragApi*> gX11DragTable{nullptr};
std::atomic<const X11TitleApi*> gX11TitleTable{nullptr};
// Tables replaced through the test seam, kept reachable (never freed).
std::vector<const void*>* gX11RetiredTables = new std::vector<const void*>;

#define TAVRI_X11_RESOLVE(name)                                                                     \
    table->name = reinterpret_cast<decltype(table->name)>(handle ? dlsym(handle, #name) : nullptr); \
    complete = complete && table->name != nullptr;

// Tables are never freed: a thread may still call through one after the test
// seam replaced it, and the process-wide tables must outlive every static
// destructor that stops such a thread.
const X11Api* X11LoadClipboardTable(void* handle) {
    auto* table = new X11Api;
    bool complete = handle != nullptr;
    TAVRI_X11_CLIPBOARD_FUNCTIONS(TAVRI_X11_RESOLVE)
    table->available = complete;
    return table;
}

const X11DragApi* X11LoadDragTable(void* handle) {
    auto* table = new X11DragApi;
    bool complete = handle != nullptr;
    TAVRI_X11_DRAG_FUNCTIONS(TAVRI_X11_RESOLVE)
    table->available = complete;
    return table;
}

const X11TitleApi* X11LoadTitleTable(void* handle) {
    auto* table = new X11TitleApi;
    bool complete = handle != nullptr;
    TAVRI_X11_TITLE_FUNCTIONS(TAVRI_X11_RESOLVE)
    table->available = complete;
    return table;
}

#undef TAVRI_X11_RESOLVE

template <typename Table, typename Loader>
const Table& X11TableOf(std::atomic<const Table*>& slot, Loader load) {
    if (const Table* table = slot.load(std::memory_order_acquire)) return *table;
    std::lock_guard<std::mutex> lock(gX11LoadMutex);
    const Table* table = slot.load(std::memory_order_relaxed);
    if (!table) {
        // The handle is never closed: the tables point into the library.
        table = load(dlopen(gX11LibraryName.c_str(), RTLD_NOW));
        slot.store(table, std::memory_order_release);
    }
    return *table;
}

}  // namespace

const X11Api& X11ClipboardFunctions() { return X11TableOf(gX11ClipboardTable, X11LoadClipboardTable); }

const X11DragApi& X11DragFunctions() { return X11TableOf(gX11DragTable, X11LoadDragTable); }

const X11TitleApi& X11TitleFunctions() { return X11TableOf(gX11TitleTable, X11LoadTitleTable); }

void X11UseLibraryForTesting(const char* fileName) {
    std::lock_guard<std::mutex> lock(gX11LoadMutex);
    gX11LibraryName = fileName ? fileName : "libX11.so.6";
    gX11RetiredTables->push_back(gX11ClipboardTable.load(std::memory_order_relaxed));
    gX11RetiredTables->push_back(gX11DragTable.load(std::memory_order_relaxed));
    gX11RetiredTables->push_back(gX11TitleTable.load(std::memory_order_relaxed));
    gX11ClipboardTable.store(nullptr, std::memory_order_release);
    gX11DragTable.store(nullptr, std::memory_order_release);
    gX11TitleTable.store(nullptr, std::memory_order_release);
}
