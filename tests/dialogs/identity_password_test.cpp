// The identity dialog (its texts, one result per action button) and the
// password dialog (both entries compared, the caller's check, what a failed
// check clears).
#include <gtest/gtest.h>

#include "controls/text_ctrl.h"
#include "dialogs/identity_dialog.h"
#include "dialogs/password_dialog.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// The strings are assigned by the order of the members, so they must keep the order name,
// fingerprint, uuid, file, protection. The tests compare the boxes with these members.
const IdentityDialog::Info SampleInfo{"Ada Lovelace", "ab12 cd34 ef56 0789 ab12 cd34 ef56 0789",
                                      "11111111-1111-4111-8111-111111111111", "/home/ada/tavri/default.id",
                                      "mit Passwort"};

TEST(IdentityDialog, ShowsTheIdentity) {
    GuiTestEnvironment();
    DialogTestApp app(900, 600);
    // The empty status makes sure that the line stays blank when there is nothing to report.
    for (const char* status : {"ID geladen", ""}) {
        IdentityDialog* dialog = ShowIdentity(SampleInfo, status);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        EXPECT_EQ(dialog->owner->title, "ID");
        EXPECT_EQ(dialog->owner->w, 702);
        EXPECT_EQ(dialog->owner->h, 247);
        EXPECT_EQ(driver.value("id_name"), SampleInfo.name);
        EXPECT_EQ(driver.value("id_fingerprint"), SampleInfo.fingerprint);
        EXPECT_EQ(driver.value("id_uuid"), SampleInfo.uuid);
        EXPECT_EQ(driver.value("id_file"), SampleInfo.file);
        EXPECT_EQ(driver.value("id_protection"), SampleInfo.protection);
        EXPECT_EQ(driver.value("id_status"), status);
        // Typing into a value box changes nothing the dialog reports.
        driver.click("id_name");
        driver.type("x");
        EXPECT_EQ(driver.value("id_name"), SampleInfo.name);
        // This tests for a non-empty status, so the picture is taken in the first round, where the
        // status line has text.
        if (*status) driver.screenshot("identity_dialog");
        driver.key(SDLK_ESCAPE);
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
}

TEST(IdentityDialog, EachButtonAnswersWithItsCode) {
    GuiTestEnvironment();
    DialogTestApp app(900, 600);
    // One code per action button, 304 to 308, next to the usual OK. The host search uses 304 to
    // 306 for other actions, so a code has a meaning only together with the dialog that gave it.
    const struct {
        const char* how;
        int result;
    } cases[] = {{"id_rename", 304},         {"id_password", 305}, {"id_new", 306},
                 {"id_import", 307},         {"id_export", 308},   {"ok", ModalResult::OK},
                 {"Return", ModalResult::OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        IdentityDialog* dialog = ShowIdentity(SampleInfo, "");
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        if (std::string(c.how) == "Return")
            driver.key(SDLK_RETURN);
        else
            driver.click(c.how);
        EXPECT_TRUE(driver.endedWith(c.result));
    }
}

TEST(PasswordDialog, Layout) {
    GuiTestEnvironment();
    DialogTestApp app(900, 600);
    // The second entry makes the dialog 34 higher (173 instead of 139). Without it, the control is
    // not created, so looking it up by name gives null.
    for (bool repeat : {false, true}) {
        PasswordDialog* dialog = AskPassword("Passwort", "Passwort für die neue ID:", repeat);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        EXPECT_EQ(dialog->owner->h, repeat ? 173 : 139);
        EXPECT_EQ(dialog->focus, dialog->passwordCtrl);
        EXPECT_EQ(dialog->findByName("password_repeat") != nullptr, repeat);
        EXPECT_TRUE(dialog->passwordCtrl->masked);
        EXPECT_TRUE(dialog->passwordCtrl->secretValue);
        // The password box has the focus on opening, so typing goes there without a click. For the
        // second entry the focus is moved by hand.
        driver.type("geheim");
        if (repeat) {
            dialog->setFocus(dialog->repeatCtrl);
            driver.type("geheim");
            dialog->setMessage("Bitte ein Passwort eingeben");
        }
        driver.screenshot(repeat ? "password_dialog_repeat" : "password_dialog");
        driver.key(SDLK_ESCAPE);
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
}

TEST(PasswordDialog, ChecksTheEntries) {
    GuiTestEnvironment();
    DialogTestApp app(900, 600);
    // A result of -1 means the dialog stays open; the message and both texts are then compared.
    // The last column counts the runs of the caller's check, which is 0 when the two entries
    // already differ.
    const struct {
        const char* what;
        bool repeat;
        const char* first;
        const char* second;
        bool validatorPasses;
        int result;  // -1: stays open
        const char* message;
        const char* firstAfter;
        const char* secondAfter;
        int checks;
    } cases[] = {
        {"both empty reach the check", true, "", "", true, ModalResult::OK, "", "", "", 1},
        {"a trailing blank differs", true, "abc", "abc ", true, -1, "Die beiden Passwörter sind verschieden", "abc",
         "abc ", 0},
        {"a failed check clears both", true, "abc", "abc", false, -1, "Falsches Passwort", "", "", 1},
        {"a failed check without repeat", false, "abc", "", false, -1, "Falsches Passwort", "", "", 1},
        {"a passing check", false, "abc", "", true, ModalResult::OK, "", "abc", "", 1},
    };
    // The entries are compared first, character by character: "abc" and "abc " differ, the check
    // is not run and both texts stay for correction. Equal entries go to the check, and if it
    // fails both boxes are emptied. Two empty entries are equal too, so refusing an empty password
    // is up to the check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordDialog* dialog = AskPassword("Passwort", "Passwort:", c.repeat);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        int checks = 0;
        std::string seen;
        // The check receives the password as typed and reports its objection through the message.
        // Keeping a copy shows that it was given the first entry unchanged.
        dialog->validator = [&](const std::string& password, std::string& message) {
            ++checks;
            seen = password;
            if (!c.validatorPasses) message = "Falsches Passwort";
            return c.validatorPasses;
        };
        driver.type(c.first);
        if (c.repeat) {
            driver.click("password_repeat");
            driver.type(c.second);
        }
        // "?" is none of the passwords in the table, so even the case with an empty password
        // proves that the callback ran.
        std::string answer = "?";
        app.onAnswer = [&] { answer = dialog->password(); };
        driver.click("ok");
        EXPECT_EQ(checks, c.checks);
        if (c.result < 0) {
            EXPECT_TRUE(driver.open());
            EXPECT_EQ(driver.value("password_message"), c.message);
            EXPECT_EQ(dialog->passwordCtrl->text, c.firstAfter);
            // Without the repeat option there is no second box whose text could be compared.
            if (c.repeat) {
                EXPECT_EQ(dialog->repeatCtrl->text, c.secondAfter);
            }
            // After a failed check the focus returns to the password box, ready for a new entry.
            // When the entries merely differ the check saw nothing, so there is no password to
            // compare.
            if (c.checks) {
                EXPECT_EQ(seen, c.first);
                EXPECT_EQ(dialog->focus, dialog->passwordCtrl);
            }
            driver.click("cancel");
            EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
            EXPECT_EQ(checks, c.checks) << "cancel runs no check";
        } else {
            EXPECT_TRUE(driver.endedWith(c.result));
            EXPECT_EQ(answer, c.first);
        }
    }
}

TEST(PasswordDialog, ReturnInThePasswordBoxAccepts) {
    GuiTestEnvironment();
    DialogTestApp app(900, 600);
    PasswordDialog* dialog = AskPassword("Passwort", "Passwort der ID:", false);
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    // No check is installed and there is no second entry, so Return accepts at once. The blank in
    // the middle must come back as typed, because any change to a password would make it a
    // different one.
    driver.type("pa ss");
    std::string answer;
    app.onAnswer = [&] { answer = dialog->password(); };
    driver.key(SDLK_RETURN);
    EXPECT_TRUE(driver.endedWith(ModalResult::OK));
    EXPECT_EQ(answer, "pa ss") << "no trimming";
}

}  // namespace
