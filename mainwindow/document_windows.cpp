// The document windows: what the main window asks of them before they exist.
#include "mainwindow/document_windows.h"

#include <algorithm>

bool DocumentWindows::anyModified() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const std::unique_ptr<OpenDocument>& doc) { return doc->modified; });
}

// No window is ever opened yet: closing one changes nothing a user sees.
void DocumentWindows::closeWindow(OpenDocument&, bool) {}

void DocumentWindows::closeAll() {
    while (!windows_.empty()) {
        size_t before = windows_.size();
        closeWindow(*windows_.back(), false);
        // closeWindow drops the record; should it keep one, it goes here so
        // that no window of the old knowledge base survives.
        if (windows_.size() == before) windows_.pop_back();
    }
}

bool DocumentWindows::saveAll() { return true; }

void DocumentWindows::dropChanges() {
    for (const std::unique_ptr<OpenDocument>& doc : windows_) doc->modified = false;
}

bool DocumentWindows::blobInOpenWindow(const std::string&) { return false; }
