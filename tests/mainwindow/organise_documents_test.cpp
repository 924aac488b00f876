// Documents organised from the list on the organising fixture: filed into
// folders and taken out, read marks, renamed (documents and designs), into
// the trash with their responses, back, and deleted for good.
#include <SDL.h>

#include <algorithm>

#include "controls/input_box.h"
#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/folder_choice_dialog.h"
#include "kbd/fields.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/organise_fixture_support.h"

using A = MainWindowTestAccess;

namespace {

// Gives organising commands to the window and compares the status line, the log and the dialogs
// with what the store then holds. The usual path is to choose a navigation item, select rows, send
// a command, answer the pending dialog through the driver and read the result back from kb().
// Selections refer to the list being shown, so the navigation item comes first whenever rows of a
// folder, the designs or the trash are needed. The steps within a test build on each other, and a
// message box has to be dismissed before the next command.
class OrganiseDocumentsTest : public OrganiseTestBase {
protected:
    OrganiseDocumentsTest() : OrganiseTestBase("organise_documents") {}

    void show(const std::string& folder) { ChooseNavigationItem(*window, A::folderItems(*window)[folder]); }
    // Reads from the store, not from the list or an open window, so it shows what was really
    // saved. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::string titleOf(const std::string& uuid) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(uuid, document, info, err)) << err;
        return document.title;
    }
    bool trashed(const std::string& uuid) {
        for (const KbDocumentInfo& d : kb().documents(KnowledgeBase::View::Trash))
            if (d.uuid == uuid) return true;
        return false;
    }
    // Gives the raw text of the definition, so that spacing can be compared too, or "" when the
    // document has no such field.
    std::string definitionOf(const std::string& uuid) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(uuid, document, info, err)) << err;
        const KbdField* field = KbdFindField(document, "$Definition");
        return field ? field->values.at(0).get<std::string>() : "";
    }
    // Typing a title is what makes the document count as modified. Later steps depend on that
    // mark, so it is checked here; a failure leaves only this helper, not the calling test.
    void modify(DocumentWindows::OpenDocument& doc, const std::string& title) {
        doc.titleText->setText(title);
        ASSERT_TRUE(doc.modified);
    }
};

TEST_F(OrganiseDocumentsTest, FilingAsksForTheFolderAndTakingOutNamesIt) {
    select({fixture.meeting, fixture.answers[0], fixture.answers[1]});
    command(CmdFileInFolder);
    EXPECT_EQ(pendingTitle(), "In Ordner ablegen: Ordner für 3 Dokumente:");
    auto* chooser = dynamic_cast<FolderDialog*>(A::pendingDialog(*window));
    ASSERT_NE(chooser, nullptr);
    // Two lookups are needed: from the folder to the id of its tree item, and from that id to the
    // row index, since the tree selects by index.
    for (const auto& [item, folder] : chooser->itemFolders)
        if (folder == fixture.privat)
            for (int i = 0; i < chooser->folderTree->itemCount(); ++i)
                if (chooser->folderTree->getItem(i)->id == item) chooser->folderTree->setSelectedIndex(i, false);
    ASSERT_TRUE(driver->answer(ModalResult::OK));
    // The message names a single title even for three documents, so the number filed is read from
    // the store.
    EXPECT_EQ(driver->status(), "\"Antwort zwei\" abgelegt in \"Privat\"");
    EXPECT_EQ(kb().documentsInFolder(fixture.privat).size(), 3u);

    // Designs never go into folders.
    ChooseNavigationItem(*window, NavItem::Designs);
    select({fixture.orderForm});
    command(CmdFileInFolder);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
    EXPECT_EQ(driver->status(), "Masken und Ansichten kommen nicht in Ordner");

    // Out of the folder shown; with a view shown nothing happens, and the
    // status line says why.
    ChooseNavigationItem(*window, NavItem::AllDocuments);
    select({fixture.oldOne});
    command(CmdUnfile);
    EXPECT_EQ(kb().foldersOf(fixture.oldOne).size(), 1u);
    EXPECT_EQ(driver->status(), "Zuerst einen Ordner in der Navigation wählen");
    show(fixture.alt);
    // Showing the folder changed the list, so the row has to be selected again.
    select({fixture.oldOne});
    command(CmdUnfile);
    EXPECT_EQ(driver->status(), "\"Altlast eins\" aus \"Projekte/Alt\" genommen");
    EXPECT_TRUE(kb().foldersOf(fixture.oldOne).empty());

    // A folder gone meanwhile refuses the first document; the others are not tried, one box says why.
    std::string gone, err;
    // Making and deleting a folder yields an id that was valid once, like that of a folder deleted
    // while the dialog was open.
    ASSERT_TRUE(kb().createFolder("Weg", "", gone, err)) << err;
    ASSERT_TRUE(kb().deleteFolder(gone, err)) << err;
    EXPECT_EQ(A::organiser(*window).fileDocuments({fixture.oldTwo, fixture.meeting}, gone, false), 0u);
    // Two documents were given but only one line is logged, which shows that the loop ended at the
    // first refusal.
    EXPECT_EQ(log.starting("Nicht im Ordner abgelegt: ").size(), 1u);
    EXPECT_TRUE(driver->dismiss());

    // Without any folder the user is told to make one first.
    for (const std::string& folder : {fixture.projekte, fixture.privat})
        ASSERT_TRUE(kb().deleteFolder(folder, err)) << err;
    A::refreshList(*window);
    select({fixture.oldTwo});
    command(CmdFileInFolder);
    EXPECT_EQ(driver->status(), "Zuerst einen Ordner anlegen (Rechtsklick auf \"Ordner\" in der Navigation)");
}

TEST_F(OrganiseDocumentsTest, ReadMarksChangeBoldAndCountsAndNeedAnUnlockedIdentity) {
    show(fixture.alt);
    // With everything read only the total is shown. Once one of the two documents is unread the
    // text becomes "Alt (1/2)", unread before total.
    EXPECT_EQ(NavigationText(*window, A::folderItems(*window)[fixture.alt]), "Alt (2)");
    select({fixture.oldOne});
    command(CmdMarkUnread);
    EXPECT_EQ(NavigationText(*window, A::folderItems(*window)[fixture.alt]), "Alt (1/2)");
    EXPECT_TRUE(A::list(*window).rowOf(fixture.oldOne)->info.unread);
    command(CmdMarkRead);
    EXPECT_EQ(NavigationText(*window, A::folderItems(*window)[fixture.alt]), "Alt (2)");
    ChooseNavigationItem(*window, NavItem::AllDocuments);
    command(CmdMarkAllRead);
    EXPECT_TRUE(log.has("Alle als gelesen markiert: 3"));
    // The slash appears only with an unread count, so its absence means that everything is read.
    EXPECT_EQ(NavigationText(*window, NavItem::AllDocuments).find('/'), std::string::npos);
    // Nothing left to mark: the status line says so rather than nothing.
    command(CmdMarkAllRead);
    EXPECT_TRUE(log.has("Alle als gelesen markiert: 0"));
    EXPECT_EQ(driver->status(), "Alle Dokumente der Liste sind schon gelesen");

    // Locked, the store refuses the signed mark and says why.
    std::string err;
    // Taking the private key away and handing the identity to the store again makes the store
    // read-only, as with a locked identity.
    A::identity(*window).private_key.clear();
    ASSERT_TRUE(kb().setIdentity(A::identity(*window), err)) << err;
    select({fixture.oldOne});
    command(CmdMarkUnread);
    ASSERT_EQ(log.starting("Lesemarke nicht gesetzt: Nur lesbar").size(), 1u);
    EXPECT_TRUE(driver->dismiss());
    // The refused mark must not show in the list either, or the list would differ from the store.
    EXPECT_FALSE(A::list(*window).rowOf(fixture.oldOne)->info.unread);
}

TEST_F(OrganiseDocumentsTest, RenamingDocumentsAndTheirOpenWindows) {
    select({fixture.oldOne});
    // The key goes to the control with the focus, so the list needs it for F2 to mean renaming.
    MainAppWindow->root->setFocus(A::documentList(*window));
    driver->key(MainAppWindow, SDLK_F2);
    EXPECT_EQ(pendingTitle(), "Umbenennen: Neuer Titel:");
    EXPECT_EQ(dynamic_cast<GuiInputDialog*>(A::pendingDialog(*window))->getValue(), "Altlast eins");
    ASSERT_TRUE(answerInput("Altlast 1"));
    EXPECT_EQ(titleOf(fixture.oldOne), "Altlast 1");
    EXPECT_EQ(A::list(*window).rowOf(fixture.oldOne)->info.title, "Altlast 1");

    // A blank title is stored as it is.
    A::organiser(*window).renameDocument(fixture.oldTwo, "");
    EXPECT_EQ(titleOf(fixture.oldTwo), "");

    // An open window takes the title and saves it; one with unsaved changes keeps it for its own save.
    DocumentWindows::OpenDocument* doc = driver->openStored(fixture.meeting);
    ASSERT_NE(doc, nullptr);
    A::organiser(*window).renameDocument(fixture.meeting, "Sitzung");
    EXPECT_EQ(titleOf(fixture.meeting), "Sitzung");
    EXPECT_EQ(doc->window->title, "Sitzung – Tavri");
    modify(*doc, "Sitzung am Montag");
    // The window already holds an unsaved title, so the new one only replaces the text in its
    // field. The store keeps "Sitzung" until the window itself is saved.
    A::organiser(*window).renameDocument(fixture.meeting, "Sitzung am Dienstag");
    EXPECT_EQ(doc->titleText->text, "Sitzung am Dienstag");
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(titleOf(fixture.meeting), "Sitzung");

    // A trashed row is not renamed.
    ChooseNavigationItem(*window, NavItem::Trash);
    select({BrowseUuid(3)});
    command(CmdRename);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
}

TEST_F(OrganiseDocumentsTest, RenamingAFormKeepsItsLayoutAndTheOldNameAsAlias) {
    // Another form already has this name. The refusal comes with a message box, which has to go
    // before the next attempt.
    A::organiser(*window).renameDocument(fixture.orderForm, "Ticket");
    EXPECT_TRUE(log.has("Maske nicht umbenannt: Eine Maske \"Ticket\" gibt es schon."));
    EXPECT_TRUE(driver->dismiss());
    A::organiser(*window).renameDocument(fixture.orderForm, " Auftrag ");
    EXPECT_EQ(driver->status(), "Maske umbenannt: Auftrag (Alias Bestellung)");
    EXPECT_TRUE(log.has("Maske umbenannt: Bestellung -> Auftrag (Alias Bestellung)"));
    const std::string definition = definitionOf(fixture.orderForm);
    // The run of spaces after "name": and the compact list of fields are still there, so only the
    // name was exchanged within the text. Parsing the definition and writing it out anew would
    // lose this layout.
    EXPECT_NE(definition.find("\"name\":    \"Auftrag\""), std::string::npos) << definition;
    EXPECT_NE(definition.find("\"fields\": [ {\"name\": \"Menge\", \"type\": \"number\"} ]"), std::string::npos)
        << definition;
    EXPECT_EQ(titleOf(fixture.orderForm), "Auftrag");

    // The old name always joins the end of the alias list, and an alias equal to the new name
    // leaves it. "Versand" thus swaps places with "Lieferung". "FAKTURA" removes "Faktura" despite
    // the different case, which leaves "Beleg" and then adds "Rechnung". The second form starts
    // without any alias list.
    struct Case {
        const char* definition;
        const char* newName;
        std::vector<std::string> aliases;
        const char* status;
    } cases[] = {
        {R"({"version": 1, "name": "Lieferung", "alias": ["Versand"], "fields": []})",
         "Versand",
         {"Lieferung"},
         "Maske umbenannt: Versand (Alias Lieferung)"},
        {R"({"version": 1, "name": "A", "fields": []})", "B", {"A"}, "Maske umbenannt: B (Alias A)"},
        {R"({"version": 1, "name": "Rechnung", "alias": ["Faktura", "Beleg"], "fields": []})",
         "FAKTURA",
         {"Beleg", "Rechnung"},
         "Maske umbenannt: FAKTURA (Alias Beleg, Rechnung)"},
    };
    for (const Case& c : cases) {
        KbdDocument form;
        form.title = "Form";
        KbdSetField(form, "$Design", "text", {"form"});
        KbdSetField(form, "$Definition", "text", {c.definition});
        std::string uuid, err;
        ASSERT_TRUE(kb().createDocument(form, uuid, err)) << err;
        // The form was written straight to the store, so the window has to read the list again
        // before it knows the design.
        A::refreshList(*window);
        A::organiser(*window).renameDocument(uuid, c.newName);
        EXPECT_EQ(driver->status(), c.status) << c.definition;
        EXPECT_EQ(A::designs(*window).designInfos()[uuid].aliases, c.aliases) << c.definition;
    }
    // The same name, or none: nothing happens.
    A::organiser(*window).renameDocument(fixture.orderForm, "Auftrag");
    A::organiser(*window).renameDocument(fixture.orderForm, "  ");
    // Only the rename from "Bestellung" near the start was logged; neither the unchanged name nor
    // the blank one added a line.
    EXPECT_EQ(log.starting("Maske umbenannt: Bestellung").size(), 1u);
    EXPECT_EQ(log.starting("Maske umbenannt: Auftrag").size(), 0u);
}

TEST_F(OrganiseDocumentsTest, TrashTakesLiveResponsesAndRestoreBringsBackThoseTrashedWithIt) {
    // One answer goes into the trash on its own first. The meeting then takes only its two live
    // answers along, and restoring it must bring back just these two.
    select({fixture.answers[0]});
    command(CmdDelete);
    EXPECT_TRUE(trashed(fixture.answers[0]));
    EXPECT_EQ(driver->status().find("Stöbern: "), 0u) << "one document: the list's summary stays";

    // Its unsaved window is saved first, then closed.
    DocumentWindows::OpenDocument* doc = driver->openStored(fixture.meeting);
    ASSERT_NE(doc, nullptr);
    modify(*doc, "Besprechung am Montag");
    select({fixture.meeting});
    command(CmdDelete);
    EXPECT_EQ(driver->status(), "1 Dokument mit 2 Antworten in den Papierkorb gelegt");
    EXPECT_TRUE(log.has("Mit in den Papierkorb: 2 Antwort(en)"));
    EXPECT_TRUE(A::openDocuments(*window).empty());
    EXPECT_TRUE(trashed(fixture.meeting) && trashed(fixture.answers[1]) && trashed(fixture.answers[2]));

    ChooseNavigationItem(*window, NavItem::Trash);
    select({fixture.meeting});
    command(CmdRestore);
    EXPECT_EQ(driver->status(), "1 Dokument mit 2 Antworten wiederhergestellt");
    EXPECT_FALSE(trashed(fixture.meeting) || trashed(fixture.answers[1]) || trashed(fixture.answers[2]));
    EXPECT_TRUE(trashed(fixture.answers[0])) << "trashed before its parent, it stays";
    // The title was typed but not saved by hand, so finding it here proves that deleting saved the
    // window before closing it.
    EXPECT_EQ(titleOf(fixture.meeting), "Besprechung am Montag");

    // Two selected documents, one a response of the other: each trashed once.
    ChooseNavigationItem(*window, NavItem::AllDocuments);
    // Both are selected themselves, so neither counts as a response taken along, and the message
    // speaks of two documents without any answers.
    select({fixture.oldOne, fixture.oldTwo});
    command(CmdDelete);
    EXPECT_EQ(driver->status(), "2 Dokumente in den Papierkorb gelegt");
}

TEST_F(OrganiseDocumentsTest, PurgeAsksFirstAndRefusesWhileAWindowHasChanges) {
    select({fixture.oldOne});
    command(CmdDelete);
    // The list of live documents is still showing, and there the command refuses without asking.
    command(CmdPurge);
    EXPECT_EQ(driver->status(), "Endgültig löschen lassen sich nur Dokumente im Papierkorb");

    DocumentWindows::OpenDocument* doc = driver->openStored(fixture.oldTwo);
    ASSERT_NE(doc, nullptr);
    modify(*doc, "Geändert");
    // Unsaved changes stop the command before its question, so no dialog may be pending.
    command(CmdEmptyTrash);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
    EXPECT_EQ(driver->status(), "Zuerst die offenen Dokumente speichern oder schließen");
    A::documents(*window).closeAllWindows();

    command(CmdEmptyTrash);
    // The box wraps the warning at its width.
    std::string asked = pendingTitle();
    // Only the text from "Sie" on is joined, because the line breaks before it belong to the
    // message and are compared as they are.
    std::replace(asked.begin() + static_cast<std::ptrdiff_t>(asked.find("Sie")), asked.end(), '\n', ' ');
    EXPECT_EQ(asked,
              "Papierkorb leeren: 2 Dokumente endgültig löschen?\n\nSie werden auch auf allen anderen Rechnern "
              "gelöscht, mit denen diese Datenbank repliziert, mit allen Fassungen, Bildern und Anhängen. Das lässt "
              "sich nicht rückgängig machen.");
    ASSERT_TRUE(driver->answer(ModalResult::No));
    // After "No" the document has to be in the trash still; the same command is then given again
    // and confirmed.
    EXPECT_TRUE(trashed(fixture.oldOne));
    command(CmdEmptyTrash);
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    EXPECT_EQ(driver->status(), "2 Dokumente endgültig gelöscht");
    EXPECT_TRUE(kb().documents(KnowledgeBase::View::Trash).empty());
    // With an empty trash there is nothing to confirm, so the status line answers at once.
    command(CmdEmptyTrash);
    EXPECT_EQ(driver->status(), "Der Papierkorb ist leer");

    // The selection's trashed documents with their trashed responses.
    select({fixture.meeting});
    command(CmdDelete);
    ChooseNavigationItem(*window, NavItem::Trash);
    select({fixture.meeting});
    command(CmdPurge);
    // The meeting was selected alone, but its three answers were trashed with it, and 1 + 3 makes
    // the 4 in the question. Only the start is compared, as the warning follows.
    EXPECT_EQ(pendingTitle().find("Endgültig löschen: 4 Dokumente endgültig löschen?"), 0u) << pendingTitle();
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    EXPECT_EQ(driver->status(), "4 Dokumente endgültig gelöscht");
}

}  // namespace

// With nothing chosen a command on the chosen documents asks nothing and
// changes nothing, but says why: from a menu entry, a tool or a key alike.
TEST_F(OrganiseDocumentsTest, CommandsOnTheChosenDocumentsSayWhyWithNothingChosen) {
    // Counted before the loop and compared after it, so that a delete, restore or purge without a
    // selection would be noticed.
    const size_t trash = kb().documents(KnowledgeBase::View::Trash).size();
    for (unsigned short id :
         {CmdOpenDocument, CmdRename, CmdNewValue, CmdDelete, CmdRestore, CmdPurge, CmdResolveConflict, CmdDocumentInfo,
          CmdFileInFolder, CmdUnfile, CmdMarkRead, CmdMarkUnread}) {
        SCOPED_TRACE(id);
        select({});
        // Cleared each time, since the same message from the previous command would otherwise
        // satisfy the check.
        A::statusBar(*window)->setText("", 0);
        command(id);
        EXPECT_EQ(A::statusBar(*window)->getText(0), "Zuerst ein Dokument wählen");
        EXPECT_EQ(A::pendingDialog(*window), nullptr);
    }
    EXPECT_EQ(kb().documents(KnowledgeBase::View::Trash).size(), trash);
}
