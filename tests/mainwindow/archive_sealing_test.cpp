// Archiving documents with their responses into the archive knowledge base,
// and sealing a document for chosen identities or removing the sealing.
#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "dialogs/recipients_dialog.h"
#include "kbd/fields.h"
#include "replication/archive.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// The tests select a document in the list, send a command to the main window and drain it, then
// look at the dialog left pending and answer it. Results are checked in the status line, the log
// and the store, partly through a second KnowledgeBase opened on the archive or, with another
// identity, on the same file. A refused command leaves no dialog pending and puts its reason in
// the status line. The last test opens its own window on the browsing fixture and closes the
// dialog directly.
std::string LabelText(GuiWindow* dialog, const std::string& name) {
    std::string value;
    // A null dialog or an unknown name gives the empty string, so the caller's comparison fails
    // and the test does not crash.
    if (GuiObject* object = dialog ? dialog->findByName(name) : nullptr) object->getValueText(value);
    return value;
}

class ArchiveAndSealingTest : public DocumentWindowTestBase {
protected:
    ArchiveAndSealingTest() : DocumentWindowTestBase("archive_sealing") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        DocumentWindowTestBase::SetUp();
        // Opening a knowledge base starts background work that may write to the store; it has to
        // be over before a test makes its own changes. A fatal failure here keeps the test body
        // from running.
        ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    }
    // Stores a document of one paragraph with one run, behind the window's back, and returns its
    // uuid.
    std::string create(const std::string& title, const std::string& body, const std::string& parent = "") {
        KbdDocument document;
        document.title = title;
        KbdBlock paragraph;
        KbdRun run;
        run.text = body;
        paragraph.runs.push_back(run);
        document.body.push_back(paragraph);
        // The parent's uuid in $Ref is what makes the document a response; archiving the parent
        // takes it along.
        if (!parent.empty()) KbdSetField(document, "$Ref", "text", {parent});
        std::string id, err;
        EXPECT_TRUE(kb().createDocument(document, id, err)) << err;
        // The document went straight to the store, so the list needs a refresh before
        // SelectDocument can find its row.
        A::refreshList(*window);
        return id;
    }
    void run(unsigned short command) {
        window->handleCommand(MainAppWindow, command);
        window->drain();
    }
};

TEST_F(ArchiveAndSealingTest, ADocumentMovesWithItsResponsesIntoTheArchive) {
    const std::string parent = create("Haupt", "oben");
    const std::string first = create("Antwort eins", "a", parent);
    const std::string second = create("Antwort zwei", "b", parent);
    SelectDocument(*window, parent);
    LogLines log;
    run(CmdArchive);
    ASSERT_EQ(A::pendingKind(*window), MainWindow::Archive);
    const std::string archiveName = KbArchiveName(kb().name);
    // Only the start of the question is compared. It counts the selected document as one and names
    // its responses apart.
    EXPECT_TRUE(driver->pendingText().starts_with("1 Dokument (mit 2 Antworten) in die Datenbank \"" + archiveName +
                                                  "\" verschieben?"))
        << driver->pendingText();
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    // Three is the selected document plus its two responses. The note at the end appears because
    // no archive existed yet.
    EXPECT_FALSE(log.starting("Archiviert: 3 Dokument(e) nach " + archiveName + " (neu angelegt)").empty());
    EXPECT_EQ(A::list(*window).rowOf(parent), nullptr);
    std::string err;
    auto archive =
        KnowledgeBase::open(A::files(*window).newKbDirectory() + "/" + archiveName + ".kb", fixture.identity, err);
    ASSERT_TRUE(archive) << err;
    // Documents keep their uuids in the archive, so the ids from before the move find them there.
    for (const std::string& id : {parent, first, second}) {
        KbdDocument document;
        KbDocumentInfo info;
        EXPECT_TRUE(archive->loadDocument(id, document, info, err)) << err;
    }

    // The archive is there now: a later one goes into it.
    const std::string later = create("Später", "c");
    SelectDocument(*window, later);
    run(CmdArchive);
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    // The first round's line says 3 and does not match this start. Comparing the whole line shows
    // that the note about a new archive is gone the second time.
    EXPECT_EQ(log.starting("Archiviert: 1 Dokument(e) nach " + archiveName).back(),
              "Archiviert: 1 Dokument(e) nach " + archiveName);
}

TEST_F(ArchiveAndSealingTest, ArchivingWaitsForUnsavedWindows) {
    DocumentWindows::OpenDocument* open = driver->openStored(fixture.orderB);
    ASSERT_NE(open, nullptr);
    A::documents(*window).markModified(*open);
    // The changed window belongs to orderB, the document to archive is orderA: unsaved changes in
    // another document's window are enough to hold archiving back.
    SelectDocument(*window, fixture.orderA);
    run(CmdArchive);
    EXPECT_EQ(driver->status(), "Zuerst die offenen Dokumente speichern oder schließen");
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
}

TEST_F(ArchiveAndSealingTest, SealedForAnotherIdentityAndUnsealedAgain) {
    const std::string id = create("Vertraulich", "Zwetschgenkuchen");
    SelectDocument(*window, id);
    run(CmdEncrypt);
    ASSERT_EQ(A::pendingKind(*window), MainWindow::Encrypt);
    auto* dialog = dynamic_cast<EncryptDialog*>(A::pendingDialog(*window));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(LabelText(dialog, "encrypt_status"), "Nicht verschlüsselt");
    int olga = -1;
    for (size_t i = 0; i < dialog->recipients.size(); ++i)
        if (dialog->recipients[i].key.identity == fixture.olga.identity) olga = static_cast<int>(i);
    ASSERT_GE(olga, 0);
    // The list items carry the recipient's index plus one as id, so recipient 0 is item id 1. The
    // position in the list is looked up and not taken to be the index.
    for (int i = 0; i < dialog->recipientList->itemCount(); ++i)
        if (dialog->recipientList->getItem(i)->id == olga + 1) dialog->recipientList->setSelection({i}, false);
    // Just the picked identity is expected; the writer is not listed among the chosen.
    ASSERT_EQ(dialog->chosen(), std::vector<std::string>{fixture.olga.identity});
    // Runs one pass with the new selection, so that the screenshot shows it.
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(dialog->owner->renderer, dialog->owner->w, dialog->owner->h, "encrypt_recipients");
    ASSERT_TRUE(driver->answer(ModalResult::OK));
    EXPECT_TRUE(driver->status().starts_with("Verschlüsselt für: ")) << driver->status();
    EXPECT_NE(driver->status().find("Olga"), std::string::npos);

    std::string err;
    // The same file opened as Olga: her key has to open what the window's identity sealed.
    auto theirs = KnowledgeBase::open(fixture.kbPath, fixture.olga, err);
    ASSERT_TRUE(theirs) << err;
    KbdDocument document;
    KbDocumentInfo info;
    ASSERT_TRUE(theirs->loadDocument(id, document, info, err)) << err;
    EXPECT_FALSE(document.locked);
    EXPECT_EQ(KbdPlainText(document), "Zwetschgenkuchen\n");
    theirs.reset();
    // create() first stored the word unsealed, so this also demands that the earlier revision left
    // no readable bytes. The -wal file is searched too, since SQLite keeps recent writes there
    // until a checkpoint.
    for (const std::string& path : {fixture.kbPath, fixture.kbPath + "-wal"})
        EXPECT_EQ(ReadFile(path).find("Zwetschgenkuchen"), std::string::npos) << path;

    // On a sealed document the same command brings the same dialog, which then takes DecryptResult
    // as an answer.
    run(CmdEncrypt);
    ASSERT_EQ(A::pendingKind(*window), MainWindow::Encrypt);
    ASSERT_TRUE(driver->answer(DecryptResult));
    EXPECT_EQ(driver->status(), "Verschlüsselung aufgehoben: Vertraulich");
    ASSERT_TRUE(kb().loadDocument(id, document, info, err)) << err;
    EXPECT_TRUE(document.recipients.empty());
}

TEST_F(ArchiveAndSealingTest, EncryptingIsRefusedWhereItCannotBeDone) {
    DocumentWindows::OpenDocument* open = driver->openStored(fixture.orderC);
    ASSERT_NE(open, nullptr);
    // The first document is refused for its conflict although no window shows it. The second is
    // refused for its open window alone: unlike in the archiving test, nothing in it was modified.
    const struct {
        std::string id;
        const char* status;
    } cases[] = {
        {BrowseUuid(10), "Zuerst den Konflikt lösen"},
        {fixture.orderC, "Zuerst das Bearbeitungsfenster des Dokuments schließen"},
    };
    // The two expected texts differ, so a status left over from the first case cannot pass for the
    // second.
    for (const auto& c : cases) {
        SelectDocument(*window, c.id);
        run(CmdEncrypt);
        EXPECT_EQ(driver->status(), c.status) << c.id;
        EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    }
}

}  // namespace

// Without another identity's key the document is sealed for its writer alone.
class SealingAloneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
};

TEST_F(SealingAloneTest, WithoutOtherKeysOnlyTheWriterCanRead) {
    BrowseFixture fixture;
    ASSERT_TRUE(MakeBrowseKnowledgeBase("sealing_alone", fixture));
    std::unique_ptr<RecordingMainWindow> window = OpenBrowseWindow(fixture);
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    SelectDocument(*window, BrowseUuid(2));
    window->handleCommand(MainAppWindow, CmdEncrypt);
    window->drain();
    auto* dialog = dynamic_cast<EncryptDialog*>(A::pendingDialog(*window));
    ASSERT_NE(dialog, nullptr);
    // The fixture creates a single identity, so there is nobody to pick and the label says so.
    EXPECT_EQ(LabelText(dialog, "encrypt_status"), "Keine anderen IDs bekannt: nur Sie können es dann lesen");
    dialog->close(ModalResult::OK);
    window->drain();
    KbdDocument document;
    KbDocumentInfo info;
    std::string err;
    ASSERT_TRUE(A::kb(*window)->loadDocument(BrowseUuid(2), document, info, err)) << err;
    // The list names the writer and is not empty; an empty one would mean unsealed, as after the
    // sealing is removed.
    EXPECT_EQ(document.recipients, std::vector<std::string>{fixture.identity.identity});
}
