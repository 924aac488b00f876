// The unique rule of a form on every way a value reaches a document besides
// typing it: a new document's value from the form's default, and a value
// set through the information dialog of a window or of the list. A value
// another document holds is refused each time, and nothing is stored.
#include <gtest/gtest.h>

#include <functional>

#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "dialogs/document_info_dialog.h"
#include "dialogs/field_dialog.h"
#include "kbd/fields.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

// Every new card starts with the code K-1; its shelf is set only through the
// information dialog (no row shows it).
const char* const kCardForm = R"({"version": 1, "name": "Karte", "fields": [
  {"name": "Code", "type": "text", "label": "Code", "show": "edit", "default": "K-1", "rules": [{"unique": {}}]},
  {"name": "Fach", "type": "text", "label": "Fach", "show": "hidden", "rules": [{"unique": {}}]}]})";

class UniqueRuleTest : public DocumentWindowTestBase {
protected:
    UniqueRuleTest() : DocumentWindowTestBase("unique_rule") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        DocumentWindowTestBase::SetUp();
        KbdDocument form;
        form.title = "Karte";
        KbdSetField(form, "$Design", "text", {"form"});
        KbdSetField(form, "$Definition", "text", {kCardForm});
        std::string formId, err;
        ASSERT_TRUE(kb().createDocument(form, formId, err)) << err;
        ASSERT_TRUE(kb().createDocument(card("Karte eins", "K-1", "F-1"), first, err)) << err;
        ASSERT_TRUE(kb().createDocument(card("Karte zwei", "K-2", "F-2"), second, err)) << err;
        A::refreshList(*window);
    }
    static KbdDocument card(const std::string& title, const std::string& code, const std::string& shelf) {
        KbdDocument document;
        document.title = title;
        KbdSetField(document, "$Form", "text", {"Karte"});
        KbdSetField(document, "Code", "text", {code});
        KbdSetField(document, "Fach", "text", {shelf});
        return document;
    }
    std::string value(const std::string& id, const std::string& field) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(id, document, info, err)) << err;
        const KbdField* found = KbdFindField(document, field);
        return found && !found->values.empty() ? found->values.front().get<std::string>() : "";
    }
    // A new card's window, with the form's defaults; null when none opened.
    OpenDocument* newCard() {
        std::vector<KbForm> forms = A::designs(*window).loadForms();
        const KbForm* form = A::designs(*window).formOf(forms, card("", "", ""));
        if (!form) return nullptr;
        driver->documents().newDocumentWith(form, "", "");
        window->drain();
        return driver->last();
    }
    // The field set through the information dialog that is open now, as a
    // user changes it there.
    void setThroughInformation(const std::string& field, const std::string& text) {
        auto* info = dynamic_cast<DocumentInfoDialog*>(A::pendingDialog(*window));
        ASSERT_NE(info, nullptr);
        info->selectField(field);
        info->closeWithSelected(EditFieldResult);
        window->drain();
        auto* dialog = dynamic_cast<FieldDialog*>(A::pendingDialog(*window));
        ASSERT_NE(dialog, nullptr);
        dialog->valuesCtrl->setValueText(text);
        dialog->onAccept();
        window->drain();
    }
    // Information of the window's document changed as above, then the window saved.
    void setInWindowAndSave(const std::string& field, const std::string& text) {
        OpenDocument* doc = driver->openStored(second);
        ASSERT_NE(doc, nullptr);
        window->handleCommand(doc->window, CmdDocumentInfo);
        window->drain();
        setThroughInformation(field, text);
        ASSERT_TRUE(driver->answer(ModalResult::OK));  // the information dialog closed
        ASSERT_TRUE(doc->modified);
        driver->key(doc->window, SDLK_s, KMOD_LCTRL);
    }

    std::string first, second;
};

TEST_F(UniqueRuleTest, ATakenValueIsRefusedHoweverItCame) {
    struct Way {
        const char* name;
        std::function<void()> give;
        std::string refusal;  // the log line of the error box
        std::string field;    // unchanged in the second card
    } ways[] = {
        {"die Vorgabe der Maske",
         [&] {
             OpenDocument* doc = newCard();
             ASSERT_NE(doc, nullptr);
             driver->type(doc->window, doc->titleText, "Karte drei");
             driver->key(doc->window, SDLK_s, KMOD_LCTRL);
         },
         "Dokument nicht gespeichert: Code K-1 gibt es schon (in \"Karte eins\")", "Code"},
        {"Informationen im Fenster, Feld mit Zeile", [&] { setInWindowAndSave("Code", "K-1"); },
         "Dokument nicht gespeichert: Code K-1 gibt es schon (in \"Karte eins\")", "Code"},
        {"Informationen im Fenster, verborgenes Feld", [&] { setInWindowAndSave("Fach", "F-1"); },
         "Dokument nicht gespeichert: Fach F-1 gibt es schon (in \"Karte eins\")", "Fach"},
        {"Informationen aus der Liste",
         [&] {
             SelectDocument(*window, second);
             window->handleCommand(MainAppWindow, CmdDocumentInfo);
             window->drain();
             setThroughInformation("Fach", "F-1");
         },
         "Feld nicht gespeichert: Fach F-1 gibt es schon (in \"Karte eins\")", "Fach"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        LogCapture log;
        const size_t documents = kb().documents(KnowledgeBase::View::All).size();
        way.give();
        EXPECT_TRUE(log.mentions(way.refusal));
        EXPECT_TRUE(driver->dismiss());
        EXPECT_EQ(kb().documents(KnowledgeBase::View::All).size(), documents);
        EXPECT_EQ(value(second, way.field), way.field == "Code" ? "K-2" : "F-2");
        // The refused window keeps its changes; they go with it unsaved.
        driver->documents().dropChanges();
        driver->documents().closeAllWindows();
        window->drain();
    }
}

// A value that no other document holds still goes in each way, and a value
// the document itself had is never its own rival.
TEST_F(UniqueRuleTest, AFreeValueGoesIn) {
    OpenDocument* doc = newCard();
    ASSERT_NE(doc, nullptr);
    auto* code = dynamic_cast<GuiTextCtrl*>(driver->named(doc->window, "form_Code"));
    ASSERT_NE(code, nullptr);
    code->selectAll();
    driver->type(doc->window, code, "K-3");
    driver->key(doc->window, SDLK_s, KMOD_LCTRL);
    ASSERT_FALSE(doc->modified) << driver->status();
    EXPECT_EQ(value(doc->documentId, "Code"), "K-3");

    setInWindowAndSave("Fach", "F-9");
    EXPECT_EQ(value(second, "Fach"), "F-9");
    driver->documents().closeAllWindows();
    window->drain();
    SelectDocument(*window, second);
    window->handleCommand(MainAppWindow, CmdDocumentInfo);
    window->drain();
    setThroughInformation("Code", "K-2");
    auto* info = dynamic_cast<DocumentInfoDialog*>(A::pendingDialog(*window));
    ASSERT_NE(info, nullptr) << "no error box, the dialog again";
    EXPECT_EQ(info->statusLabel->text, "Feld Code gespeichert");
}

// A new number for a shared one needs the numbers given so far: when they
// cannot be read, no number is given (it could be one of them).
TEST_F(UniqueRuleTest, ANewNumberWaitsForTheNumbersGivenSoFar) {
    ASSERT_TRUE(A::duplicates(*window).count(fixture.orderB));
    OpenDocument* doc = driver->openStored(fixture.orderB);
    ASSERT_NE(doc, nullptr);
    LogCapture log;
    KnowledgeBaseTestAccess::exec(kb(), "ALTER TABLE field_values RENAME TO field_values_away");
    driver->choose(doc->window, "document", CmdNewValue);
    KnowledgeBaseTestAccess::exec(kb(), "ALTER TABLE field_values_away RENAME TO field_values");
    EXPECT_TRUE(log.mentions("Kein neuer Wert: Die vergebenen Werte von Nr sind nicht lesbar."));
    EXPECT_TRUE(driver->dismiss());
    EXPECT_FALSE(doc->modified);
    EXPECT_EQ(driver->valueOf(doc->window, "form_Nr"), "1");
    // Readable again, the number is the next one.
    driver->choose(doc->window, "document", CmdNewValue);
    EXPECT_EQ(driver->status(), "Nr 2 – Strg+S speichert");
}

}  // namespace
