// The embedded network server: offering the folder, the server's callbacks,
// the requests of peers without a grant, and the grants dialog.
#include "mainwindow/network_control.h"

#include <SDL.h>

#include <filesystem>

#include "controls/message_box.h"
#include "core/blocked_identities.h"
#include "core/ini_file.h"
#include "core/kb_now.h"
#include "core/text.h"
#include "dialogs/grants_dialog.h"
#include "mainwindow/window_helpers.h"
#include "net/address.h"
#include "replication/kb_directory.h"
#include "replication/peer_book.h"
#include "replication/replication_log.h"
#include "store/knowledge_base.h"

// Connects the embedded server, the stored grants and the grants dialog. A peer's question enters
// through decidePeerAccess, which answers at once from grantedIds_ and leaves a queue entry;
// pollNet later turns that entry into a renamed partner, a stored request or a question box on the
// GUI thread. Grants and blocks are written to the settings through KbPeerBook first, and
// loadNetGrants must follow, because the server's callbacks see only the copy it publishes. After
// such a change the settings are saved and the dialog's rows are built again from the book.
NetworkControl::NetworkControl(WindowHost& host, ReplicationLog& log) : host_(host), log_(log) {}

void NetworkControl::startNet() {
    // Set before anything can fail, so that pollNet, which tests this flag every frame, does not
    // repeat a failing start each time. retryOffer and updateNetOffer clear it again.
    netStartTried_ = true;
    if (server_.running()) return;
    // Any text in notOffered_ belongs to the attempt now beginning; setNetAllowed reads it
    // afterwards to explain why the server is not running.
    notOffered_.clear();
    if (!host_.canSign()) {
        notOffered_ = "Im Netz anbieten: zuerst die ID entsperren (Extras → ID ...)";
        host_.setStatus(notOffered_);
        host_.requestFrame();
        return;
    }
    IniFile& settings = host_.settings();
    NetServerOptions options;
    options.listen = settings.get("Network", "Listen", "");
    std::string error;
    // A bad port setting is reported but does not end the start; the server is still started with
    // what options.ports holds after the call.
    if (!NetPortsFromSetting(settings.get("Network", "Port", ""), options.ports, error)) {
        SDL_Log("tavri.ini: %s", error.c_str());
        log_.add("Server", "tavri.ini: " + error);
    }
    options.timeoutMs = 30000;
    options.software = AgentName();
    options.discovery = true;
    // The folder is read from the member at each call instead of being fixed here, so
    // setServedDirectory takes effect on a running server. The lambda returns a copy made while
    // the lock is held.
    options.folder = [this] {
        CoreLock lock(netMutex_);
        return servedDirectory_;
    };
    options.isGranted = [this](const NetPeer& peer) { return decidePeerAccess(peer); };
    options.isBlocked = [this](const NetPeer& peer) {
        CoreLock lock(netMutex_);
        return blockedIds_.count(peer.identity) > 0;
    };
    // The server's threads leave their news for pollNet (and the log's
    // dialog) and wake the window, which may be resting.
    options.log = [this](const std::string& text) {
        SDL_Log("Netz: %s", text.c_str());
        log_.add("Server", text);
        host_.wake();
    };
    // The inner block ends the lock before the window is woken, so netMutex_ is not held during
    // the call into the host.
    options.replicated = [this](const std::string& path) {
        {
            CoreLock lock(netMutex_);
            replicated_.push_back(path);
        }
        host_.wake();
    };
    // The string may still hold the message about the port setting, which must not be mixed into
    // the reason for a failed start.
    error.clear();
    if (!server_.start(host_.identity(), options, error)) {
        SDL_Log("Nicht im Netz angeboten: %s", error.c_str());
        notOffered_ = "Nicht im Netz angeboten: " + error;
        log_.add("Server", notOffered_);
        host_.setStatus(notOffered_);
    } else {
        const std::string& folder = host_.kbDirectory();
        KbDirectoryList listing = KbListDirectory(folder);
        SDL_Log("Im Netz angeboten auf Port %d: %s (%d Datenbanken, %d übers Netz erlaubt)", server_.port(),
                folder.c_str(), static_cast<int>(listing.all.size()), static_cast<int>(listing.offered.size()));
        std::string text = "Im Netz angeboten auf Port " + std::to_string(server_.port()) + ": " +
                           std::to_string(listing.offered.size()) + " Datenbanken aus " + folder;
        log_.add("Server", text);
        host_.setStatus(text);
    }
    host_.requestFrame();
}

void NetworkControl::stopNet() {
    if (!server_.running()) return;
    server_.stop();
    SDL_Log("Nicht mehr im Netz angeboten");
    log_.add("Server", "Nicht mehr im Netz angeboten");
}

// The folder is shared with the server's threads, hence the lock. Setting the wish starts nothing
// by itself: pollNet starts the server on a later frame if no attempt was made yet.
void NetworkControl::setServedDirectory(const std::string& directory, bool wanted) {
    CoreLock lock(netMutex_);
    servedDirectory_ = directory;
    netWanted_ = wanted;
}

// Does nothing while the server runs. Otherwise it only clears the flag, and the next pollNet
// makes the attempt if serving is wanted and the identity can sign.
void NetworkControl::retryOffer() {
    if (!server_.running()) netStartTried_ = false;
}

void NetworkControl::updateNetOffer() {
    const std::string& folder = host_.kbDirectory();
    // Serving is wanted only with a folder set and at least one knowledge base in it that is
    // offered. When the last one is withdrawn the list becomes empty and the server is stopped
    // below.
    netWanted_ = !folder.empty() && !KbListDirectory(folder).offered.empty();
    if (netWanted_ && !server_.running()) {
        netStartTried_ = false;
        startNet();
    } else if (!netWanted_ && server_.running()) {
        stopNet();
    }
}

std::string NetworkControl::setNetAllowed(bool allowed) {
    KnowledgeBase* kb = host_.knowledgeBase();
    // Shows the text and returns the same text, so that each exit below can report to the status
    // bar and to the caller in one statement.
    auto say = [this](const std::string& text) {
        host_.setStatus(text);
        host_.requestFrame();
        return text;
    };
    if (!kb) return say("Zuerst eine Datenbank anlegen oder öffnen");
    if (kb->netReplication() == allowed) return "";
    std::string error;
    if (!kb->setNetReplication(allowed, error)) return say("Nicht geändert: " + error);
    // The setting is stored in the knowledge base wherever it lies, but updateNetOffer looks only
    // into the Tavri folder. One outside it can therefore be allowed without causing a start,
    // which the status text adds.
    bool inFolder = KbInDirectory(host_.kbDirectory(), kb->path);
    SDL_Log("Mit anderen Rechnern replizieren %s: %s%s", allowed ? "erlaubt" : "nicht erlaubt", kb->name.c_str(),
            inFolder ? "" : " (nicht im Tavri-Verzeichnis)");
    log_.add("Partner",
             kb->name + (allowed ? ": mit anderen Rechnern replizieren" : ": nicht mehr mit anderen Rechnern"));
    std::string status = kb->name + (allowed ? ": wird mit anderen Rechnern repliziert"
                                             : ": wird nicht mehr mit anderen Rechnern repliziert");
    if (allowed && !inFolder) status += ", liegt aber nicht im Tavri-Verzeichnis";
    // Must come after setNetReplication, since it lists the folder anew, and before the final say:
    // startNet and its failures write the status bar too, and the text about this knowledge base
    // has to be the last one.
    updateNetOffer();
    // Allowed, yet nobody can reach it: the reason the server did not start
    // is what the user must read, not that it replicates.
    if (allowed && inFolder && !server_.running() && !notOffered_.empty())
        status = kb->name + ": darf mit anderen Rechnern replizieren – " + notOffered_;
    return say(status);
}

// Runs on the server's thread.
bool NetworkControl::decidePeerAccess(const NetPeer& peer) {
    bool granted = false;
    {
        // Three outcomes: a granted peer goes to the contacts, so that pollNet can take over a
        // changed name; an unknown one goes to the requests; one refused in this run is turned
        // away without a new entry, so it does not raise the question again. The last two both
        // return false.
        CoreLock lock(netMutex_);
        granted = grantedIds_.count(peer.identity) > 0;
        if (granted)
            netContacts_.push_back(peer);
        else if (!blockedIds_.count(peer.identity))
            netRequests_.push_back(peer);
    }
    host_.wake();
    return granted;
}

void NetworkControl::pollNet() {
    // The test of canSign comes before the call, so a locked identity does not use up the single
    // attempt: the start happens on the first frame after unlocking if none was tried before.
    if (netWanted_ && !netStartTried_ && !server_.running() && host_.canSign()) startNet();
    std::vector<NetPeer> contacts, requests;
    std::vector<std::string> replicated;
    {
        // Swapping with empty vectors takes the whole content in constant time. The lock is gone
        // before the slow work below, which writes settings and opens windows, and calls functions
        // that lock netMutex_ themselves.
        CoreLock lock(netMutex_);
        contacts.swap(netContacts_);
        requests.swap(netRequests_);
        replicated.swap(replicated_);
    }
    bool renamed = false;
    // The call stands to the left of the ||, so it runs for every contact. The other way round,
    // the first rename would short-circuit the rest and their new names would be lost.
    for (const NetPeer& peer : contacts) renamed = updatePeerName(peer.identity, peer.name) || renamed;
    if (renamed) {
        host_.saveSettings();
        fillGrantsDialog();
    }
    if (!requests.empty()) {
        KbPeerBook book(host_.settings());
        for (const NetPeer& peer : requests) {
            // Every request is stored before any question is asked, so those not asked about can
            // still be granted from the dialog.
            book.addRequest(peer.identity, peer.name, peer.fingerprint, peer.address, KbNow());
            log_.add("Freigabe", "Anfrage von " + peer.name + " (" + peer.fingerprint + ") auf " + peer.address);
            host_.setStatus("Anfrage zur Replikation von " + peer.name + " (" + peer.fingerprint +
                            "): Extras → Freigaben ...");
        }
        host_.saveSettings();
        fillGrantsDialog();
        // At most one question is open, and it concerns the newest request of this batch. With
        // three requests queued, the third is asked about and the first two wait in the grants
        // dialog.
        if (!host_.questionPending() && requestInQuestion_.identity.empty()) askAboutRequest(requests.back());
        host_.requestFrame();
    }
    for (const std::string& path : replicated) {
        KnowledgeBase* kb = host_.knowledgeBase();
        if (!kb) continue;
        std::filesystem::path p(path);
        // Only a file that is the open knowledge base leads to a reload: its folder and its file
        // name must both match. Others need nothing here.
        if (!KbInDirectory(p.parent_path().string(), kb->path)) continue;
        if (std::filesystem::path(kb->path).filename() != p.filename()) continue;
        host_.reloadKnowledgeBase("Nach der Replikation übers Netz");
        host_.setStatus("Übers Netz repliziert: " + kb->name);
        host_.requestFrame();
    }
}

void NetworkControl::askAboutRequest(const NetPeer& peer) {
    // The name is the peer's choice: a long word of it wraps instead of
    // pushing the fingerprint and the address out of the box.
    GuiWindow* box = MainMessageBox(
        BreakLongWords("\"" + peer.name + "\" (Fingerabdruck " + peer.fingerprint + ") auf " + peer.address +
                           " möchte die Datenbanken aus " + host_.kbDirectory() + " replizieren.\n\nFreigeben?",
                       kQuestionWordBytes),
        "Anfrage zur Replikation", MainBox::YesNo);
    // Without a box requestInQuestion_ stays empty, so a later request can still be asked about.
    if (!box) return;
    requestInQuestion_ = peer;
    host_.ask(WindowHost::ReplicationRequest, box, [this](GuiWindow*, int value) {
        // The member is emptied before the answer is handled, which ends the question for pollNet.
        // The explicit reset is needed because a moved-from string has no guaranteed content, and
        // an empty identity is the sign that nothing is being asked.
        NetPeer asked = std::move(requestInQuestion_);
        requestInQuestion_ = NetPeer{};
        takeRequestAnswer(asked, value);
    });
}

// Yes stores a lasting grant. Every other value, including a closed box, refuses the identity only
// in memory: the request stays in the settings, so the user can still grant it from the dialog,
// and grantIdentity then lifts the refusal.
void NetworkControl::takeRequestAnswer(const NetPeer& peer, int value) {
    if (value == ModalResult::Yes) {
        grantIdentity(peer.identity, peer.name, peer.fingerprint);
        host_.setStatus("Freigegeben: " + peer.name + " (" + peer.fingerprint + ")");
        // Comes after the success text because saveOrSay is silent when saving works and replaces
        // the text when it fails.
        saveOrSay("Freigegeben: " + peer.name + " (" + peer.fingerprint + ")");
    } else {
        {
            CoreLock lock(netMutex_);
            blockedIds_.insert(peer.identity);
        }
        log_.add("Freigabe", "Abgelehnt: " + peer.name + " (" + peer.fingerprint + ")");
        SDL_Log("Abgelehnt: %s (%s)", peer.name.c_str(), peer.fingerprint.c_str());
        host_.setStatus("Abgelehnt: " + peer.name + " (Extras → Freigaben ...)");
    }
    fillGrantsDialog();
    host_.requestFrame();
}

bool NetworkControl::updatePeerName(const std::string& identityUuid, const std::string& newName) {
    std::string oldName;
    if (!KbPeerBook(host_.settings()).renamePeer(identityUuid, newName, oldName)) return false;
    std::string shown = IniCleanValue(newName);
    SDL_Log("Gegenstelle umbenannt: %s → %s", oldName.c_str(), shown.c_str());
    log_.add("Partner", "ID umbenannt: " + oldName + " → " + shown);
    return true;
}

// ---- grants

void NetworkControl::loadNetGrants() {
    KbSetBlockedIdentities(KbBlockedFromIni(host_.settings()));
    // The set is built without the lock and then swapped in, so the server's threads wait only for
    // the swap. The old content is freed after the lock is released, as locals are destroyed in
    // reverse order.
    std::set<std::string> granted = KbPeerBook(host_.settings()).grantedIdentities();
    CoreLock lock(netMutex_);
    grantedIds_.swap(granted);
}

bool NetworkControl::isGranted(const std::string& identityUuid) {
    CoreLock lock(netMutex_);
    return grantedIds_.count(identityUuid) > 0;
}

void NetworkControl::grantIdentity(const std::string& identityUuid, const std::string& name,
                                   const std::string& fingerprint) {
    KbPeerBook book(host_.settings());
    book.grant(identityUuid, name, fingerprint);
    book.removeRequest(identityUuid);
    loadNetGrants();
    {
        // loadNetGrants takes netMutex_ itself, so the lock may begin only after it has returned.
        // Erasing the refusal lets an identity declined earlier in this run count as accepted
        // everywhere.
        CoreLock lock(netMutex_);
        blockedIds_.erase(identityUuid);
    }
    SDL_Log("Freigegeben: %s (%s)", name.c_str(), fingerprint.c_str());
    log_.add("Freigabe", "Freigegeben: " + name + " (" + fingerprint + ")");
}

void NetworkControl::grantRequest(const std::string& identityUuid) {
    // Kept as a copy, since grantIdentity removes the request from the settings while its name is
    // still needed for the messages.
    const KbPeer request = KbPeerBook(host_.settings()).request(identityUuid);
    grantIdentity(identityUuid, request.name, request.fingerprint);
    setDialogStatus("Freigegeben: " + request.name);
    saveOrSay("Freigegeben: " + request.name);
    fillGrantsDialog();
}

void NetworkControl::blockIdentity(const std::string& identityUuid) {
    if (identityUuid == host_.identity().identity) {
        setDialogStatus("Die eigene ID lässt sich nicht sperren");
        return;
    }
    // The name and fingerprint come from the rows last shown in the dialog. For an identity not
    // listed there, the identity itself serves as the name and the fingerprint stays empty.
    std::string name = identityUuid, fingerprint;
    auto row = grantRows_.find(identityUuid);
    if (row != grantRows_.end()) {
        name = row->second.first;
        fingerprint = row->second.second;
    }
    KbPeerBook book(host_.settings());
    book.setBlock(identityUuid, name, fingerprint, KbNow());
    // A block replaces both a grant and a request, so the identity ends up in one state only.
    book.removeGrant(identityUuid);
    book.removeRequest(identityUuid);
    loadNetGrants();
    SDL_Log("ID gesperrt: %s (%s)", name.c_str(), identityUuid.c_str());
    log_.add("Freigabe", "ID gesperrt: " + name + " (" + fingerprint + ")");
    std::string done = "Gesperrt: " + name + " – neue Einträge dieser ID nimmt dieser Rechner nicht mehr an";
    if (host_.knowledgeBase()) host_.refreshList();
    setDialogStatus(done);
    saveOrSay(done);
    fillGrantsDialog();
}

void NetworkControl::unblockIdentity(const std::string& identityUuid) {
    KbPeerBook book(host_.settings());
    // Read before the entry is removed, as the messages below still need the name.
    const std::string name = book.block(identityUuid).name;
    book.removeBlock(identityUuid);
    loadNetGrants();
    // Runs after loadNetGrants, so the lifted block is already gone from the published set when
    // the open knowledge base is told.
    if (KnowledgeBase* kb = host_.knowledgeBase()) kb->forgetLiftedBlocks();
    SDL_Log("Sperre aufgehoben: %s (%s)", name.c_str(), identityUuid.c_str());
    log_.add("Freigabe", "Sperre aufgehoben: " + name);
    std::string done = "Sperre aufgehoben: " + name + "; Abgelehntes kommt bei der nächsten Replikation";
    if (host_.knowledgeBase()) host_.refreshList();
    setDialogStatus(done);
    saveOrSay(done);
    fillGrantsDialog();
}

void NetworkControl::removeGrant(const std::string& identityUuid) {
    KbPeerBook book(host_.settings());
    // A block is handled first and ends the action: unblockIdentity saves and refreshes by itself,
    // and the identity does not regain a grant by it.
    if (book.blocked(identityUuid)) {
        unblockIdentity(identityUuid);
        return;
    }
    book.removeGrant(identityUuid);
    book.removeRequest(identityUuid);
    loadNetGrants();
    SDL_Log("Freigabe entfernt: %s", identityUuid.c_str());
    log_.add("Freigabe", "Freigabe entfernt: " + identityUuid);
    setDialogStatus("Entfernt");
    saveOrSay("Entfernt");
    fillGrantsDialog();
}

void NetworkControl::saveOrSay(const std::string& done) {
    if (host_.saveSettings()) return;
    // The change holds in memory: the server follows it until the program ends.
    std::string text = done + " – nicht gespeichert, gilt nur bis zum Beenden";
    host_.setStatus(text);
    setDialogStatus(text);
    host_.requestFrame();
}

void NetworkControl::setDialogStatus(const std::string& text) {
    if (grantsDialog_) grantsDialog_->setStatus(text);
}

void NetworkControl::showGrantsDialog() {
    GrantsDialog* dialog = ShowGrants("Diese IDs dürfen die Datenbanken aus " + host_.kbDirectory() +
                                      " übers Netz replizieren (Anfragen: abgewiesen, bis freigegeben):");
    if (!dialog) return;
    grantsDialog_ = dialog;
    // The pointer is dropped as soon as the dialog is answered, so setDialogStatus and
    // fillGrantsDialog do not reach a dialog that is gone.
    host_.ask(WindowHost::GrantsOpen, dialog, [this](GuiWindow*, int) { grantsDialog_ = nullptr; });
    dialog->onAllow = [this](const std::string& id) { grantRequest(id); };
    dialog->onRemove = [this](const std::string& id) { removeGrant(id); };
    dialog->onBlock = [this](const std::string& id) { blockIdentity(id); };
    // Works only after grantsDialog_ is set above, as it returns at once while that is null.
    fillGrantsDialog();
    dialog->setStatus(server_.running()
                          ? "Im Netz angeboten auf Port " + std::to_string(server_.port())
                          : "Nicht im Netz angeboten (keine Datenbank wird mit anderen Rechnern repliziert)");
}

void NetworkControl::fillGrantsDialog() {
    if (!grantsDialog_) return;
    KbPeerBook book(host_.settings());
    std::vector<GrantsDialog::Row> rows;
    for (const KbPeer& grant : book.grants())
        rows.push_back(
            {grant.identity, grant.name.empty() ? grant.identity : grant.name, grant.fingerprint, "freigegeben", ""});
    for (const KbPeer& request : book.requests()) {
        // An identity that already has a grant is listed once, as granted, and not a second time
        // as a request.
        if (book.granted(request.identity)) continue;
        std::string asked = request.address;
        if (!request.time.empty()) asked += ", " + IsoToLocalText(request.time);
        rows.push_back({request.identity, request.name, request.fingerprint, "Anfrage", asked});
    }
    for (const KbPeer& block : book.blocks())
        rows.push_back({block.identity, block.name.empty() ? block.identity : block.name, block.fingerprint, "gesperrt",
                        block.time.empty() ? "" : "seit " + IsoToLocalText(block.time)});
    grantRows_.clear();
    // Later rows win for the same identity. Blocks are added last, so their name and fingerprint
    // are the ones blockIdentity finds.
    for (const GrantsDialog::Row& row : rows) grantRows_[row.id] = {row.name, row.fingerprint};
    grantsDialog_->setRows(rows);
    host_.requestFrame();
}

void NetworkControl::dialogClosed(const GuiWindow* dialog) {
    // Compares addresses only and never reads through the pointer.
    if (dialog && dialog == grantsDialog_) grantsDialog_ = nullptr;
}
