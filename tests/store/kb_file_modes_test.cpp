// What a knowledge-base file may be and who may read it: new files and their
// side files are their owner's alone whatever the umask, a name that is
// taken (by a dangling link too) is never written through, and a pipe or
// device named like a knowledge base is refused without waiting on it.
#include "store/stmt.h"
#include "tests/store/kb_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(KbFileModes, NewFilesAreTheOwnersAlone) {
    TempDir dir;
    const Identity id = TestIdentity("Anna");
    const mode_t before = umask(0);
    auto kb = CreateKb(dir.file("neu.kb"), id);
    std::string err;
    const bool copied = kb && KnowledgeBase::copyFile(dir.file("neu.kb"), dir.file("kopie.kb"), err);
    umask(before);
    ASSERT_TRUE(kb);
    ASSERT_TRUE(copied) << err;
    EXPECT_EQ(ModeOf(dir.file("neu.kb")), 0600u);
    // The side files take the file's mode.
    ASSERT_TRUE(fs::exists(dir.file("neu.kb-wal")));
    EXPECT_EQ(ModeOf(dir.file("neu.kb-wal")), 0600u);
    EXPECT_EQ(ModeOf(dir.file("neu.kb-shm")), 0600u);
    EXPECT_EQ(ModeOf(dir.file("kopie.kb")), 0600u);
}

TEST(KbFileModes, TakenNamesAndPipesAreRefused) {
    TempDir dir;
    const Identity id = TestIdentity("Anna");
    ASSERT_TRUE(CreateKb(dir.file("gut.kb"), id));
    fs::create_directory(dir.file("woanders"));
    fs::create_symlink(dir.file("woanders/ziel.kb"), dir.file("link.kb"));
    ASSERT_EQ(mkfifo(dir.file("pipe.kb").c_str(), 0600), 0);
    std::string err;
    EXPECT_FALSE(KnowledgeBase::create(dir.file("link.kb"), "Neu", id, err));
    EXPECT_EQ(err, "Datei gibt es schon: " + dir.file("link.kb"));
    EXPECT_FALSE(KnowledgeBase::copyFile(dir.file("gut.kb"), dir.file("link.kb"), err));
    EXPECT_EQ(err, "Datei gibt es schon: " + dir.file("link.kb"));
    EXPECT_FALSE(fs::exists(dir.file("woanders/ziel.kb")));

    // Each of these would wait on the pipe for ever.
    const std::string refused = "Keine Datei (Ordner, Gerät oder Pipe): " + dir.file("pipe.kb");
    EXPECT_FALSE(KnowledgeBase::open(dir.file("pipe.kb"), id, err));
    EXPECT_EQ(err, refused);
    KnowledgeBase::Probe probe;
    EXPECT_FALSE(KnowledgeBase::probe(dir.file("pipe.kb"), probe, err));
    EXPECT_EQ(err, refused);
    EXPECT_FALSE(KnowledgeBase::copyFile(dir.file("pipe.kb"), dir.file("kopie.kb"), err));
    EXPECT_EQ(err, refused);
    EXPECT_FALSE(KnowledgeBase::open(dir.path(), id, err));
    EXPECT_EQ(err, "Keine Datei (Ordner, Gerät oder Pipe): " + dir.path());
}

}  // namespace
