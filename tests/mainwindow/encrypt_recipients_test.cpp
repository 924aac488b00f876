// Whom a document is encrypted for: each reader offered by the number its
// identity is known by everywhere else (Extras → ID, the grants), so that
// the user can check the person before encrypting for them.
#include <gtest/gtest.h>

#include "controls/tree_list.h"
#include "core/identity.h"
#include "dialogs/recipients_dialog.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

class EncryptRecipientsTest : public DocumentWindowTestBase {
protected:
    EncryptRecipientsTest() : DocumentWindowTestBase("encrypt_recipients") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
};

TEST_F(EncryptRecipientsTest, AReaderShowsTheFingerprintOfItsIdentity) {
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    // Extras → ID shows an identity by the fingerprint of its signing key.
    window->handleCommand(MainAppWindow, CmdIdentity);
    window->drain();
    ASSERT_EQ(A::pendingKind(*window), MainWindow::IdentityOpen);
    EXPECT_EQ(driver->valueOf(A::pendingDialog(*window)->owner, "id_fingerprint"),
              Identity::fingerprint(fixture.identity.public_key));
    ASSERT_TRUE(driver->answer(ModalResult::OK));

    // Olga, whose key the knowledge base holds, is offered by that number,
    // the one her Extras → ID shows: not by her encryption key's.
    SelectDocument(*window, fixture.orderA);
    window->handleCommand(MainAppWindow, CmdEncrypt);
    window->drain();
    auto* dialog = dynamic_cast<EncryptDialog*>(A::pendingDialog(*window));
    ASSERT_NE(dialog, nullptr);
    const GuiTreeListCtrl::Item* olga = nullptr;
    int olgaRow = -1;
    std::string olgaKey;
    for (int i = 0; i < dialog->recipientList->itemCount(); ++i) {
        const GuiTreeListCtrl::Item* item = dialog->recipientList->getItem(i);
        const EncryptRecipient& recipient = dialog->recipients.at(static_cast<size_t>(item->id - 1));
        if (recipient.key.identity != fixture.olga.identity) continue;
        olga = item;
        olgaRow = i;
        olgaKey = recipient.key.publicKey;
    }
    ASSERT_NE(olga, nullptr);
    EXPECT_EQ(olga->cells[1], Identity::fingerprint(fixture.olga.public_key));
    EXPECT_NE(olga->cells[1].substr(0, 24), Identity::fingerprint(olgaKey).substr(0, 24));
    dialog->recipientList->setSelection({olgaRow}, false);
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(dialog->owner->renderer, dialog->owner->w, dialog->owner->h, "encrypt_recipients_fingerprint");
    ASSERT_TRUE(driver->answer(ModalResult::Cancel));
}

}  // namespace
