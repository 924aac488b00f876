// The headless import mode and the settings and identity of a headless run,
// through the real program.
#include "core/sha256.h"
#include "core/uuid.h"
#include "tests/replication/headless_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Runs the real program as a child process and judges it by its exit code, its error output and
// the files it leaves behind. Most tests write a manifest with one image into a temporary
// directory and import it from there; the last one also replicates. In these tests 0 means
// success, 2 a wrong call or a manifest that does not exist, and 1 a run that was refused or
// failed later. Tests of the settings and the identity choose directory and arguments themselves
// through RunTavri.
class Headless : public HeadlessTest {
protected:
    // The image stays the same while its id is the caller's choice, so a test can give one that
    // does not fit. The manifest is always m.json, and a second call replaces the first.
    std::string WriteManifest(int documents, const std::string& blobId) {
        WriteFileBytes(dir.file("bild.png"), png);
        Json m = {{"format", "Tavri-Import"}, {"version", 1}, {"name", "Beispiel"}};
        // Created as an array at once: a key that is merely touched would hold null, not an empty
        // list.
        m["blobs"] = Json::array();
        m["blobs"].push_back({{"id", blobId}, {"path", "bild.png"}});
        m["folders"] = Json::array();
        // One path with two levels, which the import counts as two folders.
        m["folders"].push_back(Json(std::vector<std::string>{"Projekte", "2024"}));
        m["documents"] = Json::array();
        for (int i = 0; i < documents; ++i)
            m["documents"].push_back({{"uuid", Uuid::generate().toString()},
                                      {"kbd", Json::parse(KbdText("Dokument " + std::to_string(i)))},
                                      {"created_at", "2024-05-01T08:00:00.000Z"}});
        WriteFileBytes(dir.file("m.json"), m.dump());
        return dir.file("m.json");
    }

    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "Bildbytes";
};

TEST_F(Headless, ImportMakesTheKnowledgeBase) {
    // More than 100 documents, so that the progress line printed at 100 shows up before the final
    // count.
    WriteManifest(120, "sha256:" + Sha256::hex(png));
    ProcessResult r = Tavri({"--import", "m.json", "neu.kb"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "Import: 100 Dokumente")) << r.err;
    // The size is that of the image: 8 bytes of signature and 9 of text make 17.
    EXPECT_TRUE(Has(r.err, "Importiert: 120 Dokumente, 1 Bilder und Anhänge (" + std::to_string(png.size()) +
                               " Byte), 2 Ordner -> " + dir.file("neu.kb")))
        << r.err;
    auto kb = OpenKb(dir.file("neu.kb"), id);
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->name, "Beispiel");
    EXPECT_EQ(kb->documents(KnowledgeBase::View::All).size(), 120u);
    EXPECT_TRUE(BadSignatures(*kb).empty());
}

TEST_F(Headless, ImportRefusals) {
    WriteManifest(2, "sha256:" + Sha256::hex(png));
    // Not a database at all: the import refuses any existing target, and the check below shows
    // that its contents are untouched.
    WriteFileBytes(dir.file("da.kb"), "schon da");
    ProcessResult existing = Tavri({"--import", "m.json", "da.kb"});
    EXPECT_EQ(existing.exitCode, 1);
    EXPECT_TRUE(Has(existing.err, "Import fehlgeschlagen: Die Datenbank gibt es schon")) << existing.err;
    EXPECT_EQ(ReadFileBytes(dir.file("da.kb")), "schon da");

    ProcessResult missing = Tavri({"--import", "fehlt.json", "neu.kb"});
    EXPECT_EQ(missing.exitCode, 2);
    // The manifest was given by a relative name, but the message shows the full path.
    EXPECT_TRUE(Has(missing.err, "Manifest nicht gefunden: \"" + dir.file("fehlt.json") + "\"")) << missing.err;

    // Three wrong calls: an option where the manifest should be, one path too many, and no target.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--import", "--log", dir.file("x.log")},
                                               {"--import", "m.json", "a.kb", "b.kb"},
                                               {"--import", "m.json"}}) {
        ProcessResult usage = Tavri(args);
        EXPECT_EQ(usage.exitCode, 2) << args.size();
    }

    // A well-formed id that is not the digest of the image, so the fault shows only when the image
    // is read and hashed.
    WriteManifest(2, "sha256:" + std::string(64, '0'));
    ProcessResult badBlob = Tavri({"--import", "m.json", "neu.kb"});
    EXPECT_EQ(badBlob.exitCode, 1);
    EXPECT_TRUE(Has(badBlob.err, "Import fehlgeschlagen: BLOB passt nicht zu seiner Kennung: " + dir.file("bild.png")))
        << badBlob.err;
    // A failed import leaves no half-filled database and none of the side files SQLite keeps next
    // to one.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(dir.file("neu.kb") + suffix));
}

TEST_F(Headless, FirstRunWritesSettingsAndIdentity) {
    // A directory with neither settings nor identity, so the program has to create both.
    TempDir empty;
    ProcessResult r = RunTavri({"--import", "fehlt.json", "neu.kb"}, empty.path());
    EXPECT_EQ(r.exitCode, 2);  // the manifest is checked before the settings

    WriteManifest(1, "sha256:" + Sha256::hex(png));
    fs::copy_file(dir.file("m.json"), empty.file("m.json"));
    fs::copy_file(dir.file("bild.png"), empty.file("bild.png"));
    // The identity created on the first run takes its name from the USER variable, as checked
    // below.
    r = RunTavri({"--import", "m.json", "neu.kb"}, empty.path(), {"USER=rizi"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Compared byte for byte, so a change to the comments in the settings file has to be made here
    // as well.
    EXPECT_EQ(ReadFileBytes(empty.file("tavri.ini")),
              "; Tavri-Einstellungen, beim ersten Start hier angelegt.\n"
              "; Folder: Tavri-Verzeichnis (Replikation übers Netz), . = dieser Ordner.\n"
              "[KnowledgeBase]\n"
              "Folder=.\n"
              "; Port: auto = 7777, belegt 7778, dann 7779; oder eine feste Nummer.\n"
              "[Network]\n"
              "Port=auto\n");
    EXPECT_TRUE(Has(r.err, "Einstellungen angelegt: " + empty.file("tavri.ini"))) << r.err;
    Identity created;
    std::string err;
    ASSERT_TRUE(Identity::load(empty.file("default.id"), created, err)) << err;
    EXPECT_EQ(created.name, "rizi");
    EXPECT_TRUE(Has(r.err, "ID angelegt: rizi (" + Identity::fingerprint(created.public_key) + ")")) << r.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // 0 would mean that the name begins with ".tavri-".
    for (const auto& entry : fs::directory_iterator(empty.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".tavri-", 0), 0u) << "probe file left behind";

    // an existing settings file is never rewritten; the identity is loaded again
    WriteFileBytes(empty.file("tavri.ini"), "");
    // A new target is needed, as neu.kb exists by now and would be refused. The user name is not
    // given this time; the name in the log comes from the saved identity.
    r = RunTavri({"--import", "m.json", "zwei.kb"}, empty.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(empty.file("tavri.ini")), "");
    EXPECT_TRUE(Has(r.err, "ID geladen: rizi")) << r.err;
}

TEST_F(Headless, SettingsInAFolderThatCannotBeWritten) {
    WriteManifest(1, "sha256:" + Sha256::hex(png));
    // The settings are to go into a folder that does not exist. Unlike missing write permission,
    // this stops root as well.
    ProcessResult r = RunTavri(
        {"--import", "m.json", "neu.kb", "--settings", dir.file("fehlt/tavri.ini"), "--id", dir.file("test.id")},
        dir.path());
    // Settings that cannot be saved are worth a line in the log, but the import still succeeds.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        Has(r.err, "Verzeichnis nicht beschreibbar, Einstellungen werden nicht gespeichert: " + dir.file("fehlt")))
        << r.err;
}

TEST_F(Headless, APasswordProtectedIdentityNeedsAWindow) {
    Identity protectedId = TestIdentity("Geheim");
    std::string err;
    ASSERT_TRUE(protectedId.setPassword("geheim", err, IdentityKdf{64, 1, 1})) << err;
    ASSERT_TRUE(protectedId.save(dir.file("geheim.id"), err)) << err;
    WriteManifest(1, "sha256:" + Sha256::hex(png));
    ProcessResult r =
        RunTavri({"--import", "m.json", "neu.kb", "--settings", dir.file("tavri.ini"), "--id", dir.file("geheim.id")},
                 dir.path());
    EXPECT_EQ(r.exitCode, 1);
    // The name can be read without the password, so the log shows the identity as loaded before
    // the run gives up.
    EXPECT_TRUE(Has(r.err, "ID geladen: Geheim")) << r.err;
    EXPECT_TRUE(Has(r.err, "Die ID ist mit einem Passwort geschützt; ohne Fenster keine Abfrage")) << r.err;
    // The run ends before the target is created, so nothing has to be cleaned up.
    EXPECT_FALSE(fs::exists(dir.file("neu.kb")));
}

// What the program creates is its owner's alone, whatever the umask allows;
// an identity file others could read is made private and the log says so.
TEST_F(Headless, FilesAreTheOwnersAlone) {
    TempDir empty;
    WriteManifest(1, "sha256:" + Sha256::hex(png));
    fs::copy_file(dir.file("m.json"), empty.file("m.json"));
    fs::copy_file(dir.file("bild.png"), empty.file("bild.png"));
    // With a umask of 0 nothing is filtered out, and the child process inherits it: the modes seen
    // below are those the program sets itself. The old value is kept, since the umask holds for
    // the whole test process.
    const mode_t before = umask(0);
    ProcessResult r = RunTavri({"--import", "m.json", "neu.kb", "--log", "tavri.log"}, empty.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Masking with perms::all keeps the set-id and sticky bits too, so a stray one would also fail
    // the comparison.
    auto mode = [&](const std::string& name) { return fs::status(empty.file(name)).permissions() & fs::perms::all; };
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    for (const char* name : {"tavri.ini", "default.id", "neu.kb", "tavri.log"})
        EXPECT_EQ(mode(name), ownerOnly) << name;

    // Opens the identity file to group and others (0644), so that the second run has something to
    // correct.
    fs::permissions(empty.file("default.id"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    r = RunTavri({"--import", "m.json", "zwei.kb"}, empty.path());
    // Put back after the second run, which needs the open umask too; the checks before it are
    // EXPECTs and cannot skip this line.
    umask(before);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        Has(r.err, "ID-Datei war für andere lesbar, jetzt nur noch für den Besitzer: " + empty.file("default.id")))
        << r.err;
    EXPECT_EQ(mode("default.id"), ownerOnly);
}

// A pipe named like a manifest or a knowledge base is refused at once.
TEST_F(Headless, PipesAreRefusedWithoutWaiting) {
    // Opening a pipe for reading normally blocks until someone writes to it, so the program has to
    // look at the kind of file before opening it.
    ASSERT_EQ(mkfifo(dir.file("pipe.json").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.kb").c_str(), 0600), 0);
    WriteManifest(1, "sha256:" + Sha256::hex(png));
    // Makes a proper knowledge base first, so that the pipe is the only thing wrong with the
    // replications below.
    ASSERT_EQ(Tavri({"--import", "m.json", "gut.kb"}).exitCode, 0);
    // A run that waited on a pipe would never end (the test's time-out).
    ProcessResult manifest = Tavri({"--import", "pipe.json", "neu.kb"});
    EXPECT_EQ(manifest.exitCode, 1);
    EXPECT_TRUE(Has(manifest.err, "Import fehlgeschlagen: Manifest ist keine Datei (Ordner, Gerät oder Pipe): " +
                                      dir.file("pipe.json")))
        << manifest.err;
    // The pipe is tried as the partner and as the program's own database, since each of the two
    // paths needs the check.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--replicate", "gut.kb", "pipe.kb"}, {"--replicate", "pipe.kb", "gut.kb"}}) {
        ProcessResult r = Tavri(args);
        EXPECT_EQ(r.exitCode, 1) << args[1];
        EXPECT_TRUE(Has(r.err, "Keine Datei (Ordner, Gerät oder Pipe): " + dir.file("pipe.kb"))) << r.err;
    }
}

}  // namespace
