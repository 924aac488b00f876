// The documents open in windows of their own. A window is found again by its
// list row id, never by a pointer kept elsewhere, so one closed meanwhile is
// simply not found. Until documents can be opened, nothing here opens a
// window; the window's questions about unsaved changes already ask it. GUI
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct AppWindow;

class DocumentWindows {
public:
    // One document window.
    struct OpenDocument {
        AppWindow* window = nullptr;
        int rowId = 0;
        bool readOnly = false;
        bool modified = false;
    };

    const std::vector<std::unique_ptr<OpenDocument>>& windows() const { return windows_; }
    // Whether a window has changes not yet saved.
    bool anyModified() const;
    // Closes a window; `ask`: first the question about its changes.
    void closeWindow(OpenDocument& window, bool ask);
    // Closes every window without a question (another knowledge base comes).
    void closeAll();
    // Saves every modified window; false when one could not be saved.
    bool saveAll();
    // The changes of every window are dropped (the user said No).
    void dropChanges();
    // Whether an open window still shows the blob: a purge keeps it.
    bool blobInOpenWindow(const std::string& blobId);

private:
    friend class MainWindowTestAccess;
    std::vector<std::unique_ptr<OpenDocument>> windows_;
};
