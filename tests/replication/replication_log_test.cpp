// The replication log file: lines, the cut of the older half, reading the
// last entries, emptying, and appends from several threads.
#include "replication/replication_log.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

namespace {

// Drives the log through its public calls against real files, each in a temporary directory of its
// own. A log takes its path first; add then appends a line, read parses the newest lines back, and
// clear or an oversized append rewrites the file. Several tests check the raw bytes or the file
// status instead of read, because read skips malformed lines and would hide a damaged file. Sizes
// are derived from kMaxSize, so the tests follow when the limit changes.
TEST(ReplicationLog, PathBesideTheSettings) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"/home/u/tavri.ini", "/home/u/replikation.log"},
        {"tavri.ini", "replikation.log"},
        {"conf/x.ini", "conf/replikation.log"},
    };
    for (const auto& [settings, expected] : cases) EXPECT_EQ(ReplicationLog::pathFor(settings), expected) << settings;
}

// A log without a path is a valid state: add is not even counted as a change, and clear reports
// success because there is nothing to empty.
TEST(ReplicationLog, WithoutPathNothingHappens) {
    ReplicationLog log;
    log.add("von Hand", "Text");
    EXPECT_EQ(log.changeCount(), 0);
    EXPECT_TRUE(log.read(10).empty());
    std::string err;
    EXPECT_TRUE(log.clear(err));
}

TEST(ReplicationLog, OneEventIsOneLine) {
    TempDir dir;
    ReplicationLog log;
    log.setPath(dir.file("replikation.log"));
    int64_t before = log.changeCount();
    // Tabs separate the fields and a newline ends the entry, so a tab, LF or CR inside the text
    // must each become one space; otherwise this event would read back as several lines or with
    // extra fields.
    log.add("Server", "a\tb\nc\rd");
    EXPECT_GT(log.changeCount(), before);
    std::string bytes = ReadFileBytes(dir.file("replikation.log"));
    ASSERT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1);
    auto entries = log.read(10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "Server");
    EXPECT_EQ(entries[0].text, "a b c d");
    // 24 characters ending in Z is the length of a UTC time with milliseconds, such as
    // 2000-01-01T00:00:00.000Z.
    EXPECT_EQ(entries[0].time.size(), 24u);
    EXPECT_EQ(entries[0].time.back(), 'Z');
}

TEST(ReplicationLog, ReadsTheLastEntriesOldestFirstAndSkipsBrokenLines) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "t\tk\t" + std::to_string(i) + "\n";
    // The line with a single tab has too few fields and the blank one has none, so both are
    // skipped; the last line counts although no newline ends it.
    text += "nur\teinTab\n\nt\tk\tletzte ohne Zeilenende";
    WriteFileBytes(dir.file("replikation.log"), text);
    ReplicationLog log;
    log.setPath(dir.file("replikation.log"));
    auto last = log.read(2000);
    ASSERT_EQ(last.size(), 2000u);
    // There are 5001 valid entries, 0 to 4999 and the unterminated one. The last 2000 start at
    // index 5001 - 2000 = 3001, which puts 4999 at position 1998.
    EXPECT_EQ(last.front().text, "3001");
    EXPECT_EQ(last[1998].text, "4999");
    EXPECT_EQ(last.back().text, "letzte ohne Zeilenende");
    EXPECT_EQ(log.read(100000).size(), 5001u);
}

// The append that passes the limit keeps the newest complete lines within
// half the limit, starting at the first line after (old length - half).
TEST(ReplicationLog, CutKeepsTheNewestLinesWithinHalfTheLimit) {
    TempDir dir;
    std::string path = dir.file("replikation.log");
    ReplicationLog log;
    log.setPath(path);
    const int64_t half = ReplicationLog::kMaxSize / 2;
    std::string filler(300, 'x');
    log.add("automatisch", "erste");
    // The first add above has to create the file, since file_size throws on a missing one. The
    // loop stops short of the limit by at most 2000 bytes, so no filler line triggers a cut and
    // the 2000 z's below are certain to pass the limit.
    for (int i = 0; std::filesystem::file_size(path) + 2000 < static_cast<uintmax_t>(ReplicationLog::kMaxSize); ++i)
        log.add("automatisch", std::to_string(i) + filler);
    std::string before = ReadFileBytes(path);
    log.add("automatisch", "letzte" + std::string(2000, 'z'));
    std::string after = ReadFileBytes(path);
    ASSERT_LE(static_cast<int64_t>(after.size()), half);
    // after ends with the appended line; rebuild the whole text it was cut from
    size_t lastStart = after.rfind('\n', after.size() - 2);
    // lastStart is the newline before the final line, found by stepping over the one that ends the
    // file, so only the appended line is added to the old bytes.
    std::string full = before + after.substr(lastStart + 1);
    ASSERT_GT(static_cast<int64_t>(full.size()), ReplicationLog::kMaxSize);
    size_t start = full.size() - after.size();
    EXPECT_EQ(full.substr(start), after);
    // With a limit of 1000 and a full text of 1100 bytes, the search starts at 600; a newline at
    // 650 makes the kept part start at 651 and leaves 449 bytes, within the half of 500.
    EXPECT_EQ(full.find('\n', full.size() - half), start - 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".neu"));
}

// The log tells who replicated with whom: its owner's alone, whatever the
// umask allows, also after a cut.
TEST(ReplicationLog, OnlyItsOwnerCanReadIt) {
    TempDir dir;
    const std::string path = dir.file("replikation.log");
    ReplicationLog log;
    log.setPath(path);
    // With no umask bits set, the owner-only mode can come only from the log itself. The umask
    // belongs to the whole process, so it is put back before the checks.
    const mode_t before = umask(0);
    log.add("automatisch", "erste");
    const auto created = std::filesystem::status(path).permissions();
    while (std::filesystem::file_size(path) < static_cast<uintmax_t>(ReplicationLog::kMaxSize) / 2)
        log.add("automatisch", std::string(4000, 'x'));
    // The file already holds at least half the limit, so this line passes it and forces the cut
    // whose resulting file mode is checked below.
    log.add("automatisch", std::string(ReplicationLog::kMaxSize / 2 + 10, 'y'));
    umask(before);
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    EXPECT_EQ(created & std::filesystem::perms::all, ownerOnly);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, ownerOnly);
}

TEST(ReplicationLog, OneHugeLineIsCutAway) {
    TempDir dir;
    ReplicationLog log;
    log.setPath(dir.file("replikation.log"));
    // The only newline in the searched half is the one ending this line, so nothing is left after
    // it: the file stays, but empty.
    log.add("Server", std::string(ReplicationLog::kMaxSize + 10, 'y'));
    EXPECT_EQ(ReadFileBytes(dir.file("replikation.log")), "");
}

TEST(ReplicationLog, ClearEmptiesOrLeavesTheLogAsItWas) {
    TempDir dir;
    std::string path = dir.file("replikation.log");
    ReplicationLog log;
    log.setPath(path);
    log.add("Partner", "eins");
    std::string err;
    EXPECT_TRUE(log.clear(err));
    EXPECT_TRUE(log.read(10).empty());

    log.add("Partner", "zwei");
    std::filesystem::create_directory(path + ".neu");  // the sibling cannot be written, even by root
    EXPECT_FALSE(log.clear(err));
    EXPECT_EQ(err, "Kann " + path + " nicht schreiben");
    // The failed clear must not have touched the log: the second entry is still there, and the
    // first stays gone from the successful clear.
    ASSERT_EQ(log.read(10).size(), 1u);
    EXPECT_EQ(log.read(10)[0].text, "zwei");
}

TEST(ReplicationLog, AppendsFromSeveralThreadsNeverInterleave) {
    TempDir dir;
    ReplicationLog log;
    log.setPath(dir.file("replikation.log"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            // Each thread repeats a letter of its own, so a line mixed from two threads would show
            // two letters; 4 threads with 200 lines each give the 800 entries expected.
            for (int i = 0; i < 200; ++i) log.add("Server", std::string(500, static_cast<char>('a' + t)));
        });
    for (auto& thread : threads) thread.join();
    auto entries = log.read(10000);
    ASSERT_EQ(entries.size(), 800u);
    for (const auto& entry : entries) {
        ASSERT_EQ(entry.text.size(), 500u);
        EXPECT_EQ(entry.text.find_first_not_of(entry.text[0]), std::string::npos);
    }
}

}  // namespace
