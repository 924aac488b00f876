// The field dialog: what it shows, what its accessors make of the input, the
// caller's check on OK, and Return in the one-line and the multi-line box.
#include <gtest/gtest.h>

#include "controls/combo_box.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "dialogs/field_dialog.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

TEST(FieldDialog, FillsItsControls) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    // The first two columns go into the dialog, the last two are what its controls must show
    // afterwards.
    const struct {
        const char* type;
        std::vector<std::string> values;
        const char* shownType;
        const char* shownValues;
    } cases[] = {
        {"date", {"24.12.2026", "31.12.2026"}, "date", "24.12.2026\n31.12.2026"},
        {"names", {"", "", "Ada", "", "Bob"}, "names", "Ada\n\nBob"},  // leading empty values vanish
        {"farbe", {}, "text", ""},                                     // an unknown type leaves "text"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        FieldDialog* dialog = AskField("Feld ändern", "Termin", c.type, c.values);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        EXPECT_EQ(dialog->owner->title, "Feld ändern");
        EXPECT_EQ(dialog->owner->h, 303);
        EXPECT_EQ(driver.value("field_name"), "Termin");
        EXPECT_EQ(driver.value("field_type"), c.shownType);
        // Values are joined with one line break between them. Of {"", "", "Ada", "", "Bob"} the
        // two leading empty ones are dropped, while the one between the names stays as a blank
        // line.
        EXPECT_EQ(dialog->valuesCtrl->text, c.shownValues);
        EXPECT_EQ(dialog->focus, dialog->nameCtrl);
        // "Termin" has six characters, so a caret at 6 stands behind the last one and typing
        // appends to the name.
        EXPECT_EQ(dialog->nameCtrl->getCursor(), 6) << "caret at the end of the name";
        if (std::string(c.type) == "date") driver.screenshot("field_dialog");
        driver.key(SDLK_ESCAPE);
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
}

TEST(FieldDialog, AccessorsTrimTheNameAndSplitTheValues) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    FieldDialog* dialog = AskField("Feld hinzufügen", "", "text", {});
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    // An untouched values box yields no values at all, not a single empty string.
    EXPECT_TRUE(dialog->values().empty());
    // The name is trimmed at both ends, the values are not. "a\r\nb\n\n  \nc " splits at the line
    // breaks: the carriage return after "a" is removed, the empty line and the line of two blanks
    // are dropped, and "c " keeps its trailing blank.
    const struct {
        const char* name;
        const char* values;
        const char* wantName;
        std::vector<std::string> wantValues;
    } cases[] = {
        {"  Menge\t", "a\r\nb\n\n  \nc ", "Menge", {"a", "b", "c "}},
        {" \t ", " x \n\t\r\n", "", {" x "}},
        {"Ort", "", "Ort", {}},
    };
    // All cases run on the same dialog, so each one also shows that the accessors read the present
    // contents of the boxes and not something kept from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(driver.set("field_name", c.name));
        ASSERT_TRUE(driver.set("field_values", c.values));
        EXPECT_EQ(dialog->name(), c.wantName);
        EXPECT_EQ(dialog->values(), c.wantValues);
    }
    ASSERT_TRUE(driver.set("field_type", "bool"));
    EXPECT_EQ(dialog->type(), "bool");
    std::string type;
    // The type is read again while the dialog answers, which is when a caller would collect the
    // input. No check is installed here, so OK accepts straight away.
    app.onAnswer = [&] { type = dialog->type(); };
    driver.click("ok");
    EXPECT_EQ(type, "bool");
    EXPECT_TRUE(driver.endedWith(ModalResult::OK));
}

TEST(FieldDialog, TheCheckKeepsItOpenWithItsMessage) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    FieldDialog* dialog = AskField("Feld hinzufügen", "", "text", {});
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    int checks = 0;
    // The check gets the dialog and a message to fill. Returning false keeps the dialog open and
    // shows the message; returning true lets it end with OK. The counter shows which actions run
    // the check at all.
    dialog->validator = [&](FieldDialog& d, std::string& message) {
        ++checks;
        if (d.name().empty()) {
            message = "Bitte einen Namen eingeben";
            return false;
        }
        if (d.values().size() > 1) {
            message = "Höchstens 1 Werte";
            return false;
        }
        return true;
    };
    driver.key(SDLK_RETURN);  // Return in the name box runs the check
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(driver.value("field_message"), "Bitte einen Namen eingeben");
    // The refused Return left the focus in the name box, so the typed text lands there. That the
    // final name is "Ort" confirms it.
    driver.type("Ort");

    // Return in the values box starts a new line and checks nothing.
    driver.click("field_values");
    ASSERT_EQ(dialog->focus, dialog->valuesCtrl);
    driver.type("Bonn");
    driver.key(SDLK_RETURN);
    driver.type("Wien");
    EXPECT_EQ(dialog->valuesCtrl->text, "Bonn\nWien");
    // The count is still 1 from the name box: here Return was used up by the text box as a line
    // break.
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(driver.open());

    // Clicking OK while the values box has the focus runs the check; only
    // the latest message shows, and the input stays.
    dialog->setFocus(dialog->valuesCtrl);
    driver.click("ok");
    // "Bonn" and "Wien" are two values and the check allows one. The name is no longer empty, so
    // the second message replaces the first.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(driver.value("field_message"), "Höchstens 1 Werte");
    EXPECT_EQ(dialog->valuesCtrl->text, "Bonn\nWien");
    EXPECT_TRUE(driver.open());
    driver.screenshot("field_dialog_message");

    // One value is left and the name is still "Ort" from before, so the third check passes.
    ASSERT_TRUE(driver.set("field_values", "Bonn"));
    std::string name, type;
    std::vector<std::string> values;
    // All three accessors must still work at the moment of the answer, because that is where the
    // accepted input is picked up.
    app.onAnswer = [&] {
        name = dialog->name();
        type = dialog->type();
        values = dialog->values();
    };
    driver.click("ok");
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(driver.endedWith(ModalResult::OK));
    EXPECT_EQ(name, "Ort");
    EXPECT_EQ(type, "text");
    EXPECT_EQ(values, std::vector<std::string>{"Bonn"});
}

TEST(FieldDialog, CancelRunsNoCheck) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    for (const char* how : {"Escape", "cancel"}) {
        FieldDialog* dialog = AskField("Feld hinzufügen", "", "text", {});
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        bool checked = false;
        // The lambda assigns and returns true in one expression. It records any run and would not
        // block the closing, so the flag alone decides whether cancelling went through the check.
        dialog->validator = [&](FieldDialog&, std::string&) { return checked = true; };
        if (std::string(how) == "Escape")
            driver.key(SDLK_ESCAPE);
        else
            driver.click("cancel");
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel)) << how;
        EXPECT_FALSE(checked);
    }
}

}  // namespace
