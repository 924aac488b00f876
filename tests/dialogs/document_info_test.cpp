// The document information dialog: rows and field list as given, copying the
// ids, asking to add, edit or remove a field (by button, Return and double
// click), refusing system fields and requests without a selection.
#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/document_info_dialog.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// One field for each case the tests need: item 0 has a "$" name and is refused for editing, item 1
// holds two values, item 2 a number, item 3 nothing. The tests address these fields by index (row
// 3 is "Leer"), so reordering the list breaks their tables.
std::vector<KbdField> SampleFields() {
    return {{"$Form", "text", {"Notiz"}, {}},
            {"Autor", "names", {"Ada", "Bob"}, {}},
            {"Menge", "number", {3}, {}},
            {"Leer", "text", {}, {}}};
}

// The list {"Notiz"} gives a ready text for the first field only. The other three have no entry
// there, so their cells must be built from the values themselves. The folder text has a default
// because no test here needs a different one for this sample.
DocumentInfoDialog* OpenSample(bool editable, const std::string& folders = "Projekte / 2026") {
    return ShowDocumentInfo("Protokoll „Jänner“", "0a1b2c3d-0000-4000-8000-000000000001",
                            "0a1b2c3d-0000-4000-8000-0000000000db", folders, "signiert von Ada (ab12 cd34)",
                            SampleFields(), {"Notiz"}, editable);
}

TEST(DocumentInfoDialog, ShowsTheDocumentAndItsFields) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    DocumentInfoDialog* dialog = OpenSample(true);
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    EXPECT_EQ(dialog->owner->title, "Informationen");
    EXPECT_EQ(dialog->owner->w, 564);
    EXPECT_EQ(dialog->owner->h, 484);
    EXPECT_EQ(driver.value("info_title"), "Protokoll „Jänner“");
    EXPECT_EQ(driver.value("info_folders"), "Projekte / 2026");
    EXPECT_EQ(driver.value("info_document"), "0a1b2c3d-0000-4000-8000-000000000001");
    EXPECT_EQ(driver.value("info_signature"), "signiert von Ada (ab12 cd34)");
    GuiTreeListCtrl* list = dialog->fieldList;
    ASSERT_EQ(list->itemCount(), 4);
    // The value cell comes from valueTexts where it has one, else from the values.
    EXPECT_EQ(list->getItem(0)->cells, (std::vector<std::string>{"$Form", "text", "Notiz"}));
    // Two values end up in one cell, joined by "; ".
    EXPECT_EQ(list->getItem(1)->cells[2], "Ada; Bob");
    // A whole number is shown without decimals: the value 3 gives "3".
    EXPECT_EQ(list->getItem(2)->cells[2], "3");
    EXPECT_EQ(list->getItem(3)->cells[2], "");
    // These five buttons exist because the dialog was opened as editable. The read-only test below
    // looks up two of them and expects null.
    for (const char* name : {"fields_add", "fields_edit", "fields_remove", "copy_document", "copy_database"})
        EXPECT_NE(dialog->findByName(name), nullptr) << name;
    // Status text and selection are set before the screenshot so that the picture shows both.
    // selectField goes by name, and "Autor" is the second field, hence item 1.
    dialog->setStatus("Feld „Autor“ geändert");
    dialog->selectField("Autor");
    EXPECT_EQ(list->current, 1);
    driver.screenshot("document_info_dialog");
    driver.key(SDLK_ESCAPE);
    EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
}

TEST(DocumentInfoDialog, EmptyDocumentAndReadOnlyDocument) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    // No folders, no fields and no value texts, yet still editable: this separates what an empty
    // document hides from what a read-only one hides.
    DocumentInfoDialog* dialog = ShowDocumentInfo("Leer", "d", "b", "", "unsigniert", {}, {}, true);
    ASSERT_NE(dialog, nullptr);
    {
        // The block ends this driver's lifetime before the second dialog gets a driver of its own
        // on the same app.
        DialogDriver driver(app, dialog);
        EXPECT_EQ(driver.value("info_folders"), "(keiner)");
        // The label with the field count is searched by its text among the dialog's children. The
        // cast skips the children that are not labels, since it gives null for them.
        bool found = false;
        for (GuiObject* child : dialog->children)
            if (auto* label = dynamic_cast<GuiLabel*>(child)) found |= label->text == "Felder: keine";
        EXPECT_TRUE(found);
        for (const char* button : {"fields_edit", "fields_remove"}) {
            // The status is cleared in each round. Otherwise the message left by the first button
            // would satisfy the check for the second one.
            dialog->setStatus("");
            driver.click(button);
            EXPECT_EQ(driver.value("info_status"), "Erst ein Feld in der Liste wählen");
            EXPECT_TRUE(driver.open());
        }
        // Adding needs no selection, so it answers even with an empty list, where editing and
        // removing have just been refused.
        driver.click("fields_add");
        EXPECT_TRUE(driver.endedWith(AddFieldResult));
    }

    dialog = OpenSample(false);
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    // A read-only dialog leaves the buttons out instead of disabling them, so looking them up by
    // name gives null.
    EXPECT_EQ(dialog->findByName("fields_add"), nullptr);
    EXPECT_EQ(dialog->findByName("fields_edit"), nullptr);
    // A double click only selects, and Return with a selected row just closes.
    const SDL_Point row = RowCentre(dialog->fieldList, 1);
    // The last argument is the click count: a click with count 1 followed by one with count 2 on
    // the same point makes the double click. In an editable dialog the same pair asks to edit the
    // field.
    driver.clickAt(row.x, row.y, 1);
    driver.clickAt(row.x, row.y, 2);
    EXPECT_TRUE(driver.open());
    EXPECT_EQ(dialog->fieldList->current, 1);
    // "?" is no possible result here. If the answer callback did not run, the later comparison
    // with the empty string would fail instead of passing by accident.
    std::string chosen = "?";
    app.onAnswer = [&] { chosen = dialog->selectedField; };
    driver.key(SDLK_RETURN);
    EXPECT_TRUE(driver.endedWith(ModalResult::OK));
    EXPECT_EQ(chosen, "");
}

TEST(DocumentInfoDialog, CopiesTheIds) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    DocumentInfoDialog* dialog = OpenSample(true);
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    // The ids are copied from the dialog into the table before the first click, so the clipboard
    // is compared with what the dialog held on opening.
    const struct {
        const char* button;
        const char* status;
        std::string value;
    } cases[] = {{"copy_document", "Dokument-Id in die Zwischenablage kopiert", dialog->documentId},
                 {"copy_database", "Datenbank-Id in die Zwischenablage kopiert", dialog->databaseId}};
    for (const auto& c : cases) {
        driver.click(c.button);
        // SDL hands out a copy that the caller must release with SDL_free. The text is therefore
        // copied into a string for the comparison first. The null check is needed because a
        // std::string must not be built from a null pointer.
        char* clip = SDL_GetClipboardText();
        EXPECT_EQ(std::string(clip ? clip : ""), c.value);
        SDL_free(clip);
        EXPECT_EQ(driver.value("info_status"), c.status);
        // Copying does not answer the dialog, so both buttons can be tried on the same one. It
        // ends with the click on "ok" after the loop.
        EXPECT_TRUE(driver.open());
    }
    driver.click("ok");
    EXPECT_TRUE(driver.endedWith(ModalResult::OK));
}

// How a field is asked for: button, Return in the list or double click.
TEST(DocumentInfoDialog, AsksForTheSelectedField) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    // The row is an index in the order of the fields, whether or not the list is sorted. A result
    // of -1 means the request is refused or ignored; then the status is compared and the field
    // stays empty.
    const struct {
        const char* how;
        int row;  // item index clicked first
        bool sorted;
        int result;  // -1: stays open
        const char* field;
        const char* status;
    } cases[] = {
        {"fields_edit", 1, false, EditFieldResult, "Autor", ""},
        {"fields_remove", 2, false, RemoveFieldResult, "Menge", ""},
        {"fields_remove", 2, true, RemoveFieldResult, "Menge", ""},
        {"fields_edit", 0, false, -1, "", "$Form ist nur lesbar (Tavri setzt es selbst)"},
        {"Return", 1, false, EditFieldResult, "Autor", ""},
        {"Return", 0, true, -1, "", "$Form ist nur lesbar (Tavri setzt es selbst)"},
        {"double", 3, false, EditFieldResult, "Leer", ""},
        {"double", 3, true, EditFieldResult, "Leer", ""},
        {"double", 0, false, -1, "", "$Form ist nur lesbar (Tavri setzt es selbst)"},
        {"double on another row", 2, false, -1, "", ""},
    };
    // Each round opens a new dialog, because an accepted request closes it. Refused rounds close
    // theirs with "ok" at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " row " + std::to_string(c.row) + (c.sorted ? " sorted" : ""));
        DocumentInfoDialog* dialog = OpenSample(true);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        GuiTreeListCtrl* list = dialog->fieldList;
        // Sorted by name descending the rows no longer follow the field order.
        if (c.sorted) list->sortBy(0, false);
        // The point is computed after the sort, so it lies where the item is shown now.
        // Descending, the order is Menge, Leer, Autor, $Form: item 3 "Leer" stands second from the
        // top. A dialog that took the position for the index would answer "Autor" instead.
        const SDL_Point row = RowCentre(list, c.row);
        std::string chosen = "?";
        app.onAnswer = [&] { chosen = dialog->selectedField; };
        const std::string how = c.how;
        if (how == "double") {
            driver.clickAt(row.x, row.y, 1);
            driver.clickAt(row.x, row.y, 2);
        } else if (how == "double on another row") {
            // The first click lands on "Autor" and the second, with count 2, on "Menge". The
            // selection follows to item 2, but nothing is asked for, since both clicks of a double
            // click must hit the same row.
            const SDL_Point other = RowCentre(list, 1);
            driver.clickAt(other.x, other.y, 1);
            driver.clickAt(row.x, row.y, 2);
            EXPECT_EQ(list->current, c.row);
        } else {
            driver.clickAt(row.x, row.y);
            if (how == "Return")
                driver.key(SDLK_RETURN);
            else
                driver.click(how);
        }
        // A request that was turned down leaves selectedField empty. A caller can thus tell a
        // plain OK from a request by the result code and finds no leftover name.
        if (c.result < 0) {
            EXPECT_TRUE(driver.open());
            EXPECT_EQ(driver.value("info_status"), c.status);
            EXPECT_EQ(dialog->selectedField, "");
            driver.click("ok");
            EXPECT_TRUE(driver.endedWith(ModalResult::OK));
        } else {
            // The field name is taken from the callback's copy, made at the moment of the answer,
            // and not read through the dialog pointer afterwards.
            EXPECT_TRUE(driver.endedWith(c.result));
            EXPECT_EQ(chosen, c.field);
        }
    }
}

}  // namespace
