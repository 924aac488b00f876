// The embedded network server that offers the knowledge-base folder, and the
// grants dialog. Threads: the server calls back on its own threads; those
// callbacks touch only the members guarded by netMutex_ (the served folder,
// whether serving is wanted). Lock order: netMutex_ before the replication
// log's mutex, which is innermost; NetServer::stop is never called while
// netMutex_ is held. Everything else belongs to the GUI thread.
#pragma once

#include <string>

#include "core/mutex.h"
#include "net/server.h"

class GuiDialog;
class GuiWindow;

class NetworkControl {
public:
    NetworkControl() = default;
    ~NetworkControl() { stopNet(); }
    NetworkControl(const NetworkControl&) = delete;
    NetworkControl& operator=(const NetworkControl&) = delete;

    // Offers the folder while a knowledge base allows it; stops the server.
    void startNet();
    void stopNet() { server_.stop(); }
    bool running() const { return server_.running(); }
    // The folder the server offers and whether one of its knowledge bases
    // allows network replication.
    void setServedDirectory(const std::string& directory, bool wanted);
    // A dialog closed: the grants dialog is forgotten when it was this one.
    void dialogClosed(const GuiWindow* dialog);

private:
    friend class MainWindowTestAccess;

    NetServer server_;
    CoreMutex netMutex_;
    bool netWanted_ = false;       // guarded by netMutex_
    std::string servedDirectory_;  // guarded by netMutex_
    GuiDialog* grantsDialog_ = nullptr;
};
