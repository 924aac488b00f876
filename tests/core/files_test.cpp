// The UTF-8 file helpers: results instead of exceptions, paths byte for byte.
#include "core/files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <unistd.h>

namespace {

// Pins down what the path helpers report for real files, folders, links and pipes, with a fresh
// temporary folder in each test. Failure comes back as false, -1 or a null stream, and several
// tests then look at the disk to see that a refused call changed nothing. The existence check
// follows symbolic links, so a link to nothing does not exist for it, while the entry check sees
// the link itself. The process umask, changed in the last test, is the one setting that could
// reach beyond a test.
TEST(Utf8Files, ExistsFollowsLinksAndSeesFolders) {
    TempDir dir;
    WriteFileBytes(dir.file("a"), "x");
    ASSERT_EQ(symlink(dir.file("fehlt").c_str(), dir.file("tot").c_str()), 0);
    EXPECT_TRUE(Utf8FileExists(dir.file("a")));
    EXPECT_TRUE(Utf8FileExists(dir.path()));
    EXPECT_FALSE(Utf8FileExists(dir.file("fehlt")));
    EXPECT_FALSE(Utf8FileExists(dir.file("tot")));
    EXPECT_FALSE(Utf8FileExists(""));
    // Here a file stands where a folder is needed. The system reports another error than for a
    // missing name, but the answer is the same.
    EXPECT_FALSE(Utf8FileExists(dir.file("a") + "/darunter"));
}

TEST(Utf8Files, SizeOnlyOfRegularFiles) {
    TempDir dir;
    WriteFileBytes(dir.file("leer"), "");
    WriteFileBytes(dir.file("drei"), "abc");
    ASSERT_EQ(symlink(dir.file("drei").c_str(), dir.file("link").c_str()), 0);
    // An empty file gives 0, so only a negative result means that there is no size.
    EXPECT_EQ(Utf8FileSize(dir.file("leer")), 0);
    EXPECT_EQ(Utf8FileSize(dir.file("drei")), 3);
    // The 3 is the size of the target, not the length of the path stored in the link.
    EXPECT_EQ(Utf8FileSize(dir.file("link")), 3);
    EXPECT_EQ(Utf8FileSize(dir.path()), -1);
    EXPECT_EQ(Utf8FileSize(dir.file("fehlt")), -1);
    EXPECT_EQ(Utf8FileSize(dir.file("drei") + "/x"), -1);
}

TEST(Utf8Files, RemoveReportsWhetherNothingIsLeft) {
    TempDir dir;
    WriteFileBytes(dir.file("a"), "x");
    EXPECT_TRUE(Utf8Remove(dir.file("a")));
    EXPECT_FALSE(Utf8FileExists(dir.file("a")));
    // The second call finds nothing and still succeeds: the result tells that the name is free,
    // not that something was deleted.
    EXPECT_TRUE(Utf8Remove(dir.file("a")));
    ASSERT_TRUE(Utf8CreateDirectories(dir.file("voll")));
    WriteFileBytes(dir.file("voll/b"), "x");
    // Removal does not descend into folders, so a folder with content stays as it is.
    EXPECT_FALSE(Utf8Remove(dir.file("voll")));
    EXPECT_TRUE(Utf8FileExists(dir.file("voll/b")));
}

TEST(Utf8Files, CreateDirectoriesMakesParentsAndRefusesFiles) {
    TempDir dir;
    EXPECT_TRUE(Utf8CreateDirectories(dir.file("x/y/z")));
    // Folders that are already there count as success, so callers need no check beforehand.
    EXPECT_TRUE(Utf8CreateDirectories(dir.file("x/y/z")));
    WriteFileBytes(dir.file("datei"), "x");
    EXPECT_FALSE(Utf8CreateDirectories(dir.file("datei")));
    EXPECT_FALSE(Utf8CreateDirectories(dir.file("datei/unter")));
}

TEST(Utf8Files, RenameReplacesTheTarget) {
    TempDir dir;
    WriteFileBytes(dir.file("neu"), "neu");
    WriteFileBytes(dir.file("alt"), "alt");
    EXPECT_TRUE(Utf8Rename(dir.file("neu"), dir.file("alt")));
    EXPECT_EQ(ReadFileBytes(dir.file("alt")), "neu");
    // A missing source must fail without harming the file at the target.
    EXPECT_FALSE(Utf8Rename(dir.file("fehlt"), dir.file("alt")));
    EXPECT_EQ(ReadFileBytes(dir.file("alt")), "neu");
}

TEST(Utf8Files, NonAsciiPathsAreUsedAsTheyAre) {
    TempDir dir;
    const std::string path = dir.file("Übersicht für Jörg.txt");
    FILE* f = Utf8Fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs("ä", f);
    fclose(f);
    EXPECT_TRUE(Utf8FileExists(path));
    // The letter takes two bytes in UTF-8, and the size counts bytes.
    EXPECT_EQ(Utf8FileSize(path), 2);
    EXPECT_EQ(ReadFileBytes(path), "ä");
    EXPECT_EQ(Utf8Fopen(dir.file("fehlt"), "rb"), nullptr);
}

TEST(Utf8Files, APathWithAZeroByteNamesNoFile) {
    // The system would act on the part before the zero byte.
    TempDir dir;
    WriteFileBytes(dir.file("a.txt"), "abc");
    // The zero byte is added as its own string because a literal would end there. Cut at that
    // byte, the path names a.txt, which exists, so open, existence and size would all wrongly
    // succeed.
    const std::string cut = dir.file("a.txt") + std::string(1, '\0') + ".exe";
    EXPECT_EQ(Utf8Fopen(cut, "rb"), nullptr);
    EXPECT_FALSE(Utf8FileExists(cut));
    EXPECT_EQ(Utf8FileSize(cut), -1);
    // Acting on the cut path would create the folder "neu", which the next check looks for.
    EXPECT_FALSE(Utf8CreateDirectories(dir.file("neu") + std::string(1, '\0') + "x"));
    EXPECT_FALSE(Utf8FileExists(dir.file("neu")));
    EXPECT_FALSE(Utf8Rename(cut, dir.file("b.txt")));
    EXPECT_FALSE(Utf8Rename(dir.file("a.txt"), dir.file("b.txt") + std::string(1, '\0')));
    // Such a path names nothing, so nothing is left to remove and the result is true. The content
    // check below shows that a.txt was not deleted instead.
    EXPECT_TRUE(Utf8Remove(cut));
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "abc");
    EXPECT_FALSE(Utf8FileExists(dir.file("b.txt")));
}

// Opening never waits for the other end of a pipe: reading takes regular
// files (and folders, which fail at the first read), writing to a pipe that
// nobody reads fails at once. Files made for the owner alone stay so under
// any umask; a dangling link is an entry all the same.
TEST(Utf8Files, PipesNeverBlockAndOwnerOnlyFiles) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // An open that waits for the other end would hang the test here and not merely fail it.
    for (const char* mode : {"rb", "r", "r+b", "wb", "ab"}) {
        errno = 0;
        EXPECT_EQ(Utf8Fopen(dir.file("pipe"), mode), nullptr) << mode;
    }
    EXPECT_FALSE(Utf8IsRegularFile(dir.file("pipe")));
    EXPECT_TRUE(Utf8EntryExists(dir.file("pipe")));
    FILE* folder = Utf8Fopen(dir.path(), "rb");
    ASSERT_NE(folder, nullptr);
    fclose(folder);

    // With an empty umask the modes on disk are exactly the ones asked for. Under 022 the open
    // file would get 0644 and hide the request for 0666. The old mask returns before the first
    // ASSERT, which could leave the test early.
    const mode_t before = umask(0);
    FILE* mine = Utf8Fopen(dir.file("privat"), "ab", true);
    FILE* open = Utf8Fopen(dir.file("offen"), "wb");
    umask(before);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(open, nullptr);
    fputs("x", mine);
    fclose(mine);
    fclose(open);
    struct stat st;
    ASSERT_EQ(stat(dir.file("privat").c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("offen").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(ReadFileBytes(dir.file("privat")), "x");
    EXPECT_TRUE(Utf8IsRegularFile(dir.file("privat")));

    ASSERT_EQ(symlink(dir.file("fehlt").c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(Utf8FileExists(dir.file("link")));
    EXPECT_TRUE(Utf8EntryExists(dir.file("link")));
    EXPECT_FALSE(Utf8EntryExists(dir.file("fehlt")));
}

}  // namespace
