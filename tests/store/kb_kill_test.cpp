// Writers of a knowledge base killed with SIGKILL at random moments: one that
// saves documents (new ones with images, new versions, trash, restore,
// folders) and one that imports a partner's records batch by batch. After
// every kill the file opens and is sound, the log is the old log followed by
// what the writer had reported committed (and perhaps the one operation it
// was still reporting), and a later run carries on to its end.
#include "tests/store/store_docs_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/core/tmpdir_support.h"
#include "tests/support/kill_support.h"

#include "core/files.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <map>

namespace {

// What the writer appends after each committed operation: the records it
// logged, one "kind:uuid" line each, in one write.
class Report {
public:
    Report(KnowledgeBase& kb, const std::string& path) : kb_(kb), path_(path) {
        const std::vector<KbLogEntry> log = kb_.logEntries(0);
        seq_ = log.empty() ? 0 : log.back().seq;
    }
    void committed() {
        std::string lines;
        for (const KbLogEntry& e : kb_.logEntries(seq_)) {
            lines += e.kind + ":" + e.recordUuid + "\n";
            seq_ = e.seq;
        }
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        (void)!::write(fd, lines.data(), lines.size());
        ::close(fd);
    }

private:
    KnowledgeBase& kb_;
    std::string path_;
    int64_t seq_ = 0;
};

// The whole lines of a report; a line cut by the kill is not counted.
std::vector<std::string> ReportedIds(const std::string& path) {
    std::string text = Utf8FileExists(path) ? ReadFileBytes(path) : std::string();
    text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The writer that saves: a seeded mix of the document operations a user
// makes, each its own transaction. Exit code 0 when all went through.
int SaveDocuments(const std::string& path, const Identity& identity, const std::string& reportPath, int operations) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    if (!kb) return 2;
    Report report(*kb, reportPath);
    std::mt19937 random(static_cast<uint32_t>(::getpid()));
    for (int i = 0; i < operations; ++i) {
        std::vector<KbDocumentInfo> live = kb->documents(KnowledgeBase::View::All);
        std::vector<KbDocumentInfo> trash = kb->documents(KnowledgeBase::View::Trash);
        const std::string text(4000 + random() % 4000, static_cast<char>('a' + random() % 26));
        bool ok = true;
        switch (live.size() < 3 ? 0 : random() % 5) {
        case 0: {
            KbdDocument document = TextDocument("Notiz " + std::to_string(random()), text);
            std::string blobId, uuid;
            ok = kb->addBlob(std::string("\x89PNG\r\n\x1a\n", 8) + std::to_string(random()) + text, blobId, err);
            AddImage(document, blobId);
            ok = ok && kb->createDocument(document, uuid, err);
            break;
        }
        case 1:
        case 2: {
            const KbDocumentInfo& row = live[random() % live.size()];
            std::string revision;
            ok = kb->saveDocument(row.revision, TextDocument(row.title, text), revision, err);
            break;
        }
        case 3:
            ok = kb->deleteDocument(live[random() % live.size()].revision, err);
            break;
        case 4:
            if (!trash.empty()) {
                ok = kb->restoreDocument(trash[random() % trash.size()].uuid, err);
            } else {
                std::string folder;
                ok = kb->createFolder("Ordner " + std::to_string(random()), "", folder, err) &&
                     kb->addToFolder(folder, live[random() % live.size()].uuid, err);
            }
            break;
        }
        if (!ok) {
            std::fprintf(stderr, "writer: %s\n", err.c_str());
            return 3;
        }
        report.committed();
    }
    return 0;
}

// The writer that imports: the source's log from the partner cursor on, in
// small batches, each one import as replication makes it.
int ImportRecords(const std::string& path, const std::string& sourcePath, const Identity& identity,
                  const std::string& reportPath) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    auto source = KnowledgeBase::open(sourcePath, identity, err);
    if (!kb || !source) return 2;
    Report report(*kb, reportPath);
    KbPartner partner;
    if (!kb->partner(source->replicaUuid, partner)) {
        partner.replicaUuid = source->replicaUuid;
        partner.path = sourcePath;
        partner.name = "Quelle";
    }
    const std::vector<KbLogEntry> entries = source->logEntries(partner.cursorSeq);
    auto fetch = [&](const std::string& id, const std::string& file, std::string& e) {
        return source->exportBlob(id, file, e);
    };
    for (size_t pos = 0; pos < entries.size(); pos += 5) {
        std::vector<KbRecordData> records;
        const size_t end = std::min(entries.size(), pos + 5);
        for (size_t i = pos; i < end; ++i) {
            if (kb->hasRecord(entries[i].kind, entries[i].recordUuid)) continue;
            KbRecordData record;
            if (!source->exportRecord(entries[i].kind, entries[i].recordUuid, record, err)) return 3;
            records.push_back(record);
        }
        KbImportStats stats;
        if (!kb->importRecords(partner, records, entries[end - 1], fetch, stats, err) || stats.rejected != 0) return 4;
        report.committed();
    }
    return 0;
}

// The writer that switches the whole-file encryption on and off: each switch
// replaces the file by a copy, so a kill leaves the old file or the new one.
int SwitchEncryption(const std::string& path, const Identity& identity, int switches) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    if (!kb) return 2;
    for (int i = 0; i < switches; ++i)
        if (!kb->setEncrypted(!kb->encrypted, err)) return 3;
    return 0;
}

// A record leaves the log only through a purge: a purged document's records
// are gone and refused from then on, an old revision purged from a document
// stays as an empty row that a purge record names.
bool TakenOutOnPurpose(KnowledgeBase& kb, const std::string& kind, const std::string& uuid) {
    if (!kb.hasRecord(kind, uuid) && kb.isRejected(kind, uuid)) return true;
    if (kind != "rev") return false;
    Stmt s(TestDb(kb),
           "SELECT 1 FROM revisions r WHERE r.revision_uuid = ? AND r.body IS NULL AND r.signature IS NULL"
           " AND EXISTS (SELECT 1 FROM purged_revisions p WHERE p.document_uuid = r.document_uuid"
           " AND instr(p.revisions, r.revision_uuid) > 0)");
    s.bindText(1, uuid);
    return s.step();
}

class KilledWriters : public ::testing::Test {
protected:
    // Runs the writer to its end once on a copy of the file to learn how long
    // it takes, then kills it at random moments of that span, round after
    // round on the same file, and checks the file after each kill.
    void killRounds(const std::string& path,
                    const std::function<int(const std::string& file, const std::string& reportPath)>& writer,
                    int defaultRounds = 10) {
        const std::string report = dir.file("report.txt");
        const std::string trial = dir.file("trial.kb");
        ASSERT_TRUE(KnowledgeBase::copyFile(path, trial, err)) << err;
        int exitCode = -1;
        const int wholeRun = TimedRun([&] { return ForkWork([&] { return writer(trial, report); }); }, exitCode);
        ASSERT_EQ(exitCode, 0) << "the writer fails without a kill";
        Utf8Remove(report);

        std::vector<KbLogEntry> logged = loggedOf(path);
        std::mt19937 random(4711);
        std::uniform_int_distribution<int> delay(0, wholeRun);
        const int rounds = KillRounds(defaultRounds);
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("kill round " + std::to_string(round));
            Utf8Remove(report);
            KillAfter(ForkWork([&] { return writer(path, report); }), delay(random));
            checkAfterRun(path, report, logged);
            if (HasFailure()) return;
        }
        Utf8Remove(report);
        ASSERT_EQ(WaitFor(ForkWork([&] { return writer(path, report); })), 0) << "the run after the kills";
        checkAfterRun(path, report, logged);
    }

    // The file is sound; up to its old end the log is the old log (entries
    // keep their numbers; a purge may take some out, or move an entry to the
    // end, logged anew); every record logged before or reported committed
    // by the writer is still logged, unless a purge took it out on purpose.
    // `logged` moves on to the new log.
    void checkAfterRun(const std::string& path, const std::string& report, std::vector<KbLogEntry>& logged) {
        auto kb = KnowledgeBase::open(path, owner, err);
        ASSERT_TRUE(kb) << err;
        const std::vector<std::string> problems = KbConsistencyProblems(*kb);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        const std::vector<KbLogEntry> now = kb->logEntries(0);
        std::map<int64_t, std::string> before;
        for (const KbLogEntry& e : logged) before[e.seq] = e.kind + ":" + e.recordUuid;
        const int64_t oldEnd = logged.empty() ? 0 : logged.back().seq;
        std::set<std::string> present;
        for (const KbLogEntry& e : now) {
            const std::string id = e.kind + ":" + e.recordUuid;
            present.insert(id);
            if (e.seq <= oldEnd) {
                EXPECT_EQ(before[e.seq], id) << "the log changed before its old end at " << e.seq;
            }
        }
        auto accounted = [&](const std::string& id) {
            const std::string kind = id.substr(0, id.find(':')), uuid = id.substr(id.find(':') + 1);
            return present.count(id) || TakenOutOnPurpose(*kb, kind, uuid);
        };
        for (const auto& entry : before) EXPECT_TRUE(accounted(entry.second)) << "lost from the log: " << entry.second;
        for (const std::string& id : ReportedIds(report))
            EXPECT_TRUE(accounted(id)) << "reported committed, not in the log: " << id;
        logged = now;
    }

    std::vector<KbLogEntry> loggedOf(const std::string& path) {
        auto kb = OpenKb(path, owner);
        return kb ? kb->logEntries(0) : std::vector<KbLogEntry>();
    }

    TempDir dir;
    // Killed children cannot remove their temporary files: they go with the test's folder.
    TempDirHere childTemp{dir.path()};
    Identity owner = ProtectedIdentity("Anna");  // protected: it may encrypt
    std::string err;
};

TEST_F(KilledWriters, SavingDocuments) {
    const std::string path = dir.file("notizen.kb");
    ASSERT_TRUE(CreateKb(path, owner, "Notizen"));
    killRounds(path, [&](const std::string& file, const std::string& report) {
        return SaveDocuments(file, owner, report, 40);
    });
    auto kb = OpenKb(path, owner);
    ASSERT_TRUE(kb);
    EXPECT_GE(kb->documents(KnowledgeBase::View::All).size() + kb->documents(KnowledgeBase::View::Trash).size(), 3u);
}

TEST_F(KilledWriters, SwitchingTheEncryption) {
    const std::string path = dir.file("geheim.kb");
    {
        auto kb = CreateKb(path, owner, "Geheim");
        ASSERT_TRUE(kb);
        std::string err_, uuid, imageId;
        ASSERT_TRUE(kb->addBlob(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20000, 'p'), imageId, err_));
        for (int i = 0; i < 8; ++i) {
            KbdDocument document = TextDocument("Geheim " + std::to_string(i), std::string(3000, 'g'));
            AddImage(document, imageId);
            ASSERT_TRUE(kb->createDocument(document, uuid, err_)) << err_;
        }
    }
    killRounds(
        path, [&](const std::string& file, const std::string&) { return SwitchEncryption(file, owner, 2); }, 6);
    auto kb = OpenKb(path, owner);
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->documents(KnowledgeBase::View::All).size(), 8u);
}

TEST_F(KilledWriters, ImportingRecords) {
    const std::string sourcePath = dir.file("quelle.kb");
    const std::string path = dir.file("replik.kb");
    std::set<std::string> sourceIds;
    {
        auto source = CreateKb(sourcePath, owner, "Quelle");
        ASSERT_TRUE(source);
        for (int i = 0; i < 60; ++i) {
            KbdDocument document =
                TextDocument("Q" + std::to_string(i), std::string(3000, static_cast<char>('a' + i % 26)));
            std::string blobId, uuid;
            if (i % 3 == 0) {
                ASSERT_TRUE(
                    source->addBlob("\x89PNG\r\n\x1a\n" + std::to_string(i) + std::string(5000, 'p'), blobId, err));
                AddImage(document, blobId);
            }
            ASSERT_TRUE(source->createDocument(document, uuid, err)) << err;
        }
        for (const std::string& id : KbLoggedIds(*source)) sourceIds.insert(id);
        std::string e;
        ASSERT_TRUE(KnowledgeBase::create(path, "Replik", owner, e, source->databaseUuid)) << e;
    }
    killRounds(path, [&](const std::string& file, const std::string& report) {
        return ImportRecords(file, sourcePath, owner, report);
    });
    auto kb = OpenKb(path, owner);
    ASSERT_TRUE(kb);
    std::set<std::string> have;
    for (const std::string& id : KbLoggedIds(*kb)) have.insert(id);
    EXPECT_TRUE(std::includes(have.begin(), have.end(), sourceIds.begin(), sourceIds.end()));
    EXPECT_EQ(kb->documents(KnowledgeBase::View::All).size(), 60u);
}

}  // namespace
