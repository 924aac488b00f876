// The settings callbacks of the headless server and the replication of the
// knowledge-base folder with another computer.
#include "app/net_modes.h"

#include "app/headless_settings.h"
#include "app/log_output.h"
#include "core/identity.h"
#include "core/ini_file.h"
#include "core/log_text.h"
#include "core/kb_now.h"
#include "net/address.h"
#include "net/host_client.h"
#include "replication/kb_directory.h"
#include "replication/peer_book.h"

#include <SDL_log.h>

// Ties the settings file to the network code: two callbacks answer the headless server's questions
// about folder and peers, and one mode replicates the folder as a client. No state lives here
// between calls; whatever must last goes through the settings file. A KbPeerBook works on the
// IniFile it is built from, so its changes reach the disk with the settings.save that follows.
// Texts that come from a peer pass LogCleanText before they are logged.
std::string ServeFolderFor(const std::string& settingsPath) {
    IniFile settings;
    if (!settingsPath.empty()) settings.load(settingsPath);
    return KbDirectoryFor(settingsPath, settings.get("KnowledgeBase", "Folder", ""));
}

bool IsGrantedPeer(const std::string& settingsPath, const NetPeer& peer) {
    if (settingsPath.empty()) return false;
    IniFile settings;
    // Leaving here refuses the peer and also keeps the save calls below from replacing a file
    // whose content was not loaded.
    if (!settings.load(settingsPath)) return false;
    std::string error;
    KbPeerBook book(settings);
    if (book.granted(peer.identity)) {
        std::string oldName;
        // A granted peer costs a write just when its name has changed. The grant rests on the
        // identity, so a failed save is logged and the peer is still let in.
        if (book.renamePeer(peer.identity, peer.name, oldName)) {
            SDL_Log("Gegenstelle umbenannt: %s → %s", LogCleanText(oldName).c_str(),
                    LogCleanText(IniCleanValue(peer.name)).c_str());
            if (!settings.save(settingsPath, error)) SDL_Log("Einstellungen: %s", error.c_str());
        }
        return true;
    }
    // Recording the request does not admit the peer: the answer stays false until its identity is
    // granted in the file. If the save fails, the request is gone, since book and settings end
    // with this call.
    book.addRequest(peer.identity, peer.name, peer.fingerprint, peer.address, KbNow());
    if (!settings.save(settingsPath, error)) SDL_Log("Einstellungen: %s", error.c_str());
    return false;
}

int RunHostReplicateMode(const CommandLine& commandLine, const std::string& host) {
    std::string settingsPath;
    IniFile settings;
    Identity identity;
    if (!PrepareHeadlessRun(commandLine, settingsPath, settings, identity)) return 1;
    const std::string folder = KbDirectoryFor(settingsPath, settings.get("KnowledgeBase", "Folder", ""));
    KbDirectoryList listing = KbListDirectory(folder);
    SDL_Log("Tavri-Verzeichnis: %s (%d Datenbanken, %d übers Netz erlaubt)", folder.c_str(),
            static_cast<int>(listing.all.size()), static_cast<int>(listing.offered.size()));

    KbPeerBook book(settings);
    NetClientOptions options;
    options.progress = LogReplicationProgress;
    options.ports = NetDefaultPorts();
    options.software = AgentName();
    // Must be looked up before connecting, under the same host text that rememberPartner gets
    // below; otherwise a computer remembered there would not be recognised here.
    options.expectedIdentity = book.expectedIdentity(host);
    NetHostReport report = NetReplicator::replicateHost(identity, folder, host, options);

    SDL_Log("Replikation %s: %s", report.ok ? "fertig" : "fehlgeschlagen", LogCleanText(report.summary()).c_str());
    for (const auto& r : report.reports)
        for (const auto& line : r.rejections) SDL_Log("Abgelehnt: %s", LogCleanText(line).c_str());

    // Trust on first use: the identity met now is the one expected next time.
    if (!settingsPath.empty() &&
        book.rememberPartner(host, report.peer.identity, report.peer.name, report.peer.fingerprint)) {
        const std::string name = IniCleanValue(report.peer.name);
        std::string error;
        if (settings.save(settingsPath, error))
            SDL_Log("Rechner %s gemerkt: %s (%s)", LogCleanText(host).c_str(), LogCleanText(name).c_str(),
                    LogCleanText(report.peer.fingerprint).c_str());
        else
            SDL_Log("Einstellungen: %s", error.c_str());
    }
    // The exit code follows the replication alone: when the partner could not be saved, a
    // successful run still returns 0.
    return report.ok ? 0 : 1;
}
