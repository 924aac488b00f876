// The embedded network server that offers the knowledge-base folder, the
// grants that decide who may replicate with it, and the grants dialog.
// Threads: the server calls back on its own threads; those callbacks touch
// only the members guarded by netMutex_ (the granted and refused identities,
// the queues of requests, contacts and replicated files, the served folder)
// and the replication log, which has its own mutex. Lock order: netMutex_
// before the replication log's mutex, which is innermost; NetServer::stop is
// never called while netMutex_ is held. Everything else belongs to the GUI
// thread; pollNet moves the queues out on it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "mainwindow/window_host.h"
#include "net/server.h"

class GrantsDialog;
class GuiWindow;
class ReplicationLog;

class NetworkControl {
public:
    NetworkControl(WindowHost& host, ReplicationLog& log);
    ~NetworkControl() { server_.stop(); }
    NetworkControl(const NetworkControl&) = delete;
    NetworkControl& operator=(const NetworkControl&) = delete;

    // Offers the folder; with a locked identity it says why it cannot.
    void startNet();
    void stopNet();
    bool running() const { return server_.running(); }
    // The server's instance while it runs, else empty: searches and client
    // sessions skip it so that the program never finds itself.
    std::string instance() const { return server_.running() ? server_.instance() : std::string(); }
    // The folder the server offers and whether one of its knowledge bases
    // allows network replication.
    void setServedDirectory(const std::string& directory, bool wanted);
    // Recomputes from the folder whether to serve, and starts or stops.
    void updateNetOffer();
    // A server that could not start (its port taken, the identity locked)
    // is tried again by the next pollNet: the identity changed.
    void retryOffer();
    // Allows or forbids network replication of the open knowledge base; the
    // status text it showed, empty when nothing changed.
    std::string setNetAllowed(bool allowed);
    // Every frame: starts a wanted server once, takes over what the
    // server's threads queued.
    void pollNet();
    // A peer's new name into [NetGrants] and [NetPartners]; true when
    // something changed (the caller saves).
    bool updatePeerName(const std::string& identityUuid, const std::string& newName);

    // ---- grants
    // The granted identities and the blocked set from the settings.
    void loadNetGrants();
    bool isGranted(const std::string& identityUuid);
    void grantIdentity(const std::string& identityUuid, const std::string& name, const std::string& fingerprint);
    void blockIdentity(const std::string& identityUuid);
    void unblockIdentity(const std::string& identityUuid);
    // The dialog's remove action: lifts a block, else drops grant and request.
    void removeGrant(const std::string& identityUuid);
    void showGrantsDialog();
    void fillGrantsDialog();

    // A dialog closed: the grants dialog is forgotten when it was this one.
    void dialogClosed(const GuiWindow* dialog);

private:
    friend class MainWindowTestAccess;

    // The grant action of the dialog: the request's name and fingerprint.
    void grantRequest(const std::string& identityUuid);
    // Saves the settings; a failure reaches the status bar and the dialog.
    void saveOrSay(const std::string& done);
    void setDialogStatus(const std::string& text);
    void askAboutRequest(const NetPeer& peer);
    void takeRequestAnswer(const NetPeer& peer, int value);
    bool decidePeerAccess(const NetPeer& peer);

    WindowHost& host_;
    ReplicationLog& log_;
    NetServer server_;
    bool netWanted_ = false;
    bool netStartTried_ = false;
    // Why the last start offered nothing; empty after a start that did.
    std::string notOffered_;
    // The request asked about; its identity is empty while none is open.
    NetPeer requestInQuestion_;
    GrantsDialog* grantsDialog_ = nullptr;
    // identity → (name, fingerprint) as the dialog lists it.
    std::map<std::string, std::pair<std::string, std::string>> grantRows_;

    CoreMutex netMutex_;
    std::string servedDirectory_;          // guarded by netMutex_
    std::set<std::string> grantedIds_;     // guarded by netMutex_
    std::set<std::string> blockedIds_;     // guarded by netMutex_: refused in this run
    std::vector<NetPeer> netRequests_;     // guarded by netMutex_
    std::vector<NetPeer> netContacts_;     // guarded by netMutex_
    std::vector<std::string> replicated_;  // guarded by netMutex_
};
