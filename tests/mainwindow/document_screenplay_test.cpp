// A document written in the program as a user writes it, played by a
// screenplay: the knowledge base is made first, the document written,
// saved, changed, closed and opened again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/mainwindow/main_window_support.h"
#include "tests/support/test_support.h"

namespace {

using testing::HasSubstr;

TEST(DocumentScreenplayTest, ADocumentIsWrittenSavedAndOpenedAgain) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/tmp");
    const std::string settings = dir.path() + "/tavri.ini", id = dir.path() + "/ich.id";
    WriteFile(settings, "[KnowledgeBase]\nFolder=kbs\n");
    ProcessResult r = RunTavri(
        {"--testmode", "--demo", std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/screenplays/document_write.demo",
         "--settings", settings, "--id", id},
        dir.path(), {"TMPDIR=" + dir.path() + "/tmp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Neues Dokument ohne Maske"));
    EXPECT_THAT(r.err, HasSubstr("Dokument angelegt: Einkauf"));
    EXPECT_THAT(r.err, HasSubstr("Escape: Dokument schließen"));
    EXPECT_THAT(r.err, HasSubstr("Liste Anhänge ausgeblendet"));
    EXPECT_THAT(r.err, HasSubstr("Liste Anhänge eingeblendet"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("Schrift fehlt")));

    // What was stored: the bold word and the second save, not the dropped change.
    Identity me;
    std::string err;
    ASSERT_TRUE(Identity::load(id, me, err)) << err;
    auto kb = KnowledgeBase::open(dir.path() + "/kbs/Wissen.kb", me, err);
    ASSERT_TRUE(kb) << err;
    std::vector<KbDocumentInfo> all = kb->documents(KnowledgeBase::View::All);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].title, "Einkauf");
    KbdDocument document;
    KbDocumentInfo info;
    ASSERT_TRUE(kb->loadDocument(all[0].uuid, document, info, err)) << err;
    ASSERT_EQ(document.body.size(), 1u);
    std::vector<std::pair<std::string, bool>> runs;
    for (const KbdRun& run : document.body[0].runs) runs.emplace_back(run.text, run.bold);
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"Milch und ", false}, {"Brot!", true}}));
}

}  // namespace
