// The definition editor (Return starts a line, OK runs the caller's check,
// the text comes back exactly as typed) and the form choice.
#include <gtest/gtest.h>

#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/definition_dialog.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// The same dialog is driven through three stages: typing must leave it open and unchecked, a
// refused OK must leave it open with a message, and an accepted OK must end it.
TEST(FormEditDialog, ReturnStartsALineAndOkRunsTheCheck) {
    GuiTestEnvironment();
    DialogTestApp app(900, 700);
    FormEditDialog* dialog = EditForm(
        "Maske bearbeiten: Notiz", "Definition der Maske (JSON, doc/fields.md Abschnitt 4):", "{\"name\": \"Notiz\"}");
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    EXPECT_EQ(dialog->owner->title, "Maske bearbeiten: Notiz");
    EXPECT_EQ(dialog->focus, dialog->definitionCtrl);
    std::vector<std::string> checked;
    // Stays installed for both OK clicks. Returning false keeps the dialog open and puts `message`
    // into the control form_message; a text containing "fields" passes.
    dialog->validator = [&](FormEditDialog& d, std::string& message) {
        checked.push_back(d.definition());
        if (d.definition().find("fields") == std::string::npos) {
            message = "Die Maske hat keine Felder";
            return false;
        }
        return true;
    };
    // The focus is in definitionCtrl, so Return adds a line break there instead of accepting. The
    // expected text also shows that the caret starts behind the given definition.
    driver.key(SDLK_RETURN);
    driver.type("x");
    EXPECT_EQ(dialog->definitionCtrl->text, "{\"name\": \"Notiz\"}\nx");
    EXPECT_TRUE(checked.empty());

    driver.click("ok");
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(driver.value("form_message"), "Die Maske hat keine Felder");
    EXPECT_TRUE(driver.open());
    driver.screenshot("form_edit_dialog");

    // Contains "fields", so the check lets it through, and ends in blank lines so that any
    // trimming on the way back would show.
    const std::string text = "{\"name\": \"Notiz\", \"fields\": []}\n\n  \n";
    ASSERT_TRUE(driver.set("form_definition", text));
    std::string answer;
    // Set only now because the driver's constructor clears onAnswer. The definition is copied out
    // while the answer is handled, since the dialog need not outlive that.
    app.onAnswer = [&] { answer = dialog->definition(); };
    driver.click("ok");
    EXPECT_TRUE(driver.endedWith(ModalResult::OK));
    EXPECT_EQ(answer, text) << "trailing blank lines stay";
}

TEST(FormEditDialog, CancelRunsNoCheck) {
    GuiTestEnvironment();
    DialogTestApp app(900, 700);
    for (const char* how : {"Escape", "cancel"}) {
        FormEditDialog* dialog = EditForm("Ansicht bearbeiten: Alle", "Definition der Ansicht:", "{}");
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        bool checked = false;
        // The assignment is also the return value: a check that did run would be recorded and
        // would accept.
        dialog->validator = [&](FormEditDialog&, std::string&) { return checked = true; };
        if (std::string(how) == "Escape")
            driver.key(SDLK_ESCAPE);
        else
            driver.click("cancel");
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel)) << how;
        EXPECT_FALSE(checked);
    }
}

TEST(ChooseFormDialog, ChosenIsThePositionOfTheForm) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    // Item 0 is "Ohne Maske" and the forms follow from item 1, so the answer is the item index
    // minus one: item 2 gives 1 ("Aufgabe"), while item 0 or no selection gives -1.
    const struct {
        const char* how;
        std::vector<std::string> forms;
        int row;  // item index to click, -1: none, -2: clear the selection
        int result;
        int chosen;
    } cases[] = {
        {"at once", {"Notiz", "Aufgabe"}, -1, ModalResult::OK, -1},
        {"third row", {"Notiz", "Aufgabe"}, 2, ModalResult::OK, 1},
        {"second row, Return", {"Notiz", "Aufgabe"}, 1, ModalResult::OK, 0},
        {"nothing selected", {"Notiz"}, -2, ModalResult::OK, -1},
        {"no forms", {}, -1, ModalResult::OK, -1},
        {"Escape", {"Notiz"}, 1, ModalResult::Cancel, 0},
        // Sorted by its header the list shows "Aufgabe" first; the answer
        // still follows the item, not the row.
        {"sorted, Aufgabe", {"Notiz", "Aufgabe"}, 2, ModalResult::OK, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ChooseFormDialog* dialog = ChooseForm(c.forms);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        EXPECT_EQ(dialog->owner->title, "Neues Dokument");
        EXPECT_EQ(dialog->focus, dialog->formList);
        // "Ohne Maske" is selected from the start, which is why OK "at once" answers -1.
        EXPECT_EQ(driver.value("forms"), "Ohne Maske");
        EXPECT_EQ(dialog->formList->itemCount(), static_cast<int>(c.forms.size()) + 1);
        if (std::string(c.how).rfind("sorted", 0) == 0) {
            // Sorting moves item 2, "Aufgabe", to row 0 ahead of "Notiz" and "Ohne Maske". Without
            // the assertion the case could pass on an unsorted list and prove nothing.
            dialog->formList->sortBy(0, true);
            ASSERT_EQ(dialog->formList->rowOfItem(c.row), 0);
        }
        if (c.row >= 0) {
            const SDL_Point p = RowCentre(dialog->formList, c.row);
            driver.clickAt(p.x, p.y);
        } else if (c.row == -2) {
            dialog->formList->setSelection({}, false);
        }
        if (std::string(c.how) == "third row") driver.screenshot("choose_form_dialog");
        // No case expects -99, so an answer handler that never ran fails the comparison below.
        int chosen = -99;
        app.onAnswer = [&] { chosen = dialog->chosen(); };
        const std::string how = c.how;
        // Cancelling does not reset the selection: the Escape case clicks item 1 first and still
        // reads 0. Return accepts here, because the focused list does not take it as the
        // definition editor does.
        if (how == "Escape")
            driver.key(SDLK_ESCAPE);
        else if (how.find("Return") != std::string::npos)
            driver.key(SDLK_RETURN);
        else
            driver.click("ok");
        EXPECT_TRUE(driver.endedWith(c.result));
        EXPECT_EQ(chosen, c.chosen);
    }
}

}  // namespace
