// A new replica from another computer: the LAN search, the host-search
// dialog, the catalogue of one host, the fetch-replica dialog and the new
// replica created and replicated at once.
#include <SDL.h>

#include <cstdlib>

#include "controls/input_box.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "dialogs/fetch_replica_dialog.h"
#include "dialogs/host_search_dialog.h"
#include "mainwindow/network_control.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "net/address.h"
#include "net/replica.h"
#include "replication/peer_book.h"
#include "replication/replication_log.h"

namespace {

// The parts of a "," list, trimmed, empty ones dropped.
std::vector<std::string> SplitCommaList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets the part after a last comma be looked at too; start never exceeds the length
    // there, so substr cannot throw. For "a, ,b" the parts are "a", " " and "b": the middle one is
    // empty once trimmed and is dropped, and start then becomes 6, past the length 5.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string part = TrimSpace(text.substr(start, end - start));
        if (!part.empty()) out.push_back(part);
        start = end + 1;
    }
    return out;
}

}  // namespace

void ReplicationControl::prepareSearchOptions(NetDiscoverOptions& options) const {
    const IniFile& settings = host_.settings();
    // Starts from a fresh object, so nothing from an earlier search remains in the caller's
    // options.
    options = NetDiscoverOptions{};
    options.ports = NetDefaultPorts();
    options.waitMs = 1500;
    options.hosts = SplitCommaList(settings.get("Network", "Search", ""));
    std::vector<int> ports;
    for (const std::string& part : SplitCommaList(settings.get("Network", "SearchPorts", ""))) {
        char* end = nullptr;
        long port = std::strtol(part.c_str(), &end, 10);
        // An entry that does not begin with a number leaves end at the start of the text and is
        // dropped, as is one outside 1 to 65535, such as 0 or 70000.
        if (end != part.c_str() && port >= 1 && port <= 65535) ports.push_back(static_cast<int>(port));
    }
    // Usable ports from the settings replace the defaults instead of adding to them. If none was
    // usable, the defaults stay, so a search always has ports to ask.
    if (!ports.empty()) options.ports = ports;
}

void ReplicationControl::startHostSearch() {
    // The one worker is shared by searches, catalogues and replications, so a new job is turned
    // away while it or a LAN step is busy.
    if (worker_.running() || lanStep_.active) {
        showStatus(kRunning);
        return;
    }
    Job job;
    job.kind = Job::Search;
    prepareSearchOptions(job.search);
    SDL_Log("Neue Replik: suche im LAN");
    if (startWorker(std::move(job), "search")) {
        host_.setStatus("Neue Replik: suche Rechner im LAN ...");
    } else {
        host_.setStatus(std::string("Nicht gestartet: ") + kNoThread);
    }
    host_.requestFrame();
}

void ReplicationControl::finishSearch(const JobResults& results) {
    // A search that could not ask (no network) still opens the dialog: the
    // known partners and "Anderer Rechner ..." need no search.
    if (!results.searchError.empty())
        SDL_Log("Suche im LAN: %s", results.searchError.c_str());
    else
        SDL_Log("Suche im LAN: %d Tavri-Instanzen gefunden", static_cast<int>(results.found.size()));
    host_.setStatus("");
    HostSearchDialog* dialog =
        ShowHostSearch("Rechner mit Tavri (im LAN gefunden oder schon bekannt): welche Datenbanken bieten sie an?");
    if (!dialog) return;
    // hostChoices_ runs parallel to the rows: entry i is the address to contact for row i. Both
    // lists must grow together, first the hosts found, then the remaining partners.
    hostChoices_.clear();
    const std::vector<KbPeer> partners = KbPeerBook(host_.settings()).partners();
    std::vector<bool> marked(partners.size(), false);
    std::vector<HostSearchDialog::Row> rows;
    for (const NetFound& found : results.found) {
        bool known = false;
        for (size_t i = 0; i < partners.size(); ++i) {
            const std::string& identity = partners[i].identity;
            // A partner is recognised by its address or, if its identity is known, by that, so one
            // that now answers under another address is still found. The loop does not stop at the
            // first hit, because several stored entries can belong to the same computer and each
            // must be marked, or it would be listed again below.
            if (partners[i].key == found.host() || (!identity.empty() && identity == found.identity)) {
                marked[i] = true;
                known = true;
            }
        }
        rows.push_back({found.host(), found.computer, found.name + " (" + found.fingerprint + ")",
                        known ? "im LAN, bekannt" : "im LAN"});
        hostChoices_.push_back(found.host());
    }
    for (size_t i = 0; i < partners.size(); ++i) {
        if (marked[i]) continue;
        const KbPeer& partner = partners[i];
        std::string id = partner.name.empty() ? "" : partner.name + " (" + partner.fingerprint + ")";
        rows.push_back({partner.key, "", id, "bekannt"});
        hostChoices_.push_back(partner.key);
    }
    dialog->setRows(rows);
    if (!results.searchError.empty())
        dialog->setStatus("Rechner suchen: " + results.searchError + "; sonst \"Anderer Rechner ...\"");
    else
        dialog->setStatus(rows.empty() ? "Keine gefunden: es antworten nur Tavri, die etwas zum Replizieren anbieten "
                                         "(Firewall: UDP 7777-7779); sonst \"Anderer Rechner ...\""
                                       : std::to_string(results.found.size()) + " im LAN gefunden");
    // Any other value, such as closing the dialog, does nothing. The selected row is checked
    // against hostChoices_ before use, since it can be negative.
    host_.ask(WindowHost::HostSearch, dialog, [this, dialog](GuiWindow*, int value) {
        if (value == HostSearchDialog::SearchAgainResult) {
            startHostSearch();
        } else if (value == HostSearchDialog::OtherHostResult) {
            askFetchReplica();
        } else if (value == HostSearchDialog::ListKbsResult) {
            int row = dialog->selectedRow();
            if (row >= 0 && static_cast<size_t>(row) < hostChoices_.size()) startCatalog(hostChoices_[row]);
        }
    });
    host_.requestFrame();
}

void ReplicationControl::askFetchReplica() {
    if (worker_.running() || lanStep_.active) {
        showStatus(kRunning);
        return;
    }
    const std::vector<KbPeer> partners = KbPeerBook(host_.settings()).partners();
    // The first known partner is offered as the default, and the field is empty if there is none.
    GuiWindow* box = GuiInputBox("Anderer Rechner: Name oder IP-Adresse, wahlweise mit :Port", "Rechner wählen",
                                 partners.empty() ? "" : partners.front().key, 0);
    host_.ask(WindowHost::FetchReplicaHost, box, [this](GuiWindow* dialog, int value) {
        // The handler receives the general window type; the pointer cast gives null if it is not
        // an input dialog, and the test below then skips the search for a value.
        auto* input = dynamic_cast<GuiInputDialog*>(dialog);
        if (value == ModalResult::OK && input) startCatalog(TrimSpace(input->getValue()));
    });
}

void ReplicationControl::startCatalog(const std::string& host) {
    std::string name;
    int port = 0;
    // The split serves only as a check of the form; name and port are not used further, and the
    // host text goes on as it was entered.
    if (!NetSplitHostPort(host, name, port)) {
        showStatus("Ungültige Adresse: " + host);
        return;
    }
    // Checked here again although askFetchReplica did so, because another job may have started
    // while its dialog was open.
    if (worker_.running() || lanStep_.active) {
        showStatus(kRunning);
        return;
    }
    if (!host_.canSign()) {
        showStatus(kLocked);
        return;
    }
    Job job;
    job.kind = Job::Catalog;
    // Sends along the identity that the settings expect at this address, so the job has it to
    // compare with the one that answers.
    job.partners = {{host, KbPeerBook(host_.settings()).expectedIdentity(host)}};
    job.catalogHost = host;
    SDL_Log("Katalog von %s", host.c_str());
    if (startWorker(std::move(job), "catalog")) {
        showStatus("Frage " + host + " ...");
    } else {
        showStatus(std::string("Nicht gestartet: ") + kNoThread);
    }
}

void ReplicationControl::finishCatalog(const Job& job, const JobResults& results) {
    const NetHostCatalog& catalog = results.catalog;
    const std::string& host = job.catalogHost;
    if (!catalog.ok) {
        SDL_Log("Katalog von %s: %s", host.c_str(), catalog.error.c_str());
        showStatus("Neue Replik: " + host + ": " + catalog.error);
        return;
    }
    SDL_Log("Katalog von %s (%s): %d Datenbanken", host.c_str(), catalog.peer.name.c_str(),
            static_cast<int>(catalog.kbs.size()));
    host_.setStatus("");
    FetchReplicaDialog* dialog =
        ShowFetchReplica(host + " (ID " + catalog.peer.name + ", " + catalog.peer.fingerprint + ") bietet an:");
    if (!dialog) return;
    std::vector<FetchReplicaDialog::Row> rows;
    // The rows keep the order of catalog.kbs, so that the selected row is also the index into it
    // in takeFetchAnswer.
    for (const NetRemoteKb& kb : catalog.kbs) rows.push_back({kb.name, kb.localPath});
    dialog->setRows(rows);
    dialog->setStatus(catalog.kbs.empty() ? "Der Rechner bietet keine Datenbank an"
                                          : "Holen: neue Replik im Tavri-Verzeichnis (\"schon hier\": mit dem "
                                            "Rechner replizieren)");
    // The catalogue is captured as a copy: the answer comes after this method has returned, when
    // the results it refers to may no longer exist.
    host_.ask(WindowHost::FetchReplica, dialog, [this, dialog, catalog](GuiWindow*, int value) {
        if (value == ModalResult::OK) takeFetchAnswer(catalog, dialog->selectedRow());
    });
    host_.requestFrame();
}

void ReplicationControl::takeFetchAnswer(const NetHostCatalog& catalog, int row) {
    if (row < 0 || static_cast<size_t>(row) >= catalog.kbs.size()) return;
    const NetRemoteKb& chosen = catalog.kbs[static_cast<size_t>(row)];
    // A filled localPath means that this knowledge base already exists here, so no second replica
    // is created: the host is remembered and replication with it starts.
    if (!chosen.localPath.empty()) {
        SDL_Log("Gibt es hier schon: %s; repliziere mit %s", chosen.name.c_str(), catalog.host.c_str());
        rememberPartner(catalog);
        startReplication(false, catalog.host, false);
        return;
    }
    std::string path, error;
    // On failure nothing else has happened yet: the host is not remembered and no replication
    // starts.
    if (!NetCreateReplica(host_.identity(), host_.kbDirectory(), chosen, path, error)) {
        showStatus("Replik nicht angelegt: " + error);
        return;
    }
    SDL_Log("Replik angelegt: %s (%s von %s)", path.c_str(), chosen.name.c_str(), catalog.host.c_str());
    log_.add("Partner", "Neue Replik: " + chosen.name + " von " + catalog.host);
    rememberPartner(catalog);
    // The folder now holds one more file, so whether to serve has to be worked out again.
    network_.updateNetOffer();
    // Noted before the replication starts, so that the path, name and database of the new replica
    // are at hand when it runs.
    newReplica_ = {path, chosen.name, chosen.database};
    startReplication(false, catalog.host, false);
}

void ReplicationControl::rememberPartner(const NetHostCatalog& catalog) {
    // On false the method ends without saving or logging, so settings are written only when the
    // book reports a change.
    if (!KbPeerBook(host_.settings())
             .rememberPartner(catalog.host, catalog.peer.identity, catalog.peer.name, catalog.peer.fingerprint))
        return;
    host_.saveSettings();
    // The name and fingerprint were sent by the other computer, so the log gets them cleaned in
    // the way values for the settings file are.
    const std::string name = IniCleanValue(catalog.peer.name), fingerprint = IniCleanValue(catalog.peer.fingerprint);
    SDL_Log("Rechner gemerkt: %s (%s)", catalog.host.c_str(), name.c_str());
    log_.add("Partner", "Rechner " + catalog.host + " gemerkt: " + name + " (" + fingerprint + ")");
}
