// The knowledge-base information dialog.
#include "dialogs/kb_info_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"
#include "kbd/media.h"

namespace {

// Shows the figures of a KbStats and the blobs that no document uses in two lists, and passes
// button presses and check-box toggles on to the owner's callbacks. The owner fills both lists
// through setStats, which also keeps the unused blobs in unassignedBlobs; onCommand later finds
// the selected item's blob in that vector by its id. setNetAllowed and the check box's listener
// share settingNetAllowed, so that a state set by the program is not reported as a user's toggle.
constexpr int KbInfoCleanupButton = 385;
constexpr int KbInfoOpenButton = 386;

std::string KbInfoCountAndSize(int64_t count, int64_t bytes) {
    return std::to_string(count) + ", " + KbSizeText(bytes);
}

}  // namespace

KbInfoDialog::KbInfoDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                           const std::string& header)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, header);
    infoList = AddDialogTreeList(this, "kb_info", 12, 40, w_ - 24, 230);
    infoList->addColumn("Angabe", 330);
    // At a width of 760 this is 386: the two columns take 716 of the list's 736 pixels and leave
    // 20 free at the right.
    infoList->addColumn("Wert", w_ - 374);
    netAllowedBox = new GuiCheckBox(nullptr, -1, 12, 278, w_ - 24, 25, DialogFieldColour,
                                    "Mit anderen Rechnern replizieren (übers Netz)", GuiDefaultFont, 0);
    netAllowedBox->name = "kb_net_allow";
    netAllowedBox->toggleListeners.push_back([this](GuiButton*, bool state) {
        if (settingNetAllowed || !onNetAllowed) return;
        // The copy keeps the function alive for the whole call, even if the callback assigns a new
        // one to onNetAllowed.
        auto call = onNetAllowed;
        call(state);
    });
    addChild(netAllowedBox);
    unassignedHeading = AddDialogLabel(this, 12, 311, w_ - 24, 20, "");
    // At a height of 655 the list is 243 high and ends at 582, 8 pixels above the status line at
    // 590.
    unassignedList = AddDialogTreeList(this, "kb_unused", 12, 339, w_ - 24, h_ - 412);
    unassignedList->sortOnHeaderClick = true;
    unassignedList->addColumn("Art", 170);
    unassignedList->addColumn("Größe", 110);
    unassignedList->addColumn("Kennung", w_ - 324);
    statusLabel = AddDialogLabel(this, 12, h_ - 65, w_ - 24, 20, "", "kb_info_status");
    cleanupButton = AddDialogButton(this, KbInfoCleanupButton, "kb_cleanup", 12, h_ - 37, 150, 25, "Aufräumen");
    AddDialogButton(this, KbInfoOpenButton, "kb_unused_open", 170, h_ - 37, 150, 25, "Ansehen");
    AddDialogButton(this, 1, "close", w_ - 162, h_ - 37, 150, 25, "Schließen");
}

KbInfoDialog::~KbInfoDialog() = default;

std::string KbInfoDialog::CountWithNoun(int64_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::vector<std::string> KbInfoDialog::FigureValues(const KbStats& s) {
    std::string size = KbSizeText(s.fileSize + s.walSize);
    // The log's bytes are already part of the total, and the brackets only name their share: a
    // file of 10 MB with a log of 2 MB shows 12 MB, of which 2 MB are log.
    if (s.walSize >= 1) size += " (davon Protokoll " + KbSizeText(s.walSize) + ")";
    std::string documents = std::to_string(s.liveDocuments);
    if (s.conflictDocuments >= 1) documents += ", davon " + CountWithNoun(s.conflictDocuments, "Konflikt", "Konflikte");
    // The blob sizes are summed here because the last figure takes its count and its bytes from
    // the same list, the one that also fills the lower list.
    int64_t unusedBytes = 0;
    for (const KbUnusedBlob& blob : s.unusedBlobs) unusedBytes += blob.size;
    // The order must match the labels in setStats, which pairs the two by index alone. A figure
    // added here needs its label at the same place there.
    return {s.encrypted ? "verschlüsselt (ChaCha20-Poly1305, Schlüssel aus der ID)"
                        : "unverschlüsselt (gewöhnliche SQLite-Datei)",
            size,
            KbSizeText(s.freeBytes),
            documents,
            CountWithNoun(s.trashedDocuments, "Dokument", "Dokumente"),
            std::to_string(s.revisions),
            KbInfoCountAndSize(s.blobCount, s.blobBytes),
            KbInfoCountAndSize(s.currentBlobCount, s.currentBlobBytes),
            KbInfoCountAndSize(s.oldBlobCount, s.oldBlobBytes),
            std::to_string(s.unusedBlobs.size()) + ", " + KbSizeText(unusedBytes)};
}

void KbInfoDialog::setStats(const KbStats& stats) {
    static const char* const labels[] = {"Datei",
                                         "Größe der Datei",
                                         "Ungenutzter Platz in der Datei",
                                         "Dokumente",
                                         "Im Papierkorb",
                                         "Fassungen (alle Revisionen)",
                                         "Bilder und Anhänge",
                                         "    in den Dokumenten",
                                         "    nur in alten Fassungen/Papierkorb",
                                         "    keinem Dokument zugewiesen"};
    infoList->clear();
    const std::vector<std::string> values = FigureValues(stats);
    // The loop runs over the values and reads labels[i] unchecked, so FigureValues may not return
    // more values than there are labels.
    for (size_t i = 0; i < values.size(); ++i) infoList->addItem(-1, static_cast<int>(i) + 1, {labels[i], values[i]});

    unassignedHeading->setValueText(stats.unusedBlobs.empty()
                                        ? "Keinem Dokument zugewiesen: keine Bilder oder Anhänge"
                                        : "Keinem Dokument zugewiesen (Aufräumen löscht sie endgültig):");
    unassignedHeading->invalidate();
    if (&stats.unusedBlobs != &unassignedBlobs) unassignedBlobs = stats.unusedBlobs;
    unassignedList->clear();
    for (size_t i = 0; i < unassignedBlobs.size(); ++i) {
        const KbUnusedBlob& blob = unassignedBlobs[i];
        // The id is the blob's index + 1. It stays with the item when a click on a header sorts
        // the list, so onCommand can still find the blob.
        unassignedList->addItem(-1, static_cast<int>(i) + 1, {blob.type, KbSizeText(blob.size), blob.blobId});
    }
}

void KbInfoDialog::setNetAllowed(bool allowed) {
    // The flag must be up before the value changes and down after it: a toggle listener that runs
    // in between returns without calling onNetAllowed.
    settingNetAllowed = true;
    netAllowedBox->setValueText(allowed ? "1" : "0");
    netAllowedBox->invalidate();
    settingNetAllowed = false;
}

void KbInfoDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

void KbInfoDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    if (event.value == KbInfoCleanupButton) {
        if (auto call = onCleanup) call();
    } else if (event.value == KbInfoOpenButton) {
        const int k = unassignedList->getSelectedItem() ? unassignedList->getSelectedId() : -1;
        // Ids count from 1, so with three blobs 1 to 3 are valid and id 3 means index 2. No
        // selection arrives as -1 and ends here too, with a hint in the status line.
        if (k < 1 || k > static_cast<int>(unassignedBlobs.size())) {
            setStatus("Erst ein Bild bzw. einen Anhang in der unteren Liste wählen");
            return;
        }
        // A copy: the callback may refill the dialog and so replace the vector.
        const KbUnusedBlob blob = unassignedBlobs[static_cast<size_t>(k - 1)];
        if (auto call = onOpenBlob) call(blob);
    }
}

KbInfoDialog* ShowKbInfo(const std::string& header) {
    return OpenAppDialog<KbInfoDialog>("Informationen zur Datenbank", 760, 655, [&](AppWindow* window) {
        return new KbInfoDialog(window, -1, 0, 0, 760, 655, DialogBackground, header);
    });
}
