// The headless replicate mode with files, through the real program.
#include "tests/replication/headless_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Headless = HeadlessTest;

TEST_F(Headless, ReplicatesTwoFilesBothWays) {
    {
        // Both handles go out of scope at the end of this block, before the program opens the
        // files itself.
        auto a = NewKb(dir.file("a.kb"), id, "Projekte");
        AddDocument(*a, "von A");
        // Taking over the database id of a makes the two files replicas of one database; files
        // with different ids are refused, as the next test shows.
        auto b = NewKb(dir.file("b.kb"), id, "", a->databaseUuid);
        AddDocument(*b, "von B");
    }
    ProcessResult first = Tavri({"--replicate", "a.kb", "b.kb"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(Has(first.err, "Replikation fertig: b: ")) << first.err;  // still nameless when opened
    EXPECT_TRUE(Has(first.err, "(vollständiger Abgleich)")) << first.err;

    // The first run carried both documents across, so nothing is left to send either way, and the
    // full comparison is not repeated.
    ProcessResult second = Tavri({"--replicate", "a.kb", "b.kb"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(Has(second.err, "Replikation fertig: Projekte: 0 empfangen, 0 gesendet\n")) << second.err;
    EXPECT_FALSE(Has(second.err, "vollständiger Abgleich")) << second.err;

    // with its partners only
    ProcessResult partners = Tavri({"--replicate", "b.kb"});
    // Only b.kb was named: a is found as a partner that b has known since the runs above.
    EXPECT_EQ(partners.exitCode, 0) << partners.err;
    EXPECT_TRUE(Has(partners.err, "Replikation fertig: Projekte: 0 empfangen, 0 gesendet")) << partners.err;

    {
        auto a = OpenKb(dir.file("a.kb"), id);
        auto b = OpenKb(dir.file("b.kb"), id);
        EXPECT_EQ(LoggedRecords(*a), LoggedRecords(*b));
    }

    // A plain file copy carries the replica id of a along. The run notices this and gives out a
    // new id; the records are the same, so none travel.
    fs::copy_file(dir.file("a.kb"), dir.file("kopie.kb"));
    ProcessResult copy = Tavri({"--replicate", "a.kb", "kopie.kb"});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_TRUE(Has(copy.err, "0 empfangen, 0 gesendet (vollständiger Abgleich) (Kopie erkannt, neue Replik-Id)"))
        << copy.err;
}

TEST_F(Headless, RefusesSameFilesOtherDatabasesAndBadCalls) {
    {
        auto a = NewKb(dir.file("a.kb"), id, "Projekte");
        AddDocument(*a, "Dokument");
        NewKb(dir.file("fremd.kb"), id, "Fremd");
    }
    fs::create_directory(dir.file("sub"));
    // Exit code 1 stands for a replication that was refused, 2 for a call that could not begin,
    // such as a missing file or a third file name.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string line;
    } cases[] = {
        {{"--replicate", "a.kb", "sub/../a.kb"}, 1, "Replikation fehlgeschlagen: a: Das ist dieselbe Datei"},
        {{"--replicate", "a.kb", "fremd.kb"}, 1, "Replikation fehlgeschlagen: Fremd: Andere Datenbank (Datenbank-Id "},
        {{"--replicate", "fremd.kb"}, 1, "Keine Partner: " + dir.file("fremd.kb")},
        {{"--replicate", "a.kb", "fehlt.kb"}, 2, "Datenbank nicht gefunden: \"" + dir.file("fehlt.kb") + "\""},
        {{"--replicate", "a.kb", "b.kb", "c.kb"}, 2, "Aufruf: tavri --replicate DATEI.kb [ANDERE.kb]"},
        {{"--replicate", "--log", dir.file("l.txt")}, 2, ""},
    };
    for (const auto& c : cases) {
        ProcessResult r = Tavri(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.line << "\n" << r.err;
        // One case names a log file, so the text searched is the error output plus that file, once
        // it exists.
        std::string out = r.err + (fs::exists(dir.file("l.txt")) ? ReadFileBytes(dir.file("l.txt")) : "");
        EXPECT_TRUE(Has(out, c.line)) << c.line << "\n" << out;
    }
}

}  // namespace
