// Import batches that follow each other, as the passes of one pull, in fewer
// write transactions.
#pragma once

#include "store/kb_log_copier.h"

#include <chrono>
#include <cstdint>
#include <optional>

struct sqlite3;
class KnowledgeBase;

// Pages the write-ahead log may grow to while batches are imported before a
// commit copies it back into the file (128 MiB of 4 KiB pages). A first
// replication commits a pass every few hundred records; at SQLite's usual
// 1,000 pages every other pass would copy the log back (two syncs, and the
// pages every pass rewrites copied again each time). The keys of records are
// random, so the commits of a first replication of 10,000 documents write
// about 29,000 pages for a file of 9,500: at 10,000 the log was copied back
// in the middle of it, with both syncs, and its pages again at the end. The
// usual bound holds again after the import, so the next commit of any other
// change copies back what the passes left.
inline constexpr int kImportCheckpointPages = 32768;

// Every commit of a batch writes again each page of the file's indexes that
// its records touched; the keys of records are random, so a batch of a few
// hundred touches most pages of several large indexes, and a first
// replication rewrote them at every pass. While a run lives, the batches
// that need not reach the disk go into the run's write transaction, each
// still a savepoint of its own (a failed batch is undone alone and the
// batches before it stay), and the run commits after a batch once its
// transaction has been open for kMaxOpen: another writer of the file waits
// about that long at most. The run's commits are not synced (synchronous
// NORMAL), as no batch before a pull's last is: a crash may lose them with
// the cursor they moved, and the next pull takes them again. A durable batch
// follows end() and commits on its own, synced, taking every commit before
// it to the disk.
//
// Only for a source that answers at once (a file on this computer), or for
// one whose reader commits before it waits on another computer: the
// transaction stays open while the next batch is read from it.
//
// A run into a file that holds no document yet (a new replica) may take the
// file for itself: then it writes through a rollback journal in one
// transaction up to end(), synced as the connection's own setting says. The
// file has nothing the journal must keep, so every page is written once,
// where the write-ahead log wrote it twice (into the log, then back into the
// file). A failed batch still leaves the batches before it, committed as the
// run ends; a crash leaves the file as it was before the run. Other
// connections wait for the file meanwhile. The run takes it only when no
// other connection has it open (leaving the write-ahead log needs that),
// else it shares it as any other run. Afterwards it is a WAL file again.
class KbImportRun {
public:
    explicit KbImportRun(KnowledgeBase& kb);
    // Commits what is open (a failure there loses those batches as a crash
    // would) and gives the connection its settings back.
    ~KbImportRun();
    KbImportRun(const KbImportRun&) = delete;
    KbImportRun& operator=(const KbImportRun&) = delete;

    // Before a batch that need not reach the disk: opens the run's
    // transaction unless one is open. Throws.
    void beforeBatch();
    // After such a batch: lets others in (letOthersIn) when the transaction
    // has been open for kMaxOpen. Throws.
    void afterBatch();
    // Commits what is open and gives the connection its settings back;
    // before a durable batch. Throws.
    void end();
    // The number of the run's open transaction, 0 when none is open: what
    // was read on the connection while it was open holds for as long as the
    // number stays the same, as no one else can write meanwhile.
    uint64_t transaction() const;
    // Between batches, before a wait for another computer: commits what is
    // open, so that other connections get in meanwhile; the run's settings
    // stay for the batches after it. A run that has the file for itself
    // keeps its transaction, as no other connection can come in. Throws.
    void letOthersIn();

    static constexpr std::chrono::milliseconds kMaxOpen{500};
    // The page cache while the run lasts: a transaction of several batches
    // touches the leaves of the random-key indexes again and again, and with
    // the usual 2 MiB they were written out and read back within it.
    static constexpr int64_t kCacheKib = 16 * 1024;

private:
    void commit();

    sqlite3* db_;
    bool alone_ = false;
    bool open_ = false;
    uint64_t transactions_ = 0;  // begun so far
    std::chrono::steady_clock::time_point openedAt_;
    // The connection's own settings, while the run has changed them.
    bool adjusted_ = false;
    int synchronous_ = 0;
    int cacheSize_ = 0;
    std::optional<KbWiderCheckpoints> checkpoints_;
};
