// The recipients dialog: rows named and fingerprinted by their identities,
// the preselection, more readers by Ctrl+click, and its three answers.
#include <gtest/gtest.h>

#include "controls/tree_list.h"
#include "core/identity.h"
#include "dialogs/recipients_dialog.h"
#include "gui/engine.h"
#include "gui/text.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// Each with the fingerprint of its identity, which is not its key's.
std::vector<EncryptRecipient> SampleKeys() {
    // The second key has no name, which forces the list to show its identity instead. The key
    // bytes differ from those behind the fingerprints, so mixing the two up would show.
    return {{{"11111111-1111-4111-8111-111111111111", "Ada", "k1", std::string(32, '\x01')},
             Identity::fingerprint(std::string(32, 'a'))},
            {{"22222222-2222-4222-8222-222222222222", "", "k2", std::string(32, '\x02')},
             Identity::fingerprint(std::string(32, 'b'))},
            {{"33333333-3333-4333-8333-333333333333", "Bob", "k3", std::string(32, '\x03')},
             Identity::fingerprint(std::string(32, 'c'))}};
}

EncryptDialog* OpenSample(const std::vector<std::string>& preselected) {
    // A non-empty preselection also stands for a document that is already encrypted, and picks the
    // matching status text.
    return ChooseRecipients("\"Protokoll\" lesen können Sie und:", SampleKeys(), preselected, !preselected.empty(),
                            preselected.empty() ? "Nicht verschlüsselt" : "Verschlüsselt für: Ada, Bob");
}

TEST(EncryptDialog, ListsTheKeys) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    EncryptDialog* dialog = OpenSample({"11111111-1111-4111-8111-111111111111"});
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    EXPECT_EQ(dialog->owner->title, "Verschlüsseln");
    EXPECT_EQ(dialog->focus, dialog->recipientList);
    const std::vector<EncryptRecipient> keys = SampleKeys();
    ASSERT_EQ(dialog->recipientList->itemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const GuiTreeListCtrl::Item* item = dialog->recipientList->getItem(i);
        // Ids count from 1 while getItem counts from 0.
        EXPECT_EQ(item->id, i + 1);
        // A reader without a name is listed by the identity, so no row stays blank.
        EXPECT_EQ(item->cells[0], keys[i].key.name.empty() ? keys[i].key.identity : keys[i].key.name);
        // The identity's whole fingerprint, and room for it in its column.
        EXPECT_EQ(item->cells[1], keys[i].fingerprint);
        // The 8 leaves some room beside the text, so the fingerprint is not cut off.
        EXPECT_LE(GuiTextWidth(GuiDefaultFont, item->cells[1]) + 8, dialog->recipientList->columns[1].width);
    }
    EXPECT_EQ(driver.value("encrypt_status"), "Verschlüsselt für: Ada, Bob");
    driver.screenshot("recipients_dialog");
    driver.key(SDLK_ESCAPE);
    EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
}

TEST(EncryptDialog, Answers) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    const std::string ada = "11111111-1111-4111-8111-111111111111", other = "22222222-2222-4222-8222-222222222222",
                      bob = "33333333-3333-4333-8333-333333333333";
    const struct {
        const char* how;
        // An identity that is not among the keys, such as "no-such-key", is passed over and does
        // not appear in the answer.
        std::vector<std::string> preselected;
        bool ctrlClickSecond;
        bool sorted;
        int result;
        // Follows the visible rows, not the order of clicking: a Ctrl+click on the second key puts
        // it between Ada and Bob, and after sorting it comes before Ada.
        std::vector<std::string> chosen;
    } cases[] = {
        {"ok", {ada, bob, "no-such-key"}, false, false, ModalResult::OK, {ada, bob}},
        {"ok", {ada, bob}, true, false, ModalResult::OK, {ada, other, bob}},
        {"ok", {ada}, true, true, ModalResult::OK, {other, ada}},  // in the order of the rows
        {"Return", {}, false, false, ModalResult::OK, {}},
        {"decrypt", {ada}, false, false, DecryptResult, {ada}},
        {"cancel", {ada}, false, false, ModalResult::Cancel, {ada}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " with " + std::to_string(c.preselected.size()) +
                     (c.sorted ? " sorted" : ""));
        EncryptDialog* dialog = OpenSample(c.preselected);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        // Sorted by name, the row named by its uuid comes first.
        if (c.sorted) {
            dialog->recipientList->sortBy(0, true);
            // The digits of the uuid sort before the letter of "Ada", so item 1 moves to row 0.
            ASSERT_EQ(dialog->recipientList->rowOfItem(1), 0);
        }
        if (c.ctrlClickSecond) {
            // The click itself carries no modifier, so Ctrl is set in SDL's state and taken back
            // right after, before it can affect later input.
            SDL_SetModState(KMOD_LCTRL);
            // The 1 names the item and not the row: in the sorted case the click must still hit
            // the unnamed reader, now in row 0.
            const SDL_Point p = RowCentre(dialog->recipientList, 1);
            driver.clickAt(p.x, p.y);
            SDL_SetModState(KMOD_NONE);
        }
        // The placeholder tells an answer with nobody chosen, as in the Return case, from no
        // answer at all.
        std::vector<std::string> chosen{"?"};
        // Read while answering. Cancel also reports its selection, {ada}, so a caller has to look
        // at the result before using the list.
        app.onAnswer = [&] { chosen = dialog->chosen(); };
        if (std::string(c.how) == "Return")
            driver.key(SDLK_RETURN);
        else
            driver.click(c.how);
        EXPECT_TRUE(driver.endedWith(c.result));
        EXPECT_EQ(chosen, c.chosen);
    }
}

}  // namespace
