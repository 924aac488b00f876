// Document windows driven as a user drives them: a new document written,
// saved and marked in the list, stored documents opened from the list,
// read-only windows, the question before a modified window closes, the
// edit and format commands, the link question, links followed and the
// numbers of new documents.
#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opener_support.h"

#include <algorithm>

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

// The fixture drives one main window and the document windows it opens, then checks the outcome in
// several places at once: the widgets, the row in the list, the captured log and the store. Input
// goes through the driver or, where the exact event matters, through hand-made SDL events followed
// by a drain. A closed document window takes its record with it, so a test must not touch an
// OpenDocument pointer after a close and has to look the document up again. The helpers read the
// list as it is laid out at the moment of the call.
class DocumentWindowsTest : public DocumentWindowTestBase {
protected:
    DocumentWindowsTest() : DocumentWindowTestBase("document_windows") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    // Two lookups are joined by the row id: the pane knows the document's row, the control knows
    // the text it shows in column 0. The " *" of a modified document is therefore part of the
    // result. The placeholder equals no expected title, so a missing row fails the comparison
    // instead of crashing.
    std::string titleInList(const std::string& uuid) {
        const DocumentListPane::Document* row = A::list(*window).rowOf(uuid);
        if (!row) return "(keine Zeile)";
        const GuiTreeListCtrl* list = A::documentList(*window);
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->getItem(i)->id == row->id) return list->getItem(i)->cells[0];
        return "(keine Zeile)";
    }
    // Where the list shows a document's row, in window coordinates.
    SDL_Point rowPoint(const std::string& uuid) {
        // The y is the middle of the row: with a header of 20, rows of 20 and no scrolling, row 3
        // lies at list->y + 20 + 60 + 10. Nothing clips the point to the list, so a row scrolled
        // out of sight gives a point outside it. A document without an item gives -1, -1.
        const GuiTreeListCtrl* list = A::documentList(*window);
        const int id = A::list(*window).idOf(uuid);
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->getItem(i)->id == id)
                return {list->x + 40, list->y + list->headerHeight() + list->rowOfItem(i) * list->rowHeight -
                                          list->scrollY + list->rowHeight / 2};
        return {-1, -1};
    }
    // Sends one press and its release, with the click count SDL would report for the press. A
    // count of 2 alone is thus only the second half of a double click; the first half has to be
    // sent as its own call.
    void press(SDL_Point at, int clicks) {
        SDL_Event down = MouseButton(window->mainId(), SDL_MOUSEBUTTONDOWN, at.x, at.y);
        down.button.clicks = static_cast<Uint8>(clicks);
        window->send(down);
        window->send(MouseButton(window->mainId(), SDL_MOUSEBUTTONUP, at.x, at.y));
        window->drain();
    }
    // Fills the document from the store and returns its current revision, which saving and
    // deleting ask for. A failed load is recorded as a test failure but does not stop the test.
    // What the document held before the call is not kept.
    std::string stored(const std::string& uuid, KbdDocument& document) {
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(uuid, document, info, err)) << err;
        return info.revision;
    }
};

TEST_F(DocumentWindowsTest, ANewDocumentIsWrittenSavedAndMarkedInTheList) {
    LogCapture log;
    window->handleCommand(MainAppWindow, CmdNewDocument);
    OpenDocument* doc = driver->last();
    ASSERT_NE(doc, nullptr);
    AppWindow* w = doc->window;
    EXPECT_EQ(w->title, "Unbenannt 1 – Tavri");
    EXPECT_EQ(w->w, 900);
    EXPECT_EQ(w->h, 700);
    EXPECT_EQ(driver->valueOf(w, "doc_info"), "Neu – erst Speichern (Strg+S) legt es in der Datenbank an");
    EXPECT_TRUE(log.mentions("Neues Dokument ohne Maske"));

    // The proposed title is selected: typing replaces it.
    driver->type(w, nullptr, "Einkauf");
    EXPECT_EQ(doc->titleText->text, "Einkauf");
    EXPECT_EQ(driver->valueOf(w, "doc_info"), "Ungespeicherte Änderungen – Strg+S speichert");
    driver->type(w, doc->editor, "Milch und ");
    // Nothing is selected here, so bold applies to the text typed next. That is why "Brot" ends up
    // as a run of its own.
    driver->choose(w, "format", CmdBold);
    EXPECT_TRUE(doc->formatTools->isChecked(CmdBold)) << "checked at once";
    driver->type(w, doc->editor, "Brot");

    driver->key(w, SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(driver->status(), "Angelegt: Einkauf");
    EXPECT_EQ(w->title, "Einkauf – Tavri");
    EXPECT_FALSE(doc->isNew);
    EXPECT_FALSE(doc->modified);
    // The first save also brings the list to the new document: the navigation stands on all
    // documents and the row is selected.
    EXPECT_EQ(A::navigationItem(*window), NavItem::AllDocuments);
    ASSERT_NE(A::list(*window).selectedDocument(), nullptr);
    EXPECT_EQ(A::list(*window).selectedDocument()->info.uuid, doc->documentId);
    EXPECT_EQ(A::list(*window).selectedDocument()->id, doc->rowId) << "the window keeps its row";
    EXPECT_TRUE(log.mentions("Dokument angelegt: Einkauf"));
    KbdDocument saved;
    stored(doc->documentId, saved);
    ASSERT_EQ(saved.body.size(), 1u);
    // Runs are reduced to text and bold, so other attributes do not enter the comparison. The
    // blank after "und" belongs to the plain run because it was typed before bold was switched on.
    std::vector<std::pair<std::string, bool>> runs;
    for (const KbdRun& run : saved.body[0].runs) runs.emplace_back(run.text, run.bold);
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"Milch und ", false}, {"Brot", true}}));

    // Typing again marks the row; only that row is made anew.
    driver->type(w, doc->editor, " und Käse");
    EXPECT_EQ(titleInList(doc->documentId), "Einkauf *");
    EXPECT_TRUE(A::list(*window).filledInPlace());
    EXPECT_EQ(driver->valueOf(w, "doc_info"), "Ungespeicherte Änderungen – Strg+S speichert");
    driver->key(w, SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(driver->status(), "Gespeichert: Einkauf");
    EXPECT_EQ(titleInList(doc->documentId), "Einkauf");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The rest of the text is left open.
    EXPECT_EQ(driver->valueOf(w, "doc_info").rfind("Gespeichert ", 0), 0u);

    // An unchanged save writes nothing.
    const int64_t before = kb().logPosition();
    // Two witnesses: the log position would move if anything were written, and the revision would
    // change if the window went over to another version.
    const std::string head = doc->baseRevision;
    driver->key(w, SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(kb().logPosition(), before);
    EXPECT_EQ(doc->baseRevision, head);
}

TEST_F(DocumentWindowsTest, RowsOpenByDoubleClickOrReturnAndAnOpenWindowIsRaised) {
    LogCapture log;
    // Every row in sight.
    A::documentSplitter(*window)->setSashPosition(680);
    A::layOut(*window);
    A::refreshList(*window);
    const std::string unread = BrowseUuid(9);  // "Ticket zwei", unread
    // The point is taken once, after the layout and the refresh above, and used for each later
    // press on this row. It holds only as long as the list is neither reordered nor scrolled in
    // between.
    const SDL_Point row = rowPoint(unread);
    ASSERT_GE(row.y, 0);
    // A double click whose presses hit two rows opens nothing.
    press(rowPoint(BrowseUuid(1)), 1);
    // SDL counts clicks by time and distance and knows nothing of rows, so a press can arrive with
    // count 2 although the first one hit a neighbouring row. The list has to compare the rows
    // itself.
    press(row, 2);
    EXPECT_TRUE(driver->documents().windows().empty());
    // A further press on that row counts as its double click.
    press(row, 2);
    ASSERT_EQ(driver->documents().windows().size(), 1u);
    OpenDocument* doc = driver->last();
    EXPECT_EQ(doc->documentId, unread);
    EXPECT_EQ(doc->window->title, "Ticket zwei – Tavri");
    EXPECT_EQ(log.count("Gelesen: Ticket zwei"), 1);
    KbdDocument document;
    KbDocumentInfo info;
    std::string err;
    // The read mark is looked up in the store as well, since the log line alone would not show
    // that it was written.
    ASSERT_TRUE(kb().loadDocument(unread, document, info, err)) << err;
    EXPECT_FALSE(info.unread);

    // Return opens the selected row; an open one is raised, not loaded again.
    SelectDocument(*window, unread);
    // Keys go to the focused widget, so the list needs the focus before Return can mean its
    // selected row.
    MainAppWindow->root->setFocus(A::documentList(*window));
    driver->key(MainAppWindow, SDLK_RETURN);
    EXPECT_EQ(driver->documents().windows().size(), 1u);
    // The same pointer means the same record: a second load would have made a new one. The count
    // of the log line stays at 1 for the same reason.
    EXPECT_EQ(driver->last(), doc);
    EXPECT_EQ(log.count("Gelesen: Ticket zwei"), 1);

    // A double click on the empty part of the list clears the selection.
    ChooseNavigationItem(*window, NavItem::Favorites);
    SelectDocument(*window, BrowseUuid(1));
    const GuiTreeListCtrl* list = A::documentList(*window);
    ASSERT_EQ(list->getSelectionCount(), 1);
    // The point lies 30 pixels above the lower edge of the list. The favourites are shown because
    // their rows end above it; in a longer list the press would hit a row and open a document.
    press({list->x + 40, list->y + list->h - 30}, 2);
    EXPECT_EQ(list->getSelectionCount(), 0);
    EXPECT_EQ(driver->documents().windows().size(), 1u);
}

// Without the key nothing is written: opening an unread document leaves it
// unread, without a box.
TEST_F(DocumentWindowsTest, ALockedIdentityOpensWithoutAReadMark) {
    LogCapture log;
    // The key is removed from the identity of a window that is already open, so the lock takes
    // effect at the next write, which here is the read mark.
    A::identity(*window).private_key.clear();
    const std::string unread = BrowseUuid(9);
    const int64_t before = kb().logPosition();
    ASSERT_NE(driver->openStored(unread), nullptr);
    EXPECT_EQ(kb().logPosition(), before);
    EXPECT_TRUE(log.mentions("Nicht als gelesen markiert (ID gesperrt): Ticket zwei"));
    EXPECT_FALSE(log.mentions("Gelesen: Ticket zwei"));
    EXPECT_EQ(window->modal, nullptr);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
}

TEST_F(DocumentWindowsTest, ReadOnlyWindowsChangeNothing) {
    struct Case {
        const char* name;
        std::string uuid;
        std::string info;
    } cases[] = {
        {"Papierkorb", BrowseUuid(3), "Im Papierkorb – nur lesbar (Wiederherstellen im Kontextmenü der Liste)"},
        {"versiegelt", fixture.sealedId, "Verschlüsselt für: Olga – nur sie können es lesen"},
    };
    // The window can be read-only for two independent reasons, the trash and an encryption for
    // somebody else. Both must lead to the same refusals, and only the text that explains them
    // differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDocument* doc = driver->openStored(c.uuid);
        ASSERT_NE(doc, nullptr);
        AppWindow* w = doc->window;
        EXPECT_TRUE(doc->readOnly);
        EXPECT_EQ(driver->valueOf(w, "doc_info"), c.info);
        for (const GuiToolBar::Tool& tool : doc->formatTools->tools)
            if (tool.id != 0) {
                EXPECT_FALSE(tool.enabled) << tool.name;
            }
        const std::string title = doc->titleText->text;
        // Taken after the window has opened, because opening an unread document writes a read mark
        // of its own. From here on each attempt, typing in both fields, a format command, saving
        // and the link key, must leave the log where it is.
        const int64_t before = kb().logPosition();
        driver->type(w, doc->titleText, "x");
        driver->type(w, doc->editor, "y");
        driver->choose(w, "format", CmdBold);
        driver->key(w, SDLK_s, KMOD_LCTRL);
        driver->key(w, SDLK_k, KMOD_LCTRL);
        EXPECT_FALSE(doc->modified);
        EXPECT_EQ(doc->titleText->text, title);
        EXPECT_EQ(kb().logPosition(), before);
        EXPECT_EQ(A::pendingDialog(*window), nullptr);
        // Each case closes its window, so the check for an empty list holds per case and the next
        // one starts without leftovers. The record is gone after this.
        driver->documents().closeWindow(*doc, true);
        window->drain();
        EXPECT_TRUE(driver->documents().windows().empty());
    }
}

// Every way of closing a modified window asks first; the answer decides.
TEST_F(DocumentWindowsTest, ClosingAModifiedWindowAsksFirst) {
    struct Way {
        const char* name;
        std::function<void(DocumentDriver&, AppWindow*)> close;
    } ways[] = {
        {"Menü", [](DocumentDriver& d, AppWindow* w) { d.choose(w, "document", CmdCloseDocument); }},
        {"Strg+W", [](DocumentDriver& d, AppWindow* w) { d.key(w, SDLK_w, KMOD_LCTRL); }},
        {"Escape", [](DocumentDriver& d, AppWindow* w) { d.key(w, SDLK_ESCAPE); }},
        {"Schließfeld",
         [](DocumentDriver& d, AppWindow* w) {
             // The close box is imitated by what it leaves behind: the quit flag is set and an
             // event of the document window follows. The window has to take the flag back and ask
             // about this one document instead.
             d.w.quit = true;
             d.w.send(WindowEvent(w->windowId, SDL_WINDOWEVENT_NONE));
             d.w.drain();
             EXPECT_FALSE(d.w.quit) << "a document window never ends the program";
         }},
    };
    // What each answer must lead to. The modified column is compared only while the window is
    // still open, so in the rows for No and Yes it has no effect.
    struct Answer {
        int value;
        bool open;      // the window is still there
        bool modified;  // with its changes
        bool stored;    // the new title is in the store
    } answers[] = {{ModalResult::Cancel, true, true, false},
                   {ModalResult::No, false, false, false},
                   {ModalResult::Yes, false, false, true}};
    // Numbers the titles across all rounds, 4 ways times 3 answers, so they run from "Ticket 1" to
    // "Ticket 12". No title may repeat, because the store keeps what an earlier Yes saved: round 3
    // stores "Ticket 3", and round 4, a Cancel, can then show that "Ticket 4" did not get there.
    int round = 0;
    for (const Way& way : ways)
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(way.name) + " " + std::to_string(answer.value));
            OpenDocument* doc = driver->openStored(BrowseUuid(8));
            ASSERT_NE(doc, nullptr);
            AppWindow* w = doc->window;
            const std::string title = "Ticket " + std::to_string(++round);
            doc->titleText->selectAll();
            driver->type(w, doc->titleText, title);
            way.close(*driver, w);
            EXPECT_EQ(A::pendingKind(*window), MainWindow::CloseDocument);
            EXPECT_EQ(driver->pendingText(), "Änderungen an \"" + title + "\" speichern?");
            ASSERT_TRUE(driver->answer(answer.value));
            // The answer may have closed the window and freed the record behind doc, so the window
            // is looked up again through the row id. Null means that it is closed.
            OpenDocument* after = driver->documents().openOf(A::list(*window).idOf(BrowseUuid(8)));
            EXPECT_EQ(after != nullptr, answer.open);
            if (after) {
                EXPECT_EQ(after->modified, answer.modified);
            }
            KbdDocument document;
            stored(BrowseUuid(8), document);
            EXPECT_EQ(document.title == title, answer.stored);
            if (after) {
                // Only Cancel leads here. Without dropping the changes and closing, the next round
                // would open on a window that is still modified and not on the stored document.
                driver->documents().dropChanges();
                driver->documents().closeWindow(*after, true);
                window->drain();
            }
        }
    // An unmodified window closes at once, and Escape as a held key closes nothing.
    OpenDocument* doc = driver->openStored(BrowseUuid(8));
    ASSERT_NE(doc, nullptr);
    window->send(KeyDown(doc->window->windowId, SDLK_ESCAPE, KMOD_NONE, 1));
    window->drain();
    EXPECT_EQ(driver->documents().windows().size(), 1u);
    driver->key(doc->window, SDLK_ESCAPE);
    EXPECT_TRUE(driver->documents().windows().empty());
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
}

TEST_F(DocumentWindowsTest, ARefusedSaveKeepsTheWindowOpenAndModified) {
    LogCapture log;
    OpenDocument* doc = driver->openStored(fixture.orderC);
    ASSERT_NE(doc, nullptr);
    auto* customer = dynamic_cast<GuiTextCtrl*>(driver->named(doc->window, "form_Kunde"));
    ASSERT_NE(customer, nullptr);
    customer->selectAll();
    driver->type(doc->window, customer, "Meier");
    driver->key(doc->window, SDLK_w, KMOD_LCTRL);
    // Yes means save first and close after that. The save is refused because another document
    // already has this customer, so the close must not follow, or the typed text would be lost.
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    EXPECT_TRUE(log.mentions("Dokument nicht gespeichert: Kunde Meier gibt es schon (in \"Auftrag A\")"));
    ASSERT_EQ(driver->documents().windows().size(), 1u);
    EXPECT_TRUE(driver->last()->modified);
}

// Closing the main window with unsaved changes asks; Cancel goes on, No
// quits without storing anything.
TEST_F(DocumentWindowsTest, QuittingWithUnsavedChangesAsks) {
    OpenDocument* doc = driver->openStored(BrowseUuid(8));
    ASSERT_NE(doc, nullptr);
    driver->type(doc->window, doc->editor, "neu");
    const int64_t before = kb().logPosition();
    // Cancel has to come first: it leaves the program running with its changes, so the same
    // question can be asked again. After No the quit flag stays set.
    for (int value : {ModalResult::Cancel, ModalResult::No}) {
        window->quit = true;
        window->send(WindowEvent(window->mainId(), SDL_WINDOWEVENT_NONE));
        window->drain();
        // While the question is open the flag is taken back, so the program does not end before
        // the answer. Only No sets it again.
        EXPECT_FALSE(window->quit);
        EXPECT_EQ(A::pendingKind(*window), MainWindow::UnsavedChanges);
        EXPECT_EQ(A::pendingDialog(*window)->owner->title, "Ungespeicherte Änderungen");
        ASSERT_TRUE(driver->answer(value));
        EXPECT_EQ(window->quit, value == ModalResult::No);
    }
    EXPECT_EQ(kb().logPosition(), before);
}

// The format tools follow the editor after every command; a command that
// closes the window leaves nothing behind to follow (AddressSanitizer
// sees a record used after it was freed).
TEST_F(DocumentWindowsTest, FormatToolsFollowTheEditorUntilTheWindowCloses) {
    OpenDocument* doc = driver->openStored(BrowseUuid(8));
    ASSERT_NE(doc, nullptr);
    AppWindow* w = doc->window;
    // The same command twice switches bold on and off again. The tool is checked after each step,
    // so one that merely toggled out of step with the editor would be noticed.
    driver->choose(w, "format", CmdBold);
    EXPECT_TRUE(doc->formatTools->isChecked(CmdBold));
    driver->choose(w, "format", CmdBold);
    EXPECT_FALSE(doc->formatTools->isChecked(CmdBold));
    driver->choose(w, "format", CmdItalic);
    EXPECT_TRUE(doc->formatTools->isChecked(CmdItalic));
    // The menu command returns the focus to the text.
    EXPECT_EQ(w->root->focus, doc->editor);
    // Format switches without a selection change no text, so the document is unmodified and closes
    // without a question. Neither w nor doc may be used after this.
    driver->choose(w, "document", CmdCloseDocument);
    EXPECT_TRUE(driver->documents().windows().empty());
    // Commands that need a document window do nothing in the main window.
    for (int id : {CmdSave, CmdCloseDocument, CmdBold, CmdLink}) window->handleCommand(MainAppWindow, id);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
}

TEST_F(DocumentWindowsTest, CtrlKAsksForTheLinkUnderTheCaret) {
    OpenDocument* doc = driver->openStored(BrowseUuid(8));
    ASSERT_NE(doc, nullptr);
    AppWindow* w = doc->window;
    driver->type(w, doc->editor, "Seite");
    // The link is laid on the selection, here the whole text. The input starts out empty because
    // there is no link yet.
    doc->editor->selectAll();
    driver->key(w, SDLK_k, KMOD_LCTRL);
    ASSERT_EQ(A::pendingKind(*window), MainWindow::Link);
    EXPECT_EQ(A::pendingDialog(*window)->owner->title, "Link");
    EXPECT_EQ(driver->pendingText(), "Adresse (leer: Link entfernen):");
    EXPECT_EQ(driver->valueOf(A::pendingDialog(*window)->owner, "input"), "");
    // The address is entered with two blanks at either end, and the link must hold it without
    // them.
    A::pendingDialog(*window)->findByName("input")->setValueText("  https://example.org  ");
    ASSERT_TRUE(driver->answer(ModalResult::OK));
    EXPECT_EQ(doc->editor->linkUrlAtCursor(), "https://example.org");
    EXPECT_EQ(w->root->focus, doc->editor);
    // The address under the caret is offered; blanks remove the link.
    driver->key(w, SDLK_k, KMOD_LCTRL);
    EXPECT_EQ(driver->valueOf(A::pendingDialog(*window)->owner, "input"), "https://example.org");
    // Trimming leaves nothing of a blank, a tab and a blank, so this counts as an empty address,
    // which the dialog's text describes as removing the link.
    A::pendingDialog(*window)->findByName("input")->setValueText(" \t ");
    ASSERT_TRUE(driver->answer(ModalResult::OK));
    EXPECT_EQ(doc->editor->linkUrlAtCursor(), "");
}

TEST_F(DocumentWindowsTest, LinksAreFollowed) {
    const std::string opened = FreshFolder("links_opened") + "/opened";
    // The command that opens addresses is replaced by one that records them in a file. It has to
    // be set before the first link is followed, or a real program would start.
    A::desktopOpening(*window).command = RecordingOpener(opened);
    // An empty database stands for the one that is open; its own uuid means the same.
    auto documentLink = [&](const std::string& database, const std::string& document) {
        RtStyle link;
        link.linkDatabase = database;
        link.linkDocument = document;
        return link;
    };
    auto address = [](const std::string& url) {
        RtStyle link;
        link.url = url;
        return link;
    };
    LogCapture log;
    // In the preview a link selects its document, in "Alle Dokumente" when
    // the shown list does not hold it.
    ChooseNavigationItem(*window, NavItem::Favorites);
    // The last argument tells where the link was clicked: true for the preview, which only selects
    // the document, false for a document window, which opens it.
    driver->documents().openLink(documentLink(kb().databaseUuid, BrowseUuid(8)), true);
    EXPECT_EQ(A::navigationItem(*window), NavItem::AllDocuments);
    ASSERT_NE(A::list(*window).selectedDocument(), nullptr);
    EXPECT_EQ(A::list(*window).selectedDocument()->info.uuid, BrowseUuid(8));
    EXPECT_EQ(A::previewId(*window), BrowseUuid(8));
    EXPECT_TRUE(driver->documents().windows().empty());
    // A click in the preview goes the same way after the event.
    A::preview(*window).editor()->onLinkActivated(documentLink("", BrowseUuid(1)));
    window->send(MouseMotion(window->mainId(), 5, 5));
    window->drain();
    EXPECT_EQ(A::list(*window).selectedDocument()->info.uuid, BrowseUuid(1));
    // From a document window it opens the document.
    driver->documents().openLink(documentLink("", BrowseUuid(8)), false);
    ASSERT_NE(driver->last(), nullptr);
    EXPECT_EQ(driver->last()->documentId, BrowseUuid(8));

    // The document's uuid does exist in this knowledge base, so only the foreign database can be
    // the reason for the refusal.
    driver->documents().openLink(documentLink("0d7e6b1a-5f36-4c51-9a4b-3c3f000000aa", BrowseUuid(8)), false);
    EXPECT_EQ(driver->status(), "Der Link zeigt in eine andere Datenbank");
    driver->documents().openLink(address("ftp://example.org/a"), false);
    EXPECT_EQ(driver->status(), "Diese Adresse öffnet Tavri nicht: ftp://example.org/a");
    for (const char* url : {"http://example.org", "https://example.org/x", "mailto:a@example.org"})
        driver->documents().openLink(address(url), false);
    ASSERT_TRUE(WaitForOpeners(*window));
    // The three openers run side by side: each writes its line when it gets to it.
    std::vector<std::string> addresses = OpenedAddresses(opened);
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"http://example.org", "https://example.org/x", "mailto:a@example.org"}));
    EXPECT_TRUE(log.mentions("Link geöffnet: mailto:a@example.org"));
    // Under a screenplay nothing reaches the desktop; the log says what would.
    window->playScreenplay("");
    driver->documents().openLink(address("https://example.org/y"), false);
    // No opener has been started, so there is nothing to wait for before the file is read. It
    // still holds the 3 addresses from before.
    EXPECT_FALSE(A::desktopOpening(*window).running());
    EXPECT_EQ(OpenedAddresses(opened).size(), 3u);
    EXPECT_TRUE(log.mentions("Link geöffnet: https://example.org/y"));
}

// The next "Unbenannt N" is the smallest number no live document and no
// open new window has, found without walking the documents: the same as a
// walk over every title after every kind of change.
TEST_F(DocumentWindowsTest, NewDocumentsAreNumberedAsAFullScanWould) {
    std::string err, uuid;
    // Returns the new uuid and also leaves it in the shared variable, where the last change in the
    // table below picks it up.
    auto create = [&](const std::string& title) {
        KbdDocument document;
        document.title = title;
        EXPECT_TRUE(kb().createDocument(document, uuid, err)) << err;
        return uuid;
    };
    // The slow but obvious way to the same answer. Saved windows are skipped, as the store already
    // counts their titles. With 1 and 3 stored and 2 in a new window, the loop passes 1, 2 and 3
    // and stops at 4.
    auto fullScan = [&] {
        std::set<uint64_t> taken;
        uint64_t n = 0;
        for (const auto& doc : driver->documents().windows())
            if (doc->isNew && LiveDocuments::untitledNumberOf(doc->titleText->text, n)) taken.insert(n);
        for (const KbDocumentInfo& info : kb().documents(KnowledgeBase::View::All))
            if (LiveDocuments::untitledNumberOf(info.title, n)) taken.insert(n);
        n = 1;
        while (taken.count(n)) ++n;
        return "Unbenannt " + std::to_string(n);
    };
    create("Unbenannt 1");
    const std::string third = create("Unbenannt 3");
    A::refreshList(*window);
    window->handleCommand(MainAppWindow, CmdNewPlain);
    EXPECT_EQ(driver->last()->titleText->text, "Unbenannt 2");
    // The window's 2 is taken although it has not been saved; without it the answer would be 2
    // again.
    EXPECT_EQ(driver->documents().untitledTitle(), "Unbenannt 4");

    // The changes build on each other and must run in this order. Storing number 4, for example,
    // takes the free number that the steps before it left, so the next one is 5.
    struct Change {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"nicht gezählte Titel",
         [&] {
             // Near misses of the pattern: a leading zero, the number zero, no number, a trailing
             // blank and a small first letter.
             for (const char* title : {"Unbenannt 04", "Unbenannt 0", "Unbenannt", "Unbenannt 4 ", "unbenannt 4"})
                 create(title);
         }},
        {"vier gespeichert", [&] { create("Unbenannt 4"); }},
        {"drei umbenannt",
         [&] {
             KbdDocument document;
             std::string revision;
             document.title = "Anders";
             ASSERT_TRUE(kb().saveDocument(stored(third, document), document, revision, err)) << err;
         }},
        {"zwei im Fenster umbenannt", [&] { driver->last()->titleText->setText("Zwei"); }},
        {"vier im Papierkorb",
         [&] {
             // The shared uuid still belongs to "Unbenannt 4", the last document created. The
             // loaded content is not used; only the revision is needed for the deletion.
             KbdDocument document;
             ASSERT_TRUE(kb().deleteDocument(stored(uuid, document), err)) << err;
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        // The changes go to the store past the window, so the list is refreshed before the two
        // answers are compared.
        A::refreshList(*window);
        EXPECT_EQ(driver->documents().untitledTitle(), fullScan());
    }
}

// What the pictures must show: a plain window and one of the form "Auftrag"
// with its rows (a choice box, a grey read-only row, no hidden row).
TEST_F(DocumentWindowsTest, LooksAsItShould) {
    OpenDocument* plain = driver->openStored(BrowseUuid(1));
    ASSERT_NE(plain, nullptr);
    OpenDocument* order = driver->openStored(fixture.orderA);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->window->title, "Auftrag 1 – Tavri");
    EXPECT_NE(dynamic_cast<GuiComboBox*>(driver->named(order->window, "form_Status")), nullptr);
    auto* note = dynamic_cast<GuiTextCtrl*>(driver->named(order->window, "form_Notiz"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->readOnly);
    // A hidden field gets no widget at all, rather than one that is merely invisible.
    EXPECT_EQ(driver->named(order->window, "form_Intern"), nullptr);
    EXPECT_EQ(driver->valueOf(order->window, "form_Status"), "offen");
    for (OpenDocument* doc : {plain, order}) {
        GuiEngine::requestFrame();
        window->runPass();
        window->runPass();
        const int y = note->y + note->h / 2;
        if (doc == order) {
            // Sampled at half the height, 8 pixels from the right edge, so that the background is
            // read and not the start of the text. The channels are compared as int, which also
            // makes a failure print numbers.
            const SDL_Color grey = PixelAt(doc->window->renderer, note->x + note->w - 8, y);
            EXPECT_EQ(std::vector<int>({grey.r, grey.g, grey.b}), std::vector<int>({236, 236, 236}));
        }
        SaveScreenshot(doc->window->renderer, doc->window->w, doc->window->h,
                       doc == plain ? "document_window" : "document_window_form");
    }
    // The editor takes the height the rows leave.
    EXPECT_GT(plain->editor->h, 400);
    // The page begins directly under the menu bar, without a gap.
    EXPECT_EQ(plain->page->y, plain->menuBar->h);
}

}  // namespace
