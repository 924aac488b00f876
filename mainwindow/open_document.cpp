// The records of the open document windows: found by row id or window.
#include "mainwindow/open_document.h"

#include <algorithm>

// Keeps one owned record per window and finds it by linear search, by row id or window; no match
// gives null. Removing a record destroys it and ends earlier lookups' pointers.
OpenDocument* OpenDocuments::openOf(int rowId) {
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->rowId == rowId) return doc.get();
    return nullptr;
}

OpenDocument* OpenDocuments::documentOf(const AppWindow* window) {
    // Without this check, null would match a record whose window is not set yet.
    if (!window) return nullptr;
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->window == window) return doc.get();
    return nullptr;
}

std::set<int> OpenDocuments::modifiedRows() const {
    std::set<int> rows;
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->modified) rows.insert(doc->rowId);
    return rows;
}

bool OpenDocuments::anyModified() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const std::unique_ptr<OpenDocument>& doc) { return doc->modified; });
}

OpenDocument& OpenDocuments::add(std::unique_ptr<OpenDocument> record) {
    // Growth moves only the owning pointers, so the returned reference holds until remove.
    windows_.push_back(std::move(record));
    return *windows_.back();
}

void OpenDocuments::remove(int rowId) {
    std::erase_if(windows_, [rowId](const std::unique_ptr<OpenDocument>& open) { return open->rowId == rowId; });
}
