// The knowledge-base folder and fresh file names in it.
#include "replication/kb_directory.h"

#include "tests/replication/replication_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// An empty setting and "." both mean the settings file's own folder, a relative one is joined to
// that folder, and an absolute one replaces it. The results are compared as text, so a trailing
// slash must be gone and ".." resolved: "../kb" from /home/rizi gives /home/kb.
TEST(KbDirectory, FolderResolvesAgainstTheSettingsFile) {
    const struct {
        const char* settings;
        const char* setting;
        const char* folder;
    } cases[] = {
        {"/home/rizi/tavri.ini", "", "/home/rizi"},
        {"/home/rizi/tavri.ini", ".", "/home/rizi"},
        {"/home/rizi/tavri.ini", "Daten", "/home/rizi/Daten"},
        {"/home/rizi/tavri.ini", "Daten/", "/home/rizi/Daten"},
        {"/home/rizi/tavri.ini", "/srv/kb", "/srv/kb"},
        {"/home/rizi/tavri.ini", "../kb", "/home/kb"},
    };
    for (const auto& c : cases) EXPECT_EQ(KbDirectoryFor(c.settings, c.setting), c.folder) << c.setting;
}

// The .kb files named here are never created, so the answer has to come from the file's parent
// folder alone and must not need the file to exist.
TEST(KbDirectory, OnlyTheDirectParentCounts) {
    TempDir dir;
    fs::create_directories(dir.file("kb/sub"));
    // The link case compares two different spellings of one directory, which only the file system
    // can show to be equal.
    fs::create_directory_symlink(dir.file("kb"), dir.file("link"));
    std::string kb = dir.file("kb");
    const struct {
        std::string folder;
        std::string file;
        bool inside;
    } cases[] = {
        {kb, kb + "/a.kb", true},
        {kb, kb + "/../kb/a.kb", true},
        {kb + "/", kb + "/a.kb", true},
        {dir.file("link"), kb + "/a.kb", true},  // the same directory through a link
        {kb, kb + "/sub/a.kb", false},
        {kb, dir.file("a.kb"), false},
        {"", kb + "/a.kb", false},
        {kb, "", false},
        {"/srv/kb", "/srv/kb/../kb/a.kb", true},  // lexically, without the folder existing
        {"/srv/kb", "/srv/kb/sub/a.kb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KbInDirectory(c.folder, c.file), c.inside) << c.folder << " " << c.file;
}

TEST(KbDirectory, ListsProbesAndOffersEachDatabaseOnce) {
    TempDir dir;
    Identity id = TestIdentity();
    std::string err;
    {
        // b is made before a, yet a.kb is expected first below: the list follows file names, not
        // the order of creation.
        auto b = NewKb(dir.file("b.kb"), id, "B");
        ASSERT_TRUE(b->setNetReplication(true, err)) << err;
        auto a = NewKb(dir.file("a.kb"), id, "A");
        ASSERT_TRUE(a->setNetReplication(true, err)) << err;
        // a second file of a's database that is offered too: left out
        auto a2 = NewKb(dir.file("d.kb"), id, "", a->databaseUuid);
        ASSERT_TRUE(a2->setNetReplication(true, err)) << err;
        // a replica that is not offered: never compared
        NewKb(dir.file("e.kb"), id, "", a->databaseUuid);
        // Neither of these two is listed: the ending must be lower-case ".kb" and stand at the
        // very end of the name.
        NewKb(dir.file("C.KB"), id, "Gross");
        NewKb(dir.file("x.kb.bak"), id, "Sicherung");
    }
    WriteFileBytes(dir.file("notes.txt"), "x");
    // Has the right ending but cannot be opened, so it yields a message, while notes.txt and the
    // folder ordner.kb are passed over silently.
    WriteFileBytes(dir.file("kaputt.kb"), "keine Datenbank, aber lang genug");
    fs::create_directory(dir.file("ordner.kb"));
    // The link is followed and counts as a file of its own in `all`, but it leads to b's database,
    // so b.kb, first by name, is the one offered.
    fs::create_symlink(dir.file("b.kb"), dir.file("link.kb"));

    KbDirectoryList list = KbListDirectory(dir.path());
    std::vector<std::string> all, offered;
    for (const auto& p : list.all) all.push_back(fs::path(p.path).filename().string());
    for (const auto& p : list.offered) offered.push_back(fs::path(p.path).filename().string());
    EXPECT_EQ(all, (std::vector<std::string>{"a.kb", "b.kb", "d.kb", "e.kb", "link.kb"}));
    EXPECT_EQ(offered, (std::vector<std::string>{"a.kb", "b.kb"}));
    // Stops the test here on a wrong count, since the lines below index the messages. They come in
    // file name order: d.kb, kaputt.kb, link.kb.
    ASSERT_EQ(list.messages.size(), 3u);
    EXPECT_EQ(list.messages[0], "Datenbank doppelt im Verzeichnis, nur die erste wird angeboten: d.kb");
    EXPECT_NE(list.messages[1].find(dir.file("kaputt.kb")), std::string::npos) << list.messages[1];
    EXPECT_EQ(list.messages[2], "Datenbank doppelt im Verzeichnis, nur die erste wird angeboten: link.kb");
}

// Neither folder is an error: the lists stay empty and no message is given.
TEST(KbDirectory, MissingOrEmptyFolderListsNothing) {
    for (const std::string& folder : {std::string(), std::string("/nicht/da/tavri-test")}) {
        KbDirectoryList list = KbListDirectory(folder);
        EXPECT_TRUE(list.all.empty() && list.offered.empty() && list.messages.empty()) << folder;
    }
}

TEST(KbDirectory, FreshFileNames) {
    TempDir dir;
    // Each forbidden character becomes one underscore, spaces in front and dots or spaces at the
    // end are dropped, and a name with nothing left becomes "Datenbank". A dot in front stays.
    const std::pair<std::string, std::string> cases[] = {
        {"Projekt: A/B", "Projekt_ A_B.kb"},
        {"Notizen. ", "Notizen.kb"},
        {"...", "Datenbank.kb"},
        {"", "Datenbank.kb"},
        {"  vorn", "vorn.kb"},
        {".versteckt", ".versteckt.kb"},
        {"Tab\there", "Tab_here.kb"},
        {"a*b?c\"d<e>f|g\\h", "a_b_c_d_e_f_g_h.kb"},
        {"Grüße", "Grüße.kb"},
        {"Alt\x7f", "Alt_.kb"},  // DEL as in an attachment's name
    };
    // "Datenbank.kb" is expected twice without a number because the call only proposes a name and
    // creates nothing.
    for (const auto& [name, file] : cases) EXPECT_EQ(NetReplicaPath(dir.path(), name), dir.file(file)) << name;
    EXPECT_EQ(NetReplicaPath("", "Notizen"), "Notizen.kb");

    // Even an empty file takes the name. Counting starts at 2, so with "Notizen.kb" and "Notizen
    // 2.kb" taken the next free name is "Notizen 3.kb".
    WriteFileBytes(dir.file("Notizen.kb"), "");
    fs::create_directory(dir.file("Notizen 2.kb"));  // a folder takes the name too
    EXPECT_EQ(NetReplicaPath(dir.path(), "Notizen"), dir.file("Notizen 3.kb"));
}

}  // namespace
