// Documents in conflict: the conflict dialog, keeping one version, merging
// one in a window, a version that arrives while the dialog is open, and the
// names of the replicas the versions come from.
#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/status_bar.h"
#include "dialogs/conflict_dialog.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Takes the document by value, so the caller's copy keeps its own body. The new body is a single
// paragraph with a single run; title and fields stay, so versions made from one base differ only
// in their text.
KbdDocument WithText(KbdDocument document, const std::string& text) {
    KbdBlock paragraph;
    KbdRun run;
    run.text = text;
    paragraph.runs.push_back(run);
    document.body = {paragraph};
    return document;
}

// After SetUp the document `id` has two heads, both saved on one base revision through a second
// connection, and the window is opened only then. The tests drive the dialog with ask() and
// answer() and count the heads afterwards.
class ConflictResolutionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        ASSERT_TRUE(MakeBrowseKnowledgeBase(::testing::UnitTest::GetInstance()->current_test_info()->name(), fixture));
        std::string err;
        // Another connection writes two versions on one base, as two
        // replicas would.
        other = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
        ASSERT_TRUE(other) << err;
        KbDocumentInfo info;
        ASSERT_TRUE(other->loadDocument(id, base, info, err)) << err;
        // Set before the versions are saved, so both carry this title; the expected header and
        // status texts quote it.
        base.title = "T";
        // Never moved on to a newer revision: each addVersion() saves on this same base, which
        // makes a further head instead of a successor.
        baseRevision = info.revision;
        addVersion("Erste Fassung");
        addVersion("Zweite Fassung");
        window = OpenBrowseWindow(fixture);
        ASSERT_TRUE(window->runUntilTheWorkerIsDone());
        ASSERT_EQ(kb().heads(id).size(), 2u);
    }
    void TearDown() override { window.reset(); }
    // A failed assertion here leaves only this helper, not its caller; SetUp therefore counts the
    // heads at its end.
    void addVersion(const std::string& text) {
        std::string revision, err;
        ASSERT_TRUE(other->saveDocument(baseRevision, WithText(base, text), revision, err)) << err;
    }
    KnowledgeBase& kb() { return *A::kb(*window); }
    std::string status() { return A::statusBar(*window)->getText(0); }
    // Returns null when the pending dialog is of another type, so callers assert on the result
    // before using it.
    ConflictDialog* ask() {
        A::conflicts(*window).askResolveConflict(id);
        window->drain();
        EXPECT_EQ(A::pendingKind(*window), MainWindow::ResolveConflict);
        return dynamic_cast<ConflictDialog*>(A::pendingDialog(*window));
    }
    // The dialog's result is acted on by the time drain() returns; tests read the status and the
    // heads right after it.
    void answer(ConflictDialog* dialog, int result) {
        dialog->close(result);
        window->drain();
    }

    const std::string id = BrowseUuid(5);
    BrowseFixture fixture;
    std::unique_ptr<KnowledgeBase> other;
    KbdDocument base;
    std::string baseRevision;
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_F(ConflictResolutionTest, KeepingTheLeftVersionEndsTheConflict) {
    ConflictDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    std::string header;
    // Takes the first label with a non-empty text; later labels are passed over once the header is
    // filled.
    for (GuiObject* child : dialog->children)
        if (auto* label = dynamic_cast<GuiLabel*>(child); label && header.empty()) header = label->text;
    EXPECT_EQ(header, "\"T\" hat 2 Fassungen. Links die gewählte, rechts die davor gewählte:");
    ASSERT_EQ(dialog->versions.size(), 2u);
    EXPECT_EQ(dialog->versions[0].replicaText, "diese Datei");
    // Copied before the dialog is closed. The test does not assume which of the two texts stands
    // on the left, it only expects that one to survive.
    std::string kept = KbdPlainText(dialog->versions[0].document);
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(dialog->owner->renderer, dialog->owner->w, dialog->owner->h, "conflict_dialog");
    answer(dialog, ConflictDialog::KeepResult);
    EXPECT_EQ(status(), "Konflikt gelöst: T");
    EXPECT_EQ(kb().heads(id).size(), 1u);
    KbdDocument now;
    KbDocumentInfo info;
    std::string err;
    ASSERT_TRUE(kb().loadDocument(id, now, info, err)) << err;
    EXPECT_EQ(KbdPlainText(now), kept);
    EXPECT_FALSE(info.conflict);
}

// The third version is saved after the dialog took up its two. Keeping one settles just those two:
// of three heads, two give way to one, and the newcomer makes it 2 again.
TEST_F(ConflictResolutionTest, AVersionThatArrivesMeanwhileStaysInConflict) {
    ConflictDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    addVersion("Dritte Fassung, inzwischen angekommen");
    answer(dialog, ConflictDialog::KeepResult);
    EXPECT_EQ(status(), "Konflikt gelöst: T (eine inzwischen angekommene Fassung bleibt im Konflikt)");
    EXPECT_EQ(kb().heads(id).size(), 2u);
}

TEST_F(ConflictResolutionTest, MergingOpensTheVersionAndSavingResolvesWhatWasSeen) {
    ConflictDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    answer(dialog, ConflictDialog::MergeResult);
    // Open windows are looked up by the list's row id, not by the uuid.
    DocumentWindows::OpenDocument* open = A::documents(*window).openOf(A::list(*window).idOf(id));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->heads.size(), 2u);
    addVersion("Dritte Fassung, inzwischen angekommen");
    // Stands in for an edit by the user. The save settles the two heads noted when the window was
    // opened, not the ones present at saving time.
    A::documents(*window).markModified(*open);
    ASSERT_TRUE(A::documents(*window).saveDocument(*open));
    EXPECT_EQ(kb().heads(id).size(), 2u);  // the one that came meanwhile, and the merge
}

// A design's version is merged in the definition editor, not a document
// window.
TEST_F(ConflictResolutionTest, MergingADesignsVersionOpensTheDefinitionEditor) {
    std::string design, err;
    for (const KbDocumentInfo& info : kb().documents(KnowledgeBase::View::Designs))
        if (info.title == "A") design = info.uuid;
    ASSERT_FALSE(design.empty());
    KbdDocument source;
    KbDocumentInfo info;
    ASSERT_TRUE(other->loadDocument(design, source, info, err)) << err;
    // Both titles are saved on the same info.revision, so the design ends up with two heads; the
    // revision each save returns is not needed.
    for (const char* title : {"A eins", "A zwei"}) {
        KbdDocument changed = source;
        changed.title = title;
        std::string revision;
        ASSERT_TRUE(other->saveDocument(info.revision, changed, revision, err)) << err;
    }
    window->drain();
    A::conflicts(*window).askResolveConflict(design);
    window->drain();
    auto* dialog = dynamic_cast<ConflictDialog*>(A::pendingDialog(*window));
    ASSERT_NE(dialog, nullptr);
    answer(dialog, ConflictDialog::MergeResult);
    EXPECT_EQ(A::pendingKind(*window), MainWindow::EditDesign);
    EXPECT_EQ(A::documents(*window).openOf(A::list(*window).idOf(design)), nullptr);
}

// Three cases: a dialog closed with 0 leaves both heads, a document with a single version is
// refused, and so is one whose open window has unsaved changes. The refusals show in the status
// bar, and after the last one no dialog is pending.
TEST_F(ConflictResolutionTest, RefusalsAndCancelChangeNothing) {
    ConflictDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    answer(dialog, 0);
    EXPECT_EQ(kb().heads(id).size(), 2u);

    A::conflicts(*window).askResolveConflict(BrowseUuid(2));
    EXPECT_EQ(status(), "Dieses Dokument hat keinen Konflikt");

    DocumentWindows::OpenDocument* open = nullptr;
    A::documents(*window).openWindow(id, nullptr);
    window->drain();
    open = A::documents(*window).openOf(A::list(*window).idOf(id));
    ASSERT_NE(open, nullptr);
    // The unsaved change is what brings the refusal; without it the window would merely be open.
    A::documents(*window).markModified(*open);
    A::conflicts(*window).askResolveConflict(id);
    EXPECT_EQ(status(), "Erst speichern (das löst den Konflikt) oder die Änderungen verwerfen");
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
}

// The file's own replica comes first, then a saved partner's name; an unknown replica is shown by
// the first eight characters of its uuid, so "fedcba9876543210-unbekannt" reads "fedcba98".
TEST_F(ConflictResolutionTest, ReplicasAreNamedByWhatTheFileKnows) {
    KbPartner partner;
    partner.replicaUuid = "0123456789abcdef-partner";
    partner.name = "Laptop";
    std::string err;
    ASSERT_TRUE(kb().savePartner(partner, err)) << err;
    const struct {
        std::string replica;
        std::string name;
    } cases[] = {{kb().replicaUuid, "diese Datei"},
                 {"0123456789abcdef-partner", "Laptop"},
                 {"fedcba9876543210-unbekannt", "fedcba98"}};
    for (const auto& c : cases) EXPECT_EQ(A::copies(*window).replicaName(c.replica), c.name) << c.replica;
}

}  // namespace
