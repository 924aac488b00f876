// Archiving the selected documents and choosing for whom a document is sealed.
#include "mainwindow/archive_sealing.h"

#include <SDL.h>

#include <algorithm>
#include <set>

#include "dialogs/recipients_dialog.h"
#include "kbd/form.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/kb_files.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "replication/archive.h"
#include "store/knowledge_base.h"

// Runs two jobs on the selected documents, each split into a step that asks and a step that acts
// on the answer. The asking step makes its checks, keeps uuids in a member and hands a window to
// host_.ask, whose callback starts the acting step. The knowledge base may change while that
// window is open, so the acting step relies on the kept uuids alone: archiveNow plans again from
// archiveIds_, and finishEncrypt loads the document again by encryptId_. Outcomes go to the status
// line or an error box.
ArchiveAndSealing::ArchiveAndSealing(WindowHost& host, DocumentListPane& list, DocumentWindows& documents,
                                     PreviewPane& preview, KnowledgeBaseFiles& files)
    : host_(host), list_(list), documents_(documents), preview_(preview), files_(files) {}

// ---- archive

void ArchiveAndSealing::askArchive() {
    // Emptied before the checks, so an attempt that stops early leaves no uuids from an older
    // question behind.
    archiveIds_.clear();
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return;
    std::vector<std::string> ids;
    for (DocumentListPane::Document* row : list_.selectedDocuments())
        if (!row->info.deleted) ids.push_back(row->info.uuid);
    if (ids.empty()) {
        host_.setStatus("Zum Archivieren Dokumente wählen (nicht im Papierkorb)");
        host_.requestFrame();
        return;
    }
    // Not limited to the selection: an unsaved change in the window of an unselected document
    // stops the archive too.
    if (documents_.anyModified()) {
        host_.setStatus("Zuerst die offenen Dokumente speichern oder schließen");
        host_.requestFrame();
        return;
    }
    KbArchivePlan plan = KbArchivePlanFor(*kb, ids);
    for (const std::string& refusal : plan.refused) SDL_Log("Nicht archivierbar: %s", refusal.c_str());
    if (plan.documents.empty()) {
        host_.setStatus(plan.refused.empty() ? "Nichts zu archivieren" : "Nicht archivierbar: " + plan.refused.front());
        host_.requestFrame();
        return;
    }
    // Holds the responses as well as the selected documents; archiveNow takes this list as the
    // input of its own plan.
    archiveIds_ = plan.documents;
    // The selected documents are the plan's documents without the responses it added.
    const size_t selected = plan.documents.size() - static_cast<size_t>(plan.responses);
    // With 5 documents in the plan, 2 of them responses, this asks about "3 Dokumente (mit 2
    // Antworten)". The unsigned subtraction needs responses to be no larger than the number of
    // planned documents.
    std::string question = selected == 1 ? "1 Dokument" : std::to_string(selected) + " Dokumente";
    if (plan.responses == 1)
        question += " (mit 1 Antwort)";
    else if (plan.responses > 1)
        question += " (mit " + std::to_string(plan.responses) + " Antworten)";
    question += " in die Datenbank \"" + KbArchiveName(kb->name) +
                "\" verschieben?\n\nSie werden hier gelöscht, auch auf allen anderen Rechnern, mit denen diese "
                "Datenbank repliziert.";
    if (plan.foreign > 0)
        question += "\n\n" +
                    (plan.foreign == 1 ? std::string("1 verschlüsseltes Dokument ist")
                                       : std::to_string(plan.foreign) + " verschlüsselte Dokumente sind") +
                    " im Archiv nur noch für Sie lesbar, nicht mehr für die anderen Empfänger.";
    if (!plan.refused.empty())
        question += "\n\nNicht archiviert (bleiben hier): " + std::to_string(plan.refused.size()) + ", zum Beispiel " +
                    plan.refused.front();
    SDL_Log("Archivieren: %zu Dokument(e), %d Antwort(en), %d für andere verschlüsselt, %zu nicht",
            plan.documents.size(), plan.responses, plan.foreign, plan.refused.size());
    GuiWindow* box = MainMessageBox(question, "Archivieren", MainBox::YesNo);
    // Any answer other than Yes counts as no and drops the kept uuids.
    host_.ask(WindowHost::Archive, box, [this](GuiWindow*, int value) {
        if (value == ModalResult::Yes)
            archiveNow();
        else
            archiveIds_.clear();
    });
}

void ArchiveAndSealing::archiveNow() {
    // Taken out of the member first, so a second call without a new question finds nothing and
    // returns. The clear() is needed because a moved-from vector has no guaranteed content.
    std::vector<std::string> ids = std::move(archiveIds_);
    archiveIds_.clear();
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || ids.empty()) return;
    KbArchivePlan plan = KbArchivePlanFor(*kb, ids);
    if (plan.documents.empty()) {
        host_.refreshList();
        host_.showError("Nicht archiviert", "Nichts zu archivieren");
        return;
    }
    // The plan made anew may take responses written since the question:
    // every document that leaves closes its window, not only those asked about.
    const std::set<std::string> leaving(plan.documents.begin(), plan.documents.end());
    // Row ids are gathered first and each window is looked up again before closing, so neither
    // loop depends on windows() staying unchanged while windows close.
    std::vector<int> closing;
    for (const auto& window : documents_.windows())
        if (leaving.count(window->documentId)) closing.push_back(window->rowId);
    for (int rowId : closing)
        if (DocumentWindows::OpenDocument* window = documents_.openOf(rowId)) documents_.closeWindow(*window, false);
    KbArchiveReport report;
    std::string reason;
    bool archived = KbArchiveDocuments(*kb, files_.newKbDirectory(), plan, report, reason);
    // Refreshed before the result is looked at, so the list is current after a failure as well.
    host_.refreshList();
    if (!archived) {
        host_.showError("Nicht archiviert", reason.empty() ? "Nichts zu archivieren" : reason);
        return;
    }
    SDL_Log("Archiviert: %d Dokument(e) nach %s%s", report.archived, report.name.c_str(),
            report.created ? " (neu angelegt)" : "");
    host_.setStatus(
        (report.archived == 1 ? std::string("1 Dokument") : std::to_string(report.archived) + " Dokumente") +
        " archiviert in \"" + report.name + "\"");
    host_.requestFrame();
}

// ---- sealing

void ArchiveAndSealing::encryptDocument() {
    KnowledgeBase* kb = host_.knowledgeBase();
    DocumentListPane::Document* row = list_.selectedDocument();
    auto refuse = [this](const std::string& text) {
        host_.setStatus(text);
        host_.requestFrame();
    };
    if (!kb || !row) return refuse("Zuerst ein Dokument wählen");
    // A copy, so the steps below don't depend on the list keeping its row.
    const KbDocumentInfo info = row->info;
    KbdDocument document;
    KbDocumentInfo loadedInfo;
    std::string error;
    // A load failure is held back until the checks on identity, trash, conflict and open window
    // are through, so their more specific messages come first. The design check needs the loaded
    // content and therefore runs only on success.
    const bool loaded = kb->loadDocument(info.uuid, document, loadedInfo, error);
    if (loaded && KbIsDesign(document)) {
        SDL_Log("Nicht verschlüsselt: Gestaltungselement %s", info.title.c_str());
        return refuse("Masken und Ansichten werden nicht verschlüsselt (sie gelten für alle)");
    }
    if (kb->identity.identity.empty() || kb->identity.private_key.empty())
        return refuse("Nur lesbar: zum Verschlüsseln die ID entsperren (Extras → ID ...)");
    if (info.deleted) return refuse("Im Papierkorb wird nicht verschlüsselt");
    if (info.conflict) return refuse("Zuerst den Konflikt lösen");
    // Sealing saves a new revision, and an open editing window would still hold the content from
    // before it.
    if (documents_.openOf(list_.idOf(info.uuid)))
        return refuse("Zuerst das Bearbeitungsfenster des Dokuments schließen");
    if (!loaded) {
        host_.showError("Dokument nicht geladen", error);
        return;
    }
    if (document.locked) {
        host_.showError("Nicht verschlüsselt", preview_.recipientsText(document) + ". Nur sie können es ändern.");
        return;
    }
    if (document.version >= 2) {
        host_.showError("Nicht verschlüsselt", "Es stammt aus einer neueren Tavri-Version und ist nur lesbar.");
        return;
    }
    const std::string own = kb->identity.identity;
    std::vector<EncryptRecipient> recipients;
    for (KbEncryptionKey& key : kb->encryptionKeys()) {
        // The own identity isn't offered as a choice, because finishEncrypt adds it in any case.
        if (key.identity == own) continue;
        // A key record verifies only with its identity's profile, so the
        // identity's own fingerprint is always there to be shown.
        std::string identityKey;
        KbSignatureInfo profile;
        // Must come before the next statement, which moves key away.
        std::string fingerprint = kb->profileKey(key.identity, identityKey, profile) ? profile.fingerprint : "";
        recipients.push_back({std::move(key), std::move(fingerprint)});
    }
    const bool encrypted = !document.recipients.empty();
    std::string status = encrypted            ? preview_.recipientsText(document)
                         : recipients.empty() ? "Keine anderen IDs bekannt: nur Sie können es dann lesen"
                                              : "Nicht verschlüsselt";
    std::vector<std::string> preselected;
    // May include the own identity, which the offered recipients leave out.
    for (const std::string& recipient : document.recipients) preselected.push_back(kb->latestIdentity(recipient));
    encryptId_ = info.uuid;
    EncryptDialog* dialog =
        ChooseRecipients("\"" + info.title + "\" lesen können Sie und:", recipients, preselected, encrypted, status);
    if (!dialog) return;
    // Closing the dialog with any other result changes nothing. The cast holds because the window
    // handed to ask is the EncryptDialog made above.
    host_.ask(WindowHost::Encrypt, dialog, [this](GuiWindow* closed, int value) {
        if (value == ModalResult::OK)
            finishEncrypt(1, static_cast<EncryptDialog*>(closed)->chosen());
        else if (value == DecryptResult)
            finishEncrypt(4, {});
    });
}

// Replaces the whole recipient list instead of adding to it, then saves the freshly loaded
// document. For how 1 the own identity comes first and duplicates are dropped: own A with chosen
// B, A, B gives A, B. An empty choice still seals the document, for the own identity alone. Other
// values of how are ignored.
void ArchiveAndSealing::finishEncrypt(int how, const std::vector<std::string>& chosen) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || (how != 1 && how != 4)) return;
    KbdDocument document;
    KbDocumentInfo info;
    std::string error;
    if (!kb->loadDocument(encryptId_, document, info, error)) {
        host_.showError("Dokument nicht geladen", error);
        return;
    }
    if (how == 4) {
        // Already unsealed, perhaps since the dialog opened: no new revision is written.
        if (document.recipients.empty()) return;
        document.recipients.clear();
    } else {
        const std::string own = kb->identity.identity;
        std::vector<std::string> recipients{own};
        for (const std::string& id : chosen)
            if (id != own && std::find(recipients.begin(), recipients.end(), id) == recipients.end())
                recipients.push_back(id);
        document.recipients = std::move(recipients);
    }
    std::string revision;
    // Names the revision loaded just above, not the one the list showed when the dialog was
    // opened.
    if (!kb->saveDocument(info.revision, document, revision, error)) {
        host_.showError(how == 4 ? "Verschlüsselung nicht aufgehoben" : "Nicht verschlüsselt", error);
        return;
    }
    const char* what = how == 4 ? "Verschlüsselung aufgehoben" : "Verschlüsselt";
    SDL_Log("%s: %s", what, document.title.c_str());
    host_.refreshList();
    host_.syncPreview();
    host_.setStatus(how == 4 ? "Verschlüsselung aufgehoben: " + document.title : preview_.recipientsText(document));
    // No plain copy of the old content may stay in the file's free pages.
    if (!document.recipients.empty()) kb->compact();
    host_.requestFrame();
}
