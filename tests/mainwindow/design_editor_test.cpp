// Creating and editing designs in the window: the name of a new form or
// view, the definition editor with its check, the save (beside a change
// that came in while the editor was open), a design opened from the list,
// and the names of copied designs.
#include <gtest/gtest.h>

#include "controls/input_box.h"
#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/definition_dialog.h"
#include "kbd/fields.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/preview_support.h"

using A = MainWindowTestAccess;

namespace {

// Plays the creation and editing of forms and views through the window's own dialogs, then reads
// the results back from the knowledge base. A test first fills the store with designs, then hands
// its knowledge base to the window with open(); from then on kb() is the way to reach it. Commands
// and clicks are followed by a drain, so the next dialog is pending when the helper returns. The
// name box and the definition editor share that one pending slot, and its kind tells which of them
// is up.
class DesignEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        store = std::make_unique<PreviewKb>("designeditor");
    }
    void TearDown() override {
        // The window goes first: it holds the knowledge base that was moved out of the store.
        window.reset();
        store.reset();
    }
    // The identity is set before the knowledge base is handed over, and an empty private key
    // stands for a locked one. The base is moved, so designs made through the store have to be
    // created before this call.
    void open(bool unlocked = true) {
        A::identity(*window) = store->identity;
        if (!unlocked) A::identity(*window).private_key.clear();
        A::useKnowledgeBase(*window, std::move(store->kb));
    }
    // Valid only between open() and the closing of the knowledge base, since the pointer is
    // dereferenced unchecked.
    KnowledgeBase& kb() { return *A::kb(*window); }
    std::string status() { return A::statusBar(*window)->getText(0); }
    void command(unsigned short id) {
        window->handleCommand(MainAppWindow, id);
        window->drain();
    }
    GuiWindow* pending() { return A::pendingDialog(*window); }
    // Joins the non-empty labels with single spaces, in the order of the dialog's children;
    // without a dialog the result is empty.
    std::string pendingLabels() {
        std::string text;
        if (GuiWindow* dialog = pending())
            for (GuiObject* child : dialog->children)
                if (auto* label = dynamic_cast<GuiLabel*>(child); label && !label->text.empty())
                    text += (text.empty() ? "" : " ") + label->text;
        return text;
    }
    // The pending input box answered with OK and this text.
    void answerName(const std::string& name) {
        // A failed assertion leaves only this helper, not the test that called it, so callers
        // check the pending kind themselves as well.
        ASSERT_EQ(A::pendingKind(*window), MainWindow::NewDesign);
        pending()->findByName("input")->setValueText(name);
        static_cast<GuiDialog*>(pending())->close(ModalResult::OK);
        window->drain();
    }
    // Null both when nothing is pending and when the pending dialog is of another kind, such as
    // the name box.
    FormEditDialog* editor() { return dynamic_cast<FormEditDialog*>(pending()); }
    // OK pressed in the editor as a user presses it: the check runs first.
    void pressOk() {
        FormEditDialog* dialog = editor();
        ASSERT_NE(dialog, nullptr);
        GuiObject* ok = dialog->findByName("ok");
        ASSERT_NE(ok, nullptr);
        // The dialog has a window of its own, so the clicks carry that window's id and not the
        // main one. The id is read once before the press; the button is read again for the
        // release.
        const unsigned int id = dialog->owner->windowId;
        window->send(MouseButton(id, SDL_MOUSEBUTTONDOWN, ok->x + ok->w / 2, ok->y + ok->h / 2));
        window->send(MouseButton(id, SDL_MOUSEBUTTONUP, ok->x + ok->w / 2, ok->y + ok->h / 2));
        window->drain();
    }
    // Error boxes sit in the window's modal slot, apart from the pending dialog. That is why the
    // pending kind can be None while a box is still up. With no box there is nothing to close.
    void closeErrorBox() {
        if (auto* box = dynamic_cast<GuiDialog*>(window->modal)) box->close(ModalResult::OK);
        window->drain();
    }
    // Compares titles exactly, upper and lower case included, and returns the first hit, or an
    // empty id when there is none.
    std::string designNamed(const std::string& title) {
        for (const KbDocumentInfo& d : kb().documents(KnowledgeBase::View::Designs))
            if (d.title == title) return d.uuid;
        return "";
    }
    // A failed load is reported as a test failure; a missing or empty field just gives an empty
    // text.
    std::string definitionOf(const std::string& id) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(id, document, info, err)) << err;
        const KbdField* field = KbdFindField(document, "$Definition");
        return field && !field->values.empty() ? field->values[0].get<std::string>() : "";
    }

    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<PreviewKb> store;
};

TEST_F(DesignEditorTest, NewFormAndViewAskTheirNameAndOpenTheEditor) {
    // The last argument is spliced into the definition's JSON, hence its leading comma.
    store->form("Ticket", "Ticket", R"(,"alias":["T"])");
    LogCapture log;
    open();

    struct Case {
        unsigned short command;
        std::string typed;
        std::string title, prompt;  // of the name box
        std::string error;          // the box instead of the editor
        std::string editorTitle;
    } cases[] = {
        {CmdNewForm, "  Bestellung \t", "Neue Maske", "Name der Maske:", "", "Maske bearbeiten: Bestellung"},
        {CmdNewForm, "ticket", "Neue Maske",
         "Name der Maske:", "Keine Maske angelegt: Eine Maske \"ticket\" gibt es schon.", ""},
        {CmdNewView, "ticket", "Neue Ansicht", "Name der Ansicht (Ebenen mit \\):", "", "Ansicht bearbeiten: ticket"},
        {CmdNewView, " ", "Neue Ansicht", "Name der Ansicht (Ebenen mit \\):", "", ""},
    };
    // The cases build on one another in the same knowledge base. "  Bestellung \t" loses its
    // blanks. "ticket" is refused as a form because "Ticket" exists and case does not count, yet
    // the next case may use it for a view, since forms and views have separate names. A lone blank
    // ends without a box or an editor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        command(c.command);
        ASSERT_EQ(A::pendingKind(*window), MainWindow::NewDesign);
        EXPECT_EQ(pending()->owner->title, c.title);
        EXPECT_EQ(pendingLabels(), c.prompt);
        answerName(c.typed);
        if (!c.error.empty()) {
            EXPECT_EQ(log.count(c.error), 1);
            EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
            closeErrorBox();
            continue;
        }
        if (c.editorTitle.empty()) {
            EXPECT_EQ(A::pendingKind(*window), MainWindow::None) << "a blank name makes nothing";
            continue;
        }
        ASSERT_EQ(A::pendingKind(*window), MainWindow::EditDesign);
        EXPECT_EQ(pending()->owner->title, c.editorTitle);
        // Cancel drops only the editor: the design was stored before the editor opened. The checks
        // after the loop rely on this and find the form with its untouched template.
        static_cast<GuiDialog*>(pending())->close(ModalResult::Cancel);
        window->drain();
    }
    EXPECT_EQ(log.count("Neue Maske: Bestellung"), 1);
    EXPECT_EQ(log.count("Neue Ansicht: ticket"), 1);
    const std::string form = designNamed("Bestellung");
    ASSERT_FALSE(form.empty());
    EXPECT_EQ(definitionOf(form), KbFormTemplate("Bestellung"));
    EXPECT_EQ(A::designs(*window).designArt(A::designs(*window).designInfos().at(form)), "Maske");
    EXPECT_FALSE(designNamed("ticket").empty());
}

TEST_F(DesignEditorTest, ALockedIdentityCreatesNoDesign) {
    LogCapture log;
    open(false);
    command(CmdNewForm);
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    EXPECT_EQ(log.count("Keine Maske angelegt: Die Datenbank ist nur lesbar (ID nicht entsperrt)."), 1);
    // The refusal comes as an error box, which has to go before the next command. Without any
    // knowledge base the answer is a line in the status bar instead.
    closeErrorBox();
    A::closeKnowledgeBase(*window);
    command(CmdNewView);
    EXPECT_EQ(status(), "Zuerst eine Datenbank anlegen oder öffnen");
}

TEST_F(DesignEditorTest, TheEditorKeepsFaultsAndTakenNamesAndSavesTheRest) {
    store->form("Ticket", "Ticket", R"(,"alias":["T"])");
    std::string auftrag = store->form("Auftrag", "Auftrag");
    std::string offen =
        store->design("Offen", "view", R"({"version":1,"name":"Offen","columns":[{"field":"$Title"}]})");
    LogCapture log;
    open();
    // Opening a design from the list opens its editor.
    A::documents(*window).openWindow(auftrag, nullptr);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->owner->title, "Maske bearbeiten: Auftrag");
    EXPECT_EQ(pendingLabels(), "Definition der Maske (JSON, doc/fields.md Abschnitt 4):");

    // The texts go one after another into the same open editor. The first three must be refused
    // and leave it open; the last is saved and closes it. A "*" accepts any non-empty message, as
    // for the broken JSON. The alias "t" collides with the alias "T" of the form Ticket. "AUFTRAG"
    // passes although it equals the old name apart from case, because a design does not block
    // itself.
    struct Case {
        std::string text;
        std::string message;  // "" : saved
    } cases[] = {
        {"{", "*"},
        {R"({"version":1,"name":"Ticket","fields":[]})", "Eine Maske \"Ticket\" gibt es schon"},
        {R"({"version":1,"name":"Auftrag","alias":["t"],"fields":[]})", "Eine Maske \"t\" gibt es schon"},
        {R"({"version":1,"name":"AUFTRAG","fields":[{"name":"Kunde","type":"text"}]})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(editor(), nullptr);
        editor()->definitionCtrl->setValueText(c.text);
        pressOk();
        // After a save the editor is gone, so its message label can no longer be read.
        if (c.message.empty()) break;
        ASSERT_NE(editor(), nullptr) << "the editor stays open";
        const std::string shown = editor()->messageLabel->text;
        if (c.message == "*") {
            EXPECT_FALSE(shown.empty());
            continue;
        }
        EXPECT_EQ(shown, c.message);
        AppWindow* dialog = editor()->owner;
        window->runPass();
        SaveScreenshot(dialog->renderer, dialog->w, dialog->h, "design_editor_taken_name");
    }
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    EXPECT_EQ(status(), "Maske gespeichert: AUFTRAG (gilt für neu geöffnete Fenster)");
    // The count in brackets is the number of fields in the saved text, here the single field
    // Kunde.
    EXPECT_EQ(log.count("Maske gespeichert: AUFTRAG (1 Felder)"), 1);
    // The text comes back exactly as typed, without being reformatted.
    EXPECT_EQ(definitionOf(auftrag), R"({"version":1,"name":"AUFTRAG","fields":[{"name":"Kunde","type":"text"}]})");
    const std::vector<std::string>& names = A::designs(*window).formMenuNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "AUFTRAG"), names.end());

    // A view: saved under its new name, listed in the navigation.
    A::designEditor(*window).editForm(offen, nullptr);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->owner->title, "Ansicht bearbeiten: Offen");
    // The doubled backslash is JSON escaping inside a raw string, so the name holds a single one.
    // It separates levels: the navigation shows Projekte as the level and Offen as the view.
    editor()->definitionCtrl->setValueText(R"({"version":1,"name":"Projekte\\Offen","columns":[{"field":"$Title"}]})");
    pressOk();
    EXPECT_EQ(status(), "Ansicht gespeichert: Projekte\\Offen");
    EXPECT_EQ(NavigationText(*window, NavItem::FirstUserView), "Offen");
    EXPECT_EQ(NavigationText(*window, NavItem::FirstViewLevel), "Projekte");
}

TEST_F(DesignEditorTest, AChangeThatCameInWhileTheEditorWasOpenIsKept) {
    std::string auftrag = store->form("Auftrag", "Auftrag");
    open();
    // The editor has to be open before the other change is saved, so that it works from the older
    // revision.
    A::designEditor(*window).editForm(auftrag, nullptr);
    ASSERT_NE(editor(), nullptr);
    // Another replica's change arrives meanwhile.
    KbdDocument theirs;
    KbDocumentInfo info;
    std::string err, revision;
    ASSERT_TRUE(kb().loadDocument(auftrag, theirs, info, err)) << err;
    const std::string theirText = R"({"version":1,"name":"Auftrag","fields":[{"name":"Preis","type":"number"}]})";
    KbdSetField(theirs, "$Definition", "text", {theirText});
    // Saving on the revision just loaded makes this an ordinary successor. The editor's later save
    // then starts from a revision that is no longer the current one.
    ASSERT_TRUE(kb().saveDocument(info.revision, theirs, revision, err)) << err;

    const std::string ourText = R"({"version":1,"name":"Auftrag","fields":[{"name":"Kunde","type":"text"}]})";
    editor()->definitionCtrl->setValueText(ourText);
    pressOk();
    // The save goes through and closes the editor; the clash shows up as two versions of the
    // document and not as a refusal.
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    std::vector<KbConflictVersion> versions;
    ASSERT_TRUE(kb().conflictVersions(auftrag, versions, err)) << err;
    std::vector<std::string> texts;
    for (const KbConflictVersion& v : versions)
        texts.push_back(KbdFindField(v.document, "$Definition")->values[0].get<std::string>());
    // Both lists are sorted because the order of the versions is not what is being tested.
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> both{theirText, ourText};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(texts, both);
}

TEST_F(DesignEditorTest, CopiesOfDesignsGetAFreeName) {
    store->form("Ticket", "Ticket");
    store->form("Kopie von Ticket", "Kopie von Ticket");
    open();
    // Builds the design in memory only. The names it has to avoid come from the two stored forms.
    auto design = [](const std::string& title, const std::string& kind, const std::string& definition) {
        KbdDocument d = TitledDocument(title);
        SetTextField(d, "$Design", kind);
        SetTextField(d, "$Definition", definition);
        return d;
    };
    // "Kopie von Ticket" is taken among the forms, so the form's copy becomes "Kopie 2 von
    // Ticket", while the view may have the plain name. Only the value of the name changes; the odd
    // spacing in the JSON stays. For {"name": 7} the title Notiz serves as the base and the number
    // is replaced. A definition that is no JSON object keeps its title too.
    struct Case {
        std::string name;
        KbdDocument document;
        std::string title;       // after the copy
        std::string definition;  // after the copy; "" : unchanged
    } cases[] = {
        {"taken twice over", design("Ticket", "form", R"({"version":1, "name": "Ticket", "fields":[]})"),
         "Kopie 2 von Ticket", R"({"version":1, "name": "Kopie 2 von Ticket", "fields":[]})"},
        {"forms and views apart", design("Ticket", "view", R"({"name":"Ticket"})"), "Kopie von Ticket",
         R"({"name":"Kopie von Ticket"})"},
        {"a broken definition: named by its title", design("Notiz", "form", R"({"name": 7})"), "Kopie von Notiz",
         R"({"name": "Kopie von Notiz"})"},
        {"no object: unchanged", design("Liste", "form", "[1]"), "Liste", ""},
        {"no design: unchanged", TitledDocument("Brief"), "Brief", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is made in place, so the state before it has to be kept for the comparison.
        KbdDocument before = c.document;
        A::designs(*window).makeDesignCopy(c.document);
        EXPECT_EQ(c.document.title, c.title);
        const KbdField* field = KbdFindField(c.document, "$Definition");
        const KbdField* old = KbdFindField(before, "$Definition");
        // Unchanged covers two cases: the letter, which has no definition at all, and the list,
        // whose values must equal the old ones.
        if (c.definition.empty())
            EXPECT_TRUE(!field || field->values == old->values);
        else
            EXPECT_EQ(field->values[0].get<std::string>(), c.definition);
    }
}

}  // namespace
