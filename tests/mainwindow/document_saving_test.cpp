// Saving document windows with the form "Auftrag": rows read back into typed
// values, sequence numbers per year, unique values refused, a new number for
// a shared one, the form a new document gets, responses, the window title,
// and a save whose base a replicated purge emptied.
#include <gtest/gtest.h>

#include "controls/combo_box.h"
#include "controls/text_ctrl.h"
#include "dialogs/definition_dialog.h"
#include "editor/rich_text_editor.h"
#include "kbd/fields.h"
#include "replication/replicator.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

// The expected numbers and clashes follow from three stored orders of the form "Auftrag": A and B
// both carry Nr 1 in 2024, C carries Nr 5 in 2023. Edits mostly go through keys and form rows, and
// the results are read back from the knowledge base as well as from the window.
class DocumentSavingTest : public DocumentWindowTestBase {
protected:
    DocumentSavingTest() : DocumentWindowTestBase("document_saving") {}
    static void SetUpTestSuite() {
        GuiTestEnvironment();
        // Times are shown and typed in local time.
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take over the zone set above; otherwise the UTC values expected in
        // FieldInputs would depend on the machine.
        tzset();
    }
    KbdDocument stored(const std::string& uuid) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(uuid, document, info, err)) << err;
        return document;
    }
    // Joins a field's values with "; " in their stored form, so a date reads 2026-12-24 here and
    // not 24.12.2026 as in its row. A missing field gives "", the same as one without values.
    static std::string valueText(const KbdDocument& document, const std::string& field) {
        const KbdField* found = KbdFindField(document, field);
        std::string text;
        if (found)
            for (const nlohmann::json& value : found->values)
                text += (text.empty() ? "" : "; ") + KbdFieldValueText(found->type, value);
        return text;
    }
    // Null when the window has no such row or its control is not a text control; the choice row
    // Status is looked up as a combo box instead.
    GuiTextCtrl* row(OpenDocument* doc, const std::string& field) {
        return dynamic_cast<GuiTextCtrl*>(driver->named(doc->window, "form_" + field));
    }
    // Replaces a row's text as a user would.
    void retype(OpenDocument* doc, const std::string& field, const std::string& text) {
        GuiTextCtrl* input = row(doc, field);
        ASSERT_NE(input, nullptr) << field;
        // The row needs the focus first because the keys below are sent to the window without
        // naming a control.
        doc->window->root->setFocus(input);
        input->selectAll();
        // Typing an empty text would leave the selected text in place, so clearing a row needs the
        // Delete key.
        if (text.empty())
            driver->key(doc->window, SDLK_DELETE);
        else
            driver->type(doc->window, nullptr, text);
    }
    // A new document of the form "Auftrag" from its menu item.
    OpenDocument* newOrder() {
        // The command of a menu item is CmdNewWithForm plus the form's place in this list, so the
        // third name would be CmdNewWithForm + 2.
        const std::vector<std::string>& names = A::designs(*window).formMenuNames();
        auto at = std::find(names.begin(), names.end(), "Auftrag");
        EXPECT_NE(at, names.end());
        window->handleCommand(MainAppWindow, static_cast<unsigned short>(CmdNewWithForm + (at - names.begin())));
        return driver->last();
    }
    // Success is read from the modified flag, which a refused save leaves set. The answer
    // therefore means something only if the window had unsaved changes before.
    bool save(OpenDocument* doc) {
        driver->key(doc->window, SDLK_s, KMOD_LCTRL);
        return !doc->modified;
    }
};

TEST_F(DocumentSavingTest, RowsAreReadBackIntoTypedValues) {
    OpenDocument* doc = driver->openStored(fixture.orderC);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->window->title, "Auftrag 5 – Tavri");
    // Blanks around a text are kept, those around a number are dropped, and an emptied row removes
    // its field. "Leute" has "" here only because it is compared separately below, against the
    // identities.
    struct Row {
        const char* field;
        std::string typed;
        std::string stored;  // "" : the field is gone
    } rows[] = {
        {"Leute", "Prüferin; ; Olga;", ""},
        {"Fällig", "24.12.2026", "2026-12-24"},
        {"Kunde", "  Huber & Söhne ", "  Huber & Söhne "},
        {"Nr", " 12 ", "12"},
        {"Jahr", "", ""},
    };
    for (const Row& r : rows) retype(doc, r.field, r.typed);
    // A choice is an edit as well.
    auto* status = dynamic_cast<GuiComboBox*>(driver->named(doc->window, "form_Status"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->setValueText("erledigt"));
    ASSERT_TRUE(save(doc)) << driver->status();
    KbdDocument saved = stored(fixture.orderC);
    for (const Row& r : rows)
        if (std::string(r.field) != "Leute") {
            EXPECT_EQ(valueText(saved, r.field), r.stored) << r.field;
        }
    // Names are stored as the identities they name.
    EXPECT_EQ(valueText(saved, "Leute"), fixture.identity.identity + "; " + fixture.olga.identity);
    EXPECT_EQ(valueText(saved, "Status"), "erledigt");
    EXPECT_EQ(valueText(saved, "Intern"), "verborgen") << "a hidden field is kept";
    EXPECT_EQ(valueText(saved, "Notiz"), "nur zum Lesen");
    // The rows show the saved values as a user types them, without marking anything.
    EXPECT_EQ(row(doc, "Fällig")->text, "24.12.2026");
    // The typed text was "Prüferin; ; Olga;". The blank entry in the middle and the empty one at
    // the end are dropped, so four parts leave two names.
    EXPECT_EQ(row(doc, "Leute")->text, "Prüferin; Olga");
    EXPECT_FALSE(doc->modified);
    // The window title follows the form's pattern after a save too; a blank
    // title is "Ohne Titel" without one.
    EXPECT_EQ(doc->window->title, "Auftrag 12 – Tavri");
    // Given a blank title, the pattern still fills in the number. The result lacks the suffix " –
    // Tavri" that the window's title carries.
    EXPECT_EQ(driver->documents().windowTitleOf(*doc, "  "), "Auftrag 12");
    // A document without the pattern: its cleared title becomes "Ohne Titel" both in the window
    // and in the store, so the words are saved and not just shown in place of a blank.
    OpenDocument* plain = driver->openStored(BrowseUuid(1));
    ASSERT_NE(plain, nullptr);
    plain->window->root->setFocus(plain->titleText);
    plain->titleText->selectAll();
    driver->key(plain->window, SDLK_DELETE);
    ASSERT_TRUE(save(plain));
    EXPECT_EQ(plain->window->title, "Ohne Titel – Tavri");
    EXPECT_EQ(stored(BrowseUuid(1)).title, "Ohne Titel");
    // A value that does not parse stops the save with the row's label.
    LogCapture log;
    // The text has the dots of a date but no year, so it is refused and the window stays modified.
    retype(doc, "Fällig", "31.02.x");
    EXPECT_FALSE(save(doc));
    EXPECT_TRUE(log.mentions("Dokument nicht gespeichert: Fällig: "));
}

// One value from the text a user types, and back to that text.
TEST_F(DocumentSavingTest, FieldInputs) {
    // A second "Olga" makes her name ambiguous.
    Identity namesake;
    std::string err;
    ASSERT_TRUE(Identity::create("Olga", namesake, err)) << err;
    // The table goes both ways: typed is parsed to stored, and stored is written back as shown.
    // The way back gives one fixed form, so "3,5" returns as "3.5" and both spellings of the date
    // return as 24.12.2026. Berlin is one hour ahead of UTC in December and two in July, which
    // makes 18:30 into 17:30Z and 08:00:15 into 06:00:15Z.
    struct Case {
        const char* type;
        std::string typed;
        nlohmann::json stored;  // null: refused
        std::string shown;
    } cases[] = {
        {"number", "3,5", 3.5, "3.5"},
        {"number", "12", 12, "12"},
        {"number", "zwölf", nullptr, ""},
        {"date", "24.12.2026", "2026-12-24", "24.12.2026"},
        {"date", "2026-12-24", "2026-12-24", "24.12.2026"},
        {"datetime", "2026-12-24 18:30", "2026-12-24T17:30:00.000Z", "2026-12-24 18:30:00"},
        {"datetime", "2026-07-01 08:00:15", "2026-07-01T06:00:15.000Z", "2026-07-01 08:00:15"},
        {"bool", "ja", true, "ja"},
        {"names", "Prüferin", fixture.identity.identity, "Prüferin"},
        {"names", fixture.olga.identity, fixture.olga.identity, "Olga"},
        {"text", " so wie getippt ", " so wie getippt ", " so wie getippt "},
    };
    FormRows& rows = A::formRows(*window);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.typed);
        nlohmann::json value;
        std::string error;
        const bool parsed = rows.parseFieldInput(c.type, c.typed, value, error);
        EXPECT_EQ(parsed, !c.stored.is_null()) << error;
        // A refused input leaves no value to show, so the way back is skipped.
        if (!parsed) continue;
        EXPECT_EQ(value, c.stored);
        // Dates, times, names and texts are all JSON strings once stored, so the field's type has
        // to say how the value is written out.
        KbdField field;
        field.name = "Feld";
        field.type = c.type;
        EXPECT_EQ(rows.fieldValueInput(field, value), c.shown);
    }
    {
        // The second Olga was only created above; opening the knowledge base as her and announcing
        // her puts her name into it beside the first. From then on the name fits two identities,
        // and the message asks for the UUID.
        auto theirs = KnowledgeBase::open(fixture.kbPath, namesake, err);
        ASSERT_TRUE(theirs && theirs->announceIdentity(err)) << err;
    }
    nlohmann::json value;
    std::string error;
    EXPECT_FALSE(rows.parseFieldInput("names", " Olga ", value, error));
    EXPECT_EQ(error, "Mehrere IDs heißen \"Olga\": bitte die UUID angeben");
    // Semicolons part the tags and slashes the levels within a tag. Parts are trimmed and empty
    // ones dropped, so "a / /b" has the levels a and b, and the "/" at the end yields no tag at
    // all.
    EXPECT_EQ(ParseTagList("Linux/Apache; Server;; a / /b ;/"),
              (std::vector<std::vector<std::string>>{{"Linux", "Apache"}, {"Server"}, {"a", "b"}}));
}

TEST_F(DocumentSavingTest, NumbersFollowTheSequenceOfTheirYear) {
    LogCapture log;
    // The cases build on each other and must keep this order. 2025 has no order yet and starts at
    // 1; 2024 has 1 as its largest and goes on with 2; a typed 7 is kept; the next is 8, one more
    // than the largest, with the gap from 3 to 6 left open.
    struct Case {
        const char* name;
        std::string year;
        std::string typed;  // Nr typed before the save
        std::string number;
    } cases[] = {
        {"ein neues Jahr", "2025", "", "1"},    {"nach der größten im Jahr", "2024", "", "2"},
        {"getippt", "2024", "7", "7"},          {"danach", "2024", "", "8"},
        {"ohne Jahr keine Nummer", "", "", ""},
    };
    int customer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDocument* doc = newOrder();
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(doc->hasForm);
        // Kunde has to be unique, so a fresh name per case keeps that rule from stopping the save.
        retype(doc, "Kunde", "Kunde " + std::to_string(++customer));
        if (!c.year.empty()) retype(doc, "Jahr", c.year);
        if (!c.typed.empty()) retype(doc, "Nr", c.typed);
        ASSERT_TRUE(save(doc)) << driver->status();
        EXPECT_EQ(valueText(stored(doc->documentId), "Nr"), c.number);
        EXPECT_EQ(row(doc, "Nr")->text, c.number);
    }
    EXPECT_TRUE(log.mentions("Fortlaufend: Nr = 8"));
    // Another year for an existing order numbers it anew there.
    OpenDocument* doc = driver->openStored(fixture.orderC);
    ASSERT_NE(doc, nullptr);
    retype(doc, "Jahr", "2025");
    ASSERT_TRUE(save(doc));
    // 2025 already has the order numbered 1 by the first case, so this one becomes 2. Its own 5 is
    // given up although no order of 2025 has it: moving to another year draws a new number.
    EXPECT_EQ(valueText(stored(fixture.orderC), "Nr"), "2");
    EXPECT_EQ(doc->window->title, "Auftrag 2 – Tavri");
}

TEST_F(DocumentSavingTest, ATakenUniqueValueIsRefused) {
    LogCapture log;
    OpenDocument* doc = newOrder();
    ASSERT_NE(doc, nullptr);
    retype(doc, "Jahr", "2024");
    retype(doc, "Kunde", "Meier");
    EXPECT_FALSE(save(doc));
    EXPECT_TRUE(log.mentions("Dokument nicht gespeichert: Kunde Meier gibt es schon (in \"Auftrag A\")"));
    // A refused save leaves the window as it was, still modified and still new, so the rows can be
    // corrected and saved again.
    EXPECT_TRUE(doc->modified);
    EXPECT_TRUE(doc->isNew);
    EXPECT_TRUE(driver->dismiss());
    // The same number in another year is no clash; an empty value never is.
    retype(doc, "Kunde", "");
    retype(doc, "Jahr", "2023");
    // Nr is compared within its year: 1 is held by two orders of 2024 but by none of 2023, so it
    // passes here. 5 is the number of Auftrag C in 2023 and is refused next.
    retype(doc, "Nr", "1");
    ASSERT_TRUE(save(doc)) << driver->status();
    EXPECT_EQ(valueText(stored(doc->documentId), "Nr"), "1");
    retype(doc, "Nr", "5");
    EXPECT_FALSE(save(doc));
    EXPECT_TRUE(log.mentions("Dokument nicht gespeichert: Nr 5 gibt es schon (in \"Auftrag C\")"));
}

// The new number goes into the number's row only: what was typed into the
// other rows is kept, and the save checks the number against the others.
TEST_F(DocumentSavingTest, ANewValueInAWindowKeepsWhatWasTyped) {
    // The test rests on this: orders A and B share Nr 1 in 2024, and the command has something to
    // do only for a document with a duplicate value.
    ASSERT_TRUE(A::duplicates(*window).count(fixture.orderB));
    OpenDocument* doc = driver->openStored(fixture.orderB);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(driver->valueOf(doc->window, "doc_info"),
              "Doppelt: Nr 1 hat auch \"Auftrag A\" – Dokument → Neuen Wert vergeben");
    retype(doc, "Kunde", "Schulz & Co");
    retype(doc, "Leute", "Prüferin");
    driver->choose(doc->window, "document", CmdNewValue);
    // 2 follows 1, the largest number of 2024. The status names the key to save with because the
    // number is in the row but not yet in the store.
    EXPECT_EQ(driver->status(), "Nr 2 – Strg+S speichert");
    EXPECT_EQ(row(doc, "Nr")->text, "2");
    EXPECT_EQ(row(doc, "Kunde")->text, "Schulz & Co");
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(valueText(stored(fixture.orderB), "Nr"), "1") << "stored by the next save";
    ASSERT_TRUE(save(doc)) << driver->status();
    KbdDocument saved = stored(fixture.orderB);
    EXPECT_EQ(valueText(saved, "Nr"), "2");
    EXPECT_EQ(valueText(saved, "Kunde"), "Schulz & Co");
    EXPECT_EQ(valueText(saved, "Leute"), fixture.identity.identity);
    EXPECT_FALSE(A::duplicates(*window).count(fixture.orderB));
    // rfind from position 0 gives 0 only if the text begins with the word, so the rest of the line
    // is left open.
    EXPECT_EQ(driver->valueOf(doc->window, "doc_info").rfind("Gespeichert ", 0), 0u);
    // Without a duplicate there is nothing to do.
    driver->choose(doc->window, "document", CmdNewValue);
    EXPECT_EQ(driver->status(), "Das Dokument hat keinen doppelten Wert");
}

TEST_F(DocumentSavingTest, ANewValueWithoutAWindowIsStoredAtOnce) {
    A::refreshList(*window);
    // The command goes to the main window, so the document selected in the list is its target. No
    // window holds that document, so there is no later save to wait for: the store has the new
    // number right away.
    SelectDocument(*window, fixture.orderB);
    window->handleCommand(MainAppWindow, CmdNewValue);
    EXPECT_EQ(driver->status(), "Nr 2 vergeben: Auftrag B");
    EXPECT_EQ(valueText(stored(fixture.orderB), "Nr"), "2");
    // A field without a sequence is left to the user.
    LogCapture log;
    SelectDocument(*window, BrowseUuid(9));
    window->handleCommand(MainAppWindow, CmdNewValue);
    EXPECT_TRUE(log.mentions("Kein neuer Wert: Nummer ist nicht fortlaufend: bitte von Hand ändern."));
}

TEST_F(DocumentSavingTest, TheFormOfANewDocument) {
    auto definition = [](const std::string& name, bool isDefault) {
        return "{\"version\": 1, \"name\": \"" + name + "\", \"default\": " + (isDefault ? "true" : "false") +
               ", \"fields\": []}";
    };
    // A form or view is a document marked by two fields: $Design names the kind and $Definition
    // holds the JSON text. It is written straight to the store and not through the window, which
    // is why the loop refreshes the list after each preparation.
    auto design = [&](const std::string& title, const std::string& kind, const std::string& text) {
        KbdDocument document;
        document.title = title;
        KbdSetField(document, "$Design", "text", {kind});
        KbdSetField(document, "$Definition", "text", {text});
        std::string uuid, err;
        EXPECT_TRUE(kb().createDocument(document, uuid, err)) << err;
    };
    // Designs made by one case stay for the next, so the order matters. With both Notiz and Brief
    // marked as default, Brief wins by name. The view's "auftrag" finds the form "Auftrag" without
    // regard to case, and the view that names a missing form falls back to the default Brief with
    // a note. FirstUserView + 1 is Tickets because Aufträge stands before it.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int item;
        std::string form;  // "" : none
        std::string note;
    } cases[] = {
        {"keine Standardmaske", [] {}, NavItem::AllDocuments, "", ""},
        {"die Standardmaske", [&] { design("Notiz", "form", definition("Notiz", true)); }, NavItem::AllDocuments,
         "Notiz", ""},
        {"die erste nach Namen", [&] { design("Brief", "form", definition("Brief", true)); }, NavItem::Unfiled, "Brief",
         ""},
        {"die Maske der Ansicht",
         [&] {
             design("Aufträge", "view",
                    R"({"version": 1, "name": "Aufträge", "form": "auftrag", "columns": [{"field": "$Title"}]})");
         },
         NavItem::FirstUserView, "Auftrag", ""},
        {"eine Ansicht nennt eine fehlende Maske",
         [&] {
             design("Tickets", "view",
                    R"({"version": 1, "name": "Tickets", "form": "Ticketx", "columns": [{"field": "$Title"}]})");
         },
         NavItem::FirstUserView + 1, "Brief", "Die Ansicht nennt die Maske \"Ticketx\", die es nicht gibt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        A::refreshList(*window);
        ChooseNavigationItem(*window, c.item);
        std::vector<KbForm> forms = A::designs(*window).loadForms();
        std::string note;
        // Null stands for a document without a form. The vector passed in stays alive while the
        // returned pointer is read.
        const KbForm* form = driver->documents().formForNewDocument(forms, note);
        EXPECT_EQ(form ? form->name : "", c.form);
        EXPECT_EQ(note, c.note);
    }
    // The plain command shows the note and opens the window with the standard form.
    window->handleCommand(MainAppWindow, CmdNewDocument);
    // The view Tickets is still chosen from the last case, so the command meets the same missing
    // form.
    EXPECT_EQ(driver->status(), "Die Ansicht nennt die Maske \"Ticketx\", die es nicht gibt");
    ASSERT_NE(driver->last(), nullptr);
    EXPECT_EQ(driver->last()->form.name, "Brief");
}

// Ctrl+Shift+N asks for the form; a locked identity gets no chooser, no form,
// and its save is refused by the store.
TEST_F(DocumentSavingTest, TheFormChooserAndALockedIdentity) {
    driver->key(MainAppWindow, SDLK_n, KMOD_LCTRL | KMOD_LSHIFT);
    ASSERT_EQ(A::pendingKind(*window), MainWindow::ChooseForm);
    auto* chooser = dynamic_cast<ChooseFormDialog*>(A::pendingDialog(*window));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->owner->title, "Neues Dokument");
    EXPECT_EQ(chooser->formList->getItem(0)->cells[0], "Ohne Maske");
    ASSERT_TRUE(chooser->formList->setValueText("Auftrag"));
    ASSERT_TRUE(driver->answer(ModalResult::OK));
    ASSERT_NE(driver->last(), nullptr);
    EXPECT_EQ(driver->last()->form.name, "Auftrag");
    EXPECT_NE(driver->named(driver->last()->window, "form_Nr"), nullptr);

    LogCapture log;
    // Clearing the private key locks the window's identity. The knowledge base has an identity of
    // its own, which is why it is given one without a key separately further down.
    A::identity(*window).private_key.clear();
    driver->key(MainAppWindow, SDLK_n, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
    // With no chooser pending, the command has opened its window straight away, and this is that
    // window.
    OpenDocument* doc = driver->last();
    EXPECT_FALSE(doc->hasForm);
    driver->type(doc->window, doc->editor, "Text");
    {
        // The store refuses writes without the key, as it would for a
        // knowledge base opened while the identity stays locked.
        Identity withoutKey = fixture.identity;
        withoutKey.private_key.clear();
        std::string err;
        ASSERT_TRUE(kb().setIdentity(withoutKey, err)) << err;
    }
    EXPECT_FALSE(save(doc));
    EXPECT_TRUE(log.mentions("Dokument nicht angelegt: "));
    EXPECT_TRUE(doc->isNew);
}

TEST_F(DocumentSavingTest, AResponseIsAnsweredFromItsWindowOrTheList) {
    LogCapture log;
    OpenDocument* parent = driver->openStored(fixture.orderA);
    ASSERT_NE(parent, nullptr);
    driver->key(parent->window, SDLK_a, KMOD_LCTRL | KMOD_LSHIFT);
    OpenDocument* response = driver->last();
    // The last window would still be the parent if the shortcut had opened nothing.
    ASSERT_NE(response, parent);
    EXPECT_EQ(response->window->title, "Antwort: Auftrag A – Tavri");
    EXPECT_EQ(driver->valueOf(response->window, "doc_info"),
              "Antwort auf „Auftrag A“ – erst Speichern (Strg+S) legt sie an");
    EXPECT_FALSE(response->hasForm);
    // A note and no refusal: the missing response form leaves the response without a form, but it
    // can still be saved.
    EXPECT_EQ(driver->status(), "Die Maske \"Auftrag\" nennt die Antwortmaske \"Rückmeldung\", die es nicht gibt");
    ASSERT_TRUE(save(response));
    // The link to the parent is checked twice: as the field $Ref of the stored response and in the
    // window's own map from response to parent.
    EXPECT_EQ(valueText(stored(response->documentId), "$Ref"), fixture.orderA);
    EXPECT_EQ(A::live(*window).responseParents().at(response->documentId), fixture.orderA);

    // A case prepares one state in which answering is refused. fromWindow sends the command to the
    // newest document window, otherwise it goes to the main window, where the list's selection
    // counts. The locked identity comes last because its key is not restored and the cases after
    // it would run locked too.
    struct Refusal {
        const char* name;
        std::function<void()> prepare;
        bool fromWindow;
        std::string status;
    } refusals[] = {
        {"ein neues Fenster", [&] { window->handleCommand(MainAppWindow, CmdNewPlain); }, true,
         "Zuerst speichern: erst dann lässt sich darauf antworten"},
        {"nichts gewählt", [&] { A::documentList(*window)->setSelection({}, false); }, false,
         "Zuerst ein Dokument wählen"},
        {"im Papierkorb",
         [&] {
             ChooseNavigationItem(*window, NavItem::Trash);
             SelectDocument(*window, BrowseUuid(3));
         },
         false, "Im Papierkorb wird nicht geantwortet (erst wiederherstellen)"},
        {"eine Maske",
         [&] {
             ChooseNavigationItem(*window, NavItem::Designs);
             SelectDocument(*window, fixture.formId);
         },
         false, "Masken und Ansichten haben keine Antworten"},
        {"gesperrte ID",
         [&] {
             ChooseNavigationItem(*window, NavItem::AllDocuments);
             SelectDocument(*window, BrowseUuid(1));
             A::identity(*window).private_key.clear();
         },
         false, "Nur lesbar: zum Antworten die ID entsperren (Extras → ID ...)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        r.prepare();
        // Counted after the preparation, since the first case opens a window of its own; from here
        // on the command must add none.
        const size_t open = driver->documents().windows().size();
        window->handleCommand(r.fromWindow ? driver->last()->window : MainAppWindow, CmdResponse);
        EXPECT_EQ(driver->status(), r.status);
        EXPECT_EQ(driver->documents().windows().size(), open);
    }
    // Has to follow the table, whose cases need an open knowledge base.
    A::closeKnowledgeBase(*window);
    window->handleCommand(MainAppWindow, CmdResponse);
    EXPECT_EQ(driver->status(), "Zuerst eine Datenbank anlegen oder öffnen");
}

// Another replica changed the document the window started from, and its
// purge of old revisions emptied that base here: the save keeps both sides
// as a conflict, and the next save resolves it with the window's content.
TEST_F(DocumentSavingTest, ASaveOnAPurgedBaseKeepsBothSides) {
    std::string err;
    const std::string replica = fixture.folder + "/replik.kb";
    {
        // The replica is made with the database UUID of the first knowledge base, so the two are
        // copies of one database and not two separate ones.
        auto made = KnowledgeBase::create(replica, "Replik", fixture.identity, err, kb().databaseUuid);
        ASSERT_TRUE(made) << err;
        ReplicationReport r = Replicator::replicateWith(kb(), replica, ReplicationOptions());
        ASSERT_TRUE(r.ok) << r.error;
    }
    OpenDocument* doc = driver->openStored(BrowseUuid(1));
    ASSERT_NE(doc, nullptr);
    // Remembered now because the checks below ask what became of this revision after the
    // replication.
    const std::string base = doc->baseRevision;
    // Typed before the other side's change arrives, so the window holds unsaved text on a base
    // that is about to be superseded.
    driver->type(doc->window, doc->editor, "Hier geschrieben. ");
    {
        // The block ends the direct use of the replica before the next replication works on it by
        // its path.
        auto other = KnowledgeBase::open(replica, fixture.identity, err);
        ASSERT_TRUE(other) << err;
        // The purge that empties the base depends on this setting of the replica, so the test
        // stops here if it is off.
        ASSERT_TRUE(other->onlyCurrent);
        KbdDocument document;
        KbDocumentInfo info;
        std::string revision;
        ASSERT_TRUE(other->loadDocument(BrowseUuid(1), document, info, err)) << err;
        document.title = "Drüben geändert";
        // Saving on the revision just loaded makes this a plain successor in the replica and no
        // conflict there.
        ASSERT_TRUE(other->saveDocument(info.revision, document, revision, err)) << err;
    }
    ReplicationReport r = Replicator::replicateWith(kb(), replica, ReplicationOptions());
    ASSERT_TRUE(r.ok) << r.error;
    // Each column is followed by "|", so "1|" is a single row whose body is null: the revision is
    // still listed, but its content is gone.
    EXPECT_EQ(TestRows(kb(), "SELECT body IS NULL FROM revisions WHERE revision_uuid = '" + base + "'"),
              std::vector<std::string>{"1|"})
        << "the base was emptied here";
    // The replica's revision simply followed the base, so there is one head. The conflict arises
    // only when the window saves on the old base.
    const std::vector<std::string> heads = kb().heads(BrowseUuid(1));
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_NE(heads.front(), base);
    // The replication must leave the open window alone, or the typed text would be lost before it
    // could be saved.
    ASSERT_TRUE(doc->modified);

    ASSERT_TRUE(save(doc)) << driver->status();
    EXPECT_EQ(kb().heads(BrowseUuid(1)).size(), 2u);
    EXPECT_TRUE(doc->inConflict);
    EXPECT_EQ(doc->heads.size(), 2u);
    EXPECT_NE(driver->valueOf(doc->window, "doc_info").find("Konflikt: 2 Fassungen"), std::string::npos);
    std::vector<KbConflictVersion> versions;
    ASSERT_TRUE(kb().conflictVersions(BrowseUuid(1), versions, err)) << err;
    // A set, because the order of the versions doesn't matter. "Angebot Dachdecker" is the title
    // the window kept, and the other came from the replica; finding both shows that neither side
    // was overwritten.
    std::set<std::string> titles;
    for (const KbConflictVersion& v : versions) titles.insert(v.document.title);
    EXPECT_EQ(titles, (std::set<std::string>{"Angebot Dachdecker", "Drüben geändert"}));
    // The next save resolves the conflict with what the window shows.
    driver->type(doc->window, doc->editor, "Und gelöst. ");
    ASSERT_TRUE(save(doc));
    EXPECT_EQ(kb().heads(BrowseUuid(1)).size(), 1u);
    EXPECT_FALSE(doc->inConflict);
}

// The rules' own table: sequences and unique values as applyRules gives
// them for one target against the fixture's orders.
TEST_F(DocumentSavingTest, ApplyRules) {
    std::vector<KbForm> forms = A::designs(*window).loadForms();
    // Points into forms, so that vector has to stay unchanged for as long as the rules are
    // applied.
    const KbForm* form = nullptr;
    for (const KbForm& f : forms)
        if (f.name == "Auftrag") form = &f;
    ASSERT_NE(form, nullptr);
    // An empty argument leaves its field out altogether, which is how a case says that no year,
    // number or customer was given.
    auto order = [](const std::string& year, const std::string& number, const std::string& customer) {
        KbdDocument document;
        KbdSetField(document, "$Form", "text", {"Auftrag"});
        if (!year.empty()) KbdSetField(document, "Jahr", "number", {std::stoi(year)});
        if (!number.empty()) KbdSetField(document, "Nr", "number", {std::stoi(number)});
        if (!customer.empty()) KbdSetField(document, "Kunde", "text", {customer});
        return document;
    };
    // id is empty for a new document; saved is the earlier state and target the one about to be
    // saved. For orderC its own 5 is no clash, but the change to 2024 draws 2, one above the
    // largest there. orderB passes with its shared number 1 because nothing in it differs from
    // saved.
    struct Case {
        const char* name;
        std::string id;
        KbdDocument saved, target;
        bool ok;
        std::string number;  // Nr afterwards
        std::string error;
    } cases[] = {
        {"neu ohne Nummer", "", {}, order("2024", "", "Neu"), true, "2", ""},
        {"neu mit Nummer", "", {}, order("2024", "9", "Neu"), true, "9", ""},
        {"neu ohne Jahr", "", {}, order("", "", "Neu"), true, "", ""},
        {"Kunde vergeben",
         "",
         {},
         order("2023", "", "Huber"),
         false,
         "6",
         "Kunde Huber gibt es schon (in \"Auftrag C\")"},
        {"Nummer im Jahr vergeben",
         "",
         {},
         order("2023", "5", "Neu"),
         false,
         "5",
         "Nr 5 gibt es schon (in \"Auftrag C\")"},
        {"der eigene Wert", fixture.orderC, order("2023", "5", "Huber"), order("2023", "5", "Huber"), true, "5", ""},
        {"in ein anderes Jahr", fixture.orderC, order("2023", "5", "Huber"), order("2024", "5", "Huber"), true, "2",
         ""},
        {"unverändert doppelt", fixture.orderB, order("2024", "1", "Schulz"), order("2024", "1", "Schulz"), true, "1",
         ""},
    };
    A::refreshList(*window);
    // Not const, because applyRules writes the drawn number into target.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(driver->documents().applyRules(*form, c.id, c.saved, c.target, error), c.ok);
        // Checked after a refusal too: the new order of 2023 with the taken customer Huber already
        // has 6, one above the 5 of Auftrag C, so the number is drawn even though the save is then
        // refused.
        EXPECT_EQ(valueText(c.target, "Nr"), c.number);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
