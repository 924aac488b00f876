// The write-ahead log copied back into the file on a thread and connection of
// its own, so that the connection that writes goes on while pages are
// copied. The writing connection's automatic checkpoint gives way to a hook
// that wakes the copier once enough of the log is not copied yet; beyond a
// hard bound (the copier fell behind, or a reader holds the log back) the
// writer copies back itself, as SQLite's own checkpoint would. A copy only
// copies: the log is synced before pages go into the file, the file after.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/crypto_secret.h"
#include "core/mutex.h"
#include "core/thread.h"

class KbLogCopier {
public:
    // Opens a connection of the copier's own to the file (the key of an
    // encrypted one given); nullptr with a reason when it cannot.
    using Opener = sqlite3* (*)(const std::string& path, const std::string& key, std::string& err);

    // The log's pages at which the writer copies back itself: the bound of
    // SQLite's automatic checkpoint that the copier replaces, four times over.
    static constexpr int kDefaultBound = 4000;

    // Attached to the writing connection for the copier's life; the key is
    // held (wiped by the destructor) while the file it opens is open.
    KbLogCopier(sqlite3* writer, const std::string& path, const std::string& key, Opener open);
    ~KbLogCopier();  // joins the thread: the pass under way ends first
    KbLogCopier(const KbLogCopier&) = delete;
    KbLogCopier& operator=(const KbLogCopier&) = delete;

    // The copier attached to a connection, or nullptr.
    static KbLogCopier* of(sqlite3* writer);

    // The hard bound in pages; 0 turns copying off (neither the copier nor
    // the writer copies, as with SQLite's automatic checkpoint off). The
    // copier starts at a quarter of it, at 1000 pages at most.
    int bound() const;
    void setBound(int pages);

    struct Counts {
        int passes = 0;            // the copier's passes that ran
        int writerCopies = 0;      // times the writer copied back itself
        int64_t copiedFrames = 0;  // frames the copier found copied after its passes
    };
    Counts counts() const;
    // Waits until no pass runs and none is asked for.
    void waitIdle();
    // Tests: called on the copier's thread at the start of each pass; a
    // pass it answers false to is skipped (a copier that falls behind).
    std::function<bool()> beforePass;

private:
    static int Hook(void* self, sqlite3* db, const char* name, int frames);
    void onCommit(int frames);
    void run();
    void copy();

    sqlite3* writer_;
    std::string path_;
    CryptoSecret key_;
    Opener open_;

    mutable CoreMutex mutex_;
    CoreCondition wake_;  // the copier waits here for work
    CoreCondition idle_;  // the writer waits here for a pass to end
    int bound_ = kDefaultBound;
    int copiedUpTo_ = 0;   // frames of the log copied at the end of the last pass
    bool wanted_ = false;  // a pass is asked for
    bool busy_ = false;    // a pass (the copier's or the writer's) runs
    bool stop_ = false;
    Counts counts_;
    CoreThread thread_;  // started at the first pass asked for
};

// The bound at which the writing connection's log is copied back: the
// copier's when one is attached, else SQLite's automatic checkpoint's.
int KbCheckpointBound(sqlite3* db);
void KbSetCheckpointBound(sqlite3* db, int pages);

// The bound raised to `pages` for the object's life where it is lower, then
// as it was; a bound of 0 (copying off) stays off. For the long runs whose
// commits come every few hundred records: at the usual bound every other
// commit would copy the log back.
class KbWiderCheckpoints {
public:
    KbWiderCheckpoints(sqlite3* db, int pages);
    ~KbWiderCheckpoints();
    KbWiderCheckpoints(const KbWiderCheckpoints&) = delete;
    KbWiderCheckpoints& operator=(const KbWiderCheckpoints&) = delete;

private:
    sqlite3* db_;
    int previous_;
    bool raised_;
};
