// The document information dialog: its rows, and adding, changing and
// removing fields from the list (saved at once) and from a document window
// (kept in the window until it is saved).
#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/document_info_dialog.h"
#include "dialogs/field_dialog.h"
#include "kbd/fields.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Drives the window's commands and dialogs as a user would and then reads the stored document
// back, so changes are checked both on the screen and in the knowledge base. The dialogs follow
// one another as the window's pending dialog, which is why the helpers fetch it anew instead of
// holding a pointer.
class DocumentInformationTest : public DocumentWindowTestBase {
protected:
    DocumentInformationTest() : DocumentWindowTestBase("document_information") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    // Null both when nothing is pending and when the pending dialog is of another type, so a test
    // can tell from it which dialog is up.
    DocumentInfoDialog* info() { return dynamic_cast<DocumentInfoDialog*>(A::pendingDialog(*window)); }
    FieldDialog* fieldDialog() { return dynamic_cast<FieldDialog*>(A::pendingDialog(*window)); }
    // The field dialog filled in and confirmed as OK would; false when its
    // check kept it open.
    bool enterField(const std::string& name, const std::string& values) {
        // The pointer is kept for the comparison at the end: the same dialog still pending means
        // the input was refused, while another dialog or none means it was taken.
        FieldDialog* dialog = fieldDialog();
        if (!dialog) return false;
        dialog->nameCtrl->setValueText(name);
        dialog->valuesCtrl->setValueText(values);
        dialog->onAccept();
        window->drain();
        return fieldDialog() != dialog;
    }
    // A missing dialog gives a text instead of a null access, so the comparison in the test fails
    // with a readable message.
    std::string infoStatus() {
        DocumentInfoDialog* dialog = info();
        return dialog ? dialog->statusLabel->text : "(kein Dialog)";
    }
    // Reads from the knowledge base and not from a window, so unsaved changes don't show. A failed
    // load is recorded as a test failure, but a document is still returned.
    KbdDocument stored(const std::string& id) {
        KbdDocument document;
        KbDocumentInfo row;
        std::string err;
        EXPECT_TRUE(kb().loadDocument(id, document, row, err)) << err;
        return document;
    }
};

TEST_F(DocumentInformationTest, FieldsChangedFromTheListAreSavedAtOnce) {
    SelectDocument(*window, fixture.orderA);
    window->handleCommand(MainAppWindow, CmdDocumentInfo);
    window->drain();
    ASSERT_NE(info(), nullptr);
    std::vector<std::string> names;
    for (const KbdField& field : info()->fields) names.push_back(field.name);
    // The lines after this index the vector, so the test has to stop here if it is too short.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "$Title");
    EXPECT_EQ(names[1], "$Tags");
    EXPECT_NE(std::find(names.begin(), names.end(), "Kunde"), names.end());

    ASSERT_TRUE(driver->answer(AddFieldResult));
    ASSERT_NE(fieldDialog(), nullptr);
    // The document has "Kunde", so field names clash without regard to case. The refusal leaves
    // the field dialog open, and the next entry goes into that same dialog.
    EXPECT_FALSE(enterField("kunde", "x"));
    EXPECT_EQ(fieldDialog()->messageLabel->text, "Ein Feld \"kunde\" gibt es schon");
    EXPECT_TRUE(enterField("Bemerkung", "eins\nzwei"));
    EXPECT_EQ(infoStatus(), "Feld Bemerkung gespeichert");
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(info()->owner->renderer, info()->owner->w, info()->owner->h, "document_information");
    const KbdField* added = KbdFindField(stored(fixture.orderA), "Bemerkung");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->values.size(), 2u);

    info()->selectField("Bemerkung");
    info()->closeWithSelected(EditFieldResult);
    window->drain();
    ASSERT_NE(fieldDialog(), nullptr);
    // The two lines entered above come back as two values; the single line "drei" then replaces
    // both and leaves one value in the store.
    EXPECT_EQ(fieldDialog()->values(), (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_TRUE(enterField("Bemerkung", "drei"));
    EXPECT_EQ(infoStatus(), "Feld Bemerkung gespeichert");
    EXPECT_EQ(KbdFindField(stored(fixture.orderA), "Bemerkung")->values.size(), 1u);

    info()->selectField("Bemerkung");
    info()->closeWithSelected(RemoveFieldResult);
    window->drain();
    // Removal is a question of its own, and the field goes once Yes is answered.
    ASSERT_EQ(A::pendingKind(*window), MainWindow::RemoveField);
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    EXPECT_EQ(infoStatus(), "Feld Bemerkung entfernt");
    EXPECT_EQ(KbdFindField(stored(fixture.orderA), "Bemerkung"), nullptr);
}

// What the user typed into a form row stays when a field is added through
// the window's information.
TEST_F(DocumentInformationTest, AFieldAddedInAWindowKeepsWhatWasTyped) {
    DocumentWindows::OpenDocument* open = driver->openStored(fixture.orderA);
    ASSERT_NE(open, nullptr);
    GuiTextCtrl* customer = nullptr;
    for (const DocumentWindows::OpenDocument::FormControl& control : open->formControls)
        if (control.field.name == "Kunde") customer = control.text;
    ASSERT_NE(customer, nullptr);
    driver->type(open->window, customer, " und Sohn");
    const std::string typed = customer->text;
    // Guards the later comparisons: had the typing not reached the row, they would pass with the
    // stored "Meier".
    ASSERT_NE(typed, "Meier");

    window->handleCommand(open->window, CmdDocumentInfo);
    window->drain();
    ASSERT_NE(info(), nullptr);
    ASSERT_TRUE(driver->answer(AddFieldResult));
    ASSERT_TRUE(enterField("Bemerkung", "neu"));
    EXPECT_EQ(infoStatus(), "Feld Bemerkung geändert – Strg+S speichert");
    EXPECT_EQ(customer->text, typed);
    EXPECT_EQ(KbdFindField(stored(fixture.orderA), "Bemerkung"), nullptr);  // not before the save
    ASSERT_TRUE(driver->answer(ModalResult::OK));

    // This one save writes the added field and the typed row together.
    ASSERT_TRUE(A::documents(*window).saveDocument(*open));
    KbdDocument saved = stored(fixture.orderA);
    ASSERT_NE(KbdFindField(saved, "Bemerkung"), nullptr);
    ASSERT_NE(KbdFindField(saved, "Kunde"), nullptr);
    EXPECT_EQ(KbdFindField(saved, "Kunde")->values.at(0), typed);
}

TEST_F(DocumentInformationTest, ANewDocumentHasNoIdYet) {
    A::documents(*window).newDocumentWith(nullptr, "", "");
    window->drain();
    DocumentWindows::OpenDocument* open = driver->last();
    ASSERT_NE(open, nullptr);
    window->handleCommand(open->window, CmdDocumentInfo);
    window->drain();
    ASSERT_NE(info(), nullptr);
    EXPECT_EQ(info()->documentId, "(noch nicht gespeichert)");
}

}  // namespace
