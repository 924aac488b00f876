// Plays one screenplay against one application dialog and exits with the
// player's state, or 3 when the dialog's answer was not the one expected.
//
//   dialogs_list_runner DIR/<journey>.demo [SPEED]
//
// The journey's name (the file name without ".demo") chooses the dialog: the
// program opens it through its opening function with fixture data, installs
// the callbacks the main window would, and checks the result code and the
// accessors while it takes the dialog's answer, as the main window does.
#include <filesystem>
#include <map>

#include "controls/tree_list.h"
#include "dialogs/conflict_dialog.h"
#include "dialogs/fetch_replica_dialog.h"
#include "dialogs/grants_dialog.h"
#include "dialogs/host_search_dialog.h"
#include "dialogs/kb_info_dialog.h"
#include "dialogs/kb_list_dialog.h"
#include "dialogs/replication_log_dialog.h"
#include "tests/gui/screenplay_support.h"

namespace {

// What one journey opens and what it must end with.
struct Journey {
    // Opens and fills the dialog; gives null when the opening function does.
    std::function<GuiDialog*()> open;
    // The result code that the closing event must carry.
    int result = 0;
    // The accessors' values as one text, read at the answer.
    std::function<std::string(GuiDialog*)> read;
    // Has to match the text from read character by character, separators included.
    std::string expected;
};

// Kept outside the journeys because callbacks write to it long after open has returned. A run
// plays one journey, so it is not cleared.
std::vector<std::string> calls;  // what the dialog's callbacks reported

// Builds a version with one paragraph of one run. The title is the same for all, so the versions
// differ in author, body and time.
ConflictDialog::Version RunnerVersion(const std::string& author, const std::string& body, const std::string& time) {
    ConflictDialog::Version v;
    v.info.author = author;
    v.info.signature.state = KbSignatureInfo::Unsigned;
    v.document.title = "Einkauf";
    KbdBlock paragraph;
    KbdRun run;
    run.text = body;
    paragraph.runs.push_back(run);
    v.document.body.push_back(paragraph);
    v.replicaText = "Replik von " + author;
    v.timeText = time;
    return v;
}

// Builds the whole table, but opens nothing: the dialogs come into being when main calls the open
// function of the chosen journey.
std::map<std::string, Journey> Journeys() {
    std::map<std::string, Journey> journeys;
    journeys["conflict_keep"] = {[] {
                                     return ShowConflict("„Einkauf“ hat mehrere gültige Fassungen:",
                                                         {RunnerVersion("Anna", "Milch", "17.12.2026 10:00"),
                                                          RunnerVersion("Bernd", "Brot", "17.12.2026 10:05"),
                                                          RunnerVersion("Carla", "Käse", "17.12.2026 10:09")},
                                                         nullptr);
                                 },
                                 320,
                                 [](GuiDialog* d) {
                                     auto* c = static_cast<ConflictDialog*>(d);
                                     // Both indexes go into one text, so a wrong side shows in the
                                     // comparison as well as a wrong version.
                                     return std::to_string(c->leftIndex) + " " + std::to_string(c->rightIndex);
                                 },
                                 "1 2"};
    journeys["kb_list_sorted"] = {
        [] {
            KbListDialog* d =
                ShowKbList("Datenbank löschen", "Welche Datenbank im Verzeichnis „kbs“ löschen?", "Löschen ...");
            // Returns d and not nullptr: the lambda's return type is deduced, so both returns must
            // have the same type.
            if (!d) return d;
            d->preferCurrent = true;
            // Alpha, at index 1, is marked as open and preferred as the start. The expected "2" is
            // Gamma, so the screenplay has to move the selection.
            d->setRows({{"Beta", false, "beta.kb", false},
                        {"Alpha", true, "alpha.kb", true},
                        {"Gamma", false, "gamma.kb", false}});
            d->setStatus("Gelöscht wird nur die Datei auf diesem Rechner");
            return d;
        },
        1, [](GuiDialog* d) { return std::to_string(static_cast<KbListDialog*>(d)->selectedRow()); }, "2"};
    journeys["grants_block"] = {
        [] {
            GrantsDialog* d = ShowGrants(
                "Diese IDs dürfen die Datenbanken aus kbs übers Netz replizieren (Anfragen: "
                "abgewiesen, bis freigegeben):");
            if (!d) return d;
            // Captures the pointer by value, since the local d is gone when the button is pressed.
            d->onBlock = [d](const std::string& id) {
                calls.push_back("block " + id);
                d->setStatus("Gesperrt: " + id);
            };
            d->setRows({{"id-a", "Anna", "AB:CD:EF", "freigegeben", ""},
                        {"id-x", "Xaver", "12:34:56", "Anfrage", "Rechner x, 17.12.2026 10:00"}});
            d->setStatus("Im Netz angeboten auf Port 7777");
            return d;
        },
        1,
        [](GuiDialog* d) {
            // The selected identity comes first, then each call after "; ". One block of the
            // second row gives "id-x; block id-x"; a second call would lengthen the text and fail.
            std::string text = static_cast<GrantsDialog*>(d)->selectedIdentity();
            for (const std::string& call : calls) text += "; " + call;
            return text;
        },
        "id-x; block id-x"};
    journeys["replication_log_clear"] = {
        [] {
            ReplicationLogDialog* d =
                ShowReplicationLog("Replikationen, Server, Freigaben und Partner (replikation.log):");
            if (!d) return d;
            // The callback empties the list itself, as the dialog's owner would, and records that
            // it was asked.
            d->onClear = [d] {
                calls.push_back("clear");
                d->setEntries({});
                d->setStatus("Keine Einträge");
            };
            d->setEntries({{"17.12.2026 09:00:01", "von Hand", "E1"}, {"17.12.2026 09:05:12", "Server", "E2"}});
            d->setStatus("2 Einträge");
            return d;
        },
        2,
        [](GuiDialog* d) {
            // Two entries were set, so the expected "0; clear" needs both the callback and the
            // refill with nothing.
            std::string text = std::to_string(static_cast<ReplicationLogDialog*>(d)->list->itemCount());
            for (const std::string& call : calls) text += "; " + call;
            return text;
        },
        "0; clear"};
    journeys["kb_info_actions"] = {
        [] {
            KbInfoDialog* d = ShowKbInfo("\"Notizen\" (Datei notizen.kb):");
            if (!d) return d;
            // Starts the box switched off, so the first toggle by the screenplay reports "net on".
            d->setNetAllowed(false);
            d->onNetAllowed = [d](bool on) {
                calls.push_back(on ? "net on" : "net off");
                d->setStatus(on ? "Wird mit anderen Rechnern repliziert" : "Nur auf diesem Rechner");
            };
            d->onOpenBlob = [](const KbUnusedBlob& blob) { calls.push_back("open " + blob.blobId); };
            KbStats stats;
            stats.fileSize = 1048576;
            stats.walSize = 1536;
            stats.liveDocuments = 12;
            stats.conflictDocuments = 1;
            // The expected "sha256:aa" is the second blob given, so opening the first one would be
            // noticed.
            stats.unusedBlobs = {{"sha256:bb", 700000, "PNG-Bild"}, {"sha256:aa", 2048, "PDF"}};
            d->setStats(stats);
            return d;
        },
        1,
        [](GuiDialog*) {
            // Here the separator follows each call, hence the trailing "; " in the expected text.
            // The dialog itself is not asked.
            std::string text;
            for (const std::string& call : calls) text += call + "; ";
            return text;
        },
        "net on; open sha256:aa; "};
    journeys["fetch_replica"] = {
        [] {
            FetchReplicaDialog* d = ShowFetchReplica("tavri://rechner2 (ID 1234, Anna) bietet an:");
            if (!d) return d;
            // The expected "2" is Rezepte, the last row; only Archiv comes with a path.
            d->setRows({{"Archiv", "/kbs/archiv.kb"}, {"Notizen", ""}, {"Rezepte", ""}});
            d->setStatus("„Holen“ legt eine neue Replik im Datenbankverzeichnis an");
            return d;
        },
        1, [](GuiDialog* d) { return std::to_string(static_cast<FetchReplicaDialog*>(d)->selectedRow()); }, "2"};
    journeys["host_search_sorted"] = {
        [] {
            HostSearchDialog* d = ShowHostSearch(
                "Rechner mit Tavri (im LAN gefunden oder schon bekannt): welche Datenbanken bieten sie an?");
            if (!d) return d;
            // By name, buero sorts before werkstatt. The expected "0" is werkstatt's index as
            // given here, whatever place sorting gives it.
            d->setRows({{"192.168.1.20:7777", "werkstatt", "3f2a", "im LAN"},
                        {"192.168.1.31:7777", "buero", "9c1d", "im LAN, bekannt"}});
            d->setStatus("2 im LAN gefunden");
            return d;
        },
        305, [](GuiDialog* d) { return std::to_string(static_cast<HostSearchDialog*>(d)->selectedRow()); }, "0"};
    return journeys;
}

}  // namespace

int main(int argc, char** argv) {
    // "DIR/kb_info_actions.demo" becomes "kb_info_actions". Without an argument the name is empty,
    // matches no journey and ends in 3.
    const std::string journeyName = argc > 1 ? std::filesystem::path(argv[1]).stem().string() : "";
    const std::map<std::string, Journey> journeys = Journeys();
    const auto found = journeys.find(journeyName);
    if (found == journeys.end()) {
        SDL_Log("unbekannter Ablauf %s", journeyName.c_str());
        return 3;
    }
    // Refers into the map, which lives until main returns and so outlasts the callbacks below.
    const Journey& journey = found->second;
    GuiDialog* dialog = nullptr;
    // Stays when no answer arrives. It cannot equal an expected text, since those begin with a
    // number.
    std::string answer = "keine Antwort";
    const int state = RunScreenplay(argc, argv, [&] {
        // The app is created before the dialog is opened, and is then told which dialog is
        // pending.
        auto app = std::make_unique<ScreenplayApp>(800, 600);
        dialog = journey.open();
        app->pendingDialog = dialog;
        app->onCommand = [&](ScreenplayApp&, GuiEvent& event) {
            // Lets through just the closing of this dialog. The null test also covers a dialog
            // that failed to open.
            if (event.command != DialogClosedCommand || !dialog || event.source != dialog) return;
            // The accessors are read inside the event, as the dialog may not be used after it.
            answer = std::to_string(event.value) + " / " + journey.read(dialog);
            // Forgets the pointer, so a further closing event can neither read it nor overwrite
            // the answer.
            dialog = nullptr;
        };
        return app;
    });
    // Built like the answer, for example "1 / id-x; block id-x".
    const std::string expected = std::to_string(journey.result) + " / " + journey.expected;
    // The answer is judged only when the player returned 2. Other states are passed on unchanged,
    // so a wrong answer does not hide them.
    if (state == 2 && answer != expected) {
        SDL_Log("Antwort des Dialogs: %s, erwartet: %s", answer.c_str(), expected.c_str());
        return 3;
    }
    return state;
}
