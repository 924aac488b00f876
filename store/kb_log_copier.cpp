// The copier of the write-ahead log: the writer's hook, the thread and its
// passes, and the writer's own copy beyond the hard bound.
#include "store/kb_log_copier.h"

#include <algorithm>

#include "store/kb_internal.h"
#include "store/stmt.h"

namespace {

const char* const kCopierName = "tavri-log-copier";

}  // namespace

KbLogCopier::KbLogCopier(sqlite3* writer, const std::string& path, const std::string& key, Opener open)
    : writer_(writer), path_(path), open_(open) {
    key_.bytes() = key;
    sqlite3_set_clientdata(writer_, kCopierName, this, nullptr);
    sqlite3_wal_hook(writer_, Hook, this);
}

KbLogCopier::~KbLogCopier() {
    {
        CoreLock lock(mutex_);
        stop_ = true;
    }
    wake_.notifyAll();
    thread_.join();
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    sqlite3_set_clientdata(writer_, kCopierName, nullptr, nullptr);
}

KbLogCopier* KbLogCopier::of(sqlite3* writer) {
    return writer ? static_cast<KbLogCopier*>(sqlite3_get_clientdata(writer, kCopierName)) : nullptr;
}

int KbLogCopier::bound() const {
    CoreLock lock(mutex_);
    return bound_;
}

void KbLogCopier::setBound(int pages) {
    CoreLock lock(mutex_);
    bound_ = std::max(pages, 0);
}

KbLogCopier::Counts KbLogCopier::counts() const {
    CoreLock lock(mutex_);
    return counts_;
}

void KbLogCopier::waitIdle() {
    CoreLock lock(mutex_);
    while (busy_ || wanted_) idle_.wait(lock);
}

int KbLogCopier::Hook(void* self, sqlite3*, const char*, int frames) {
    static_cast<KbLogCopier*>(self)->onCommit(frames);
    return SQLITE_OK;
}

// After each commit of the writer, outside its transaction: `frames` is the
// length of the log, copied or not.
void KbLogCopier::onCommit(int frames) {
    {
        CoreLock lock(mutex_);
        if (bound_ == 0) return;
        // The log started over: what was copied of the old one says nothing.
        if (frames < copiedUpTo_) copiedUpTo_ = 0;
        if (frames < bound_) {
            // A wide bound still starts the copier early: the writer's own
            // copy at the bound then finds little left.
            const int start = std::max(std::min(bound_, kDefaultBound) / 4, 1);
            if (busy_ || wanted_ || frames - copiedUpTo_ < start) return;
            // No thread to be had: the writer copies back at the bound.
            if (!thread_.started() && !thread_.start([this] { run(); }, "tavri-log-copy")) return;
            wanted_ = true;
            wake_.notifyOne();
            return;
        }
        // The copier fell behind, or a reader keeps the log from starting
        // over: the writer copies back itself, once the pass under way ends
        // (two checkpoints at once would find each other busy).
        while (busy_) idle_.wait(lock);
        busy_ = true;
        wanted_ = false;
    }
    int logged = 0, copied = 0;
    sqlite3_wal_checkpoint_v2(writer_, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    CoreLock lock(mutex_);
    busy_ = false;
    ++counts_.writerCopies;
    copiedUpTo_ = std::max(copied, 0);
    idle_.notifyAll();
}

void KbLogCopier::run() {
    for (;;) {
        {
            CoreLock lock(mutex_);
            while (!stop_ && !wanted_) wake_.wait(lock);
            if (stop_) {
                // A pass asked for and never run leaves nobody waiting.
                wanted_ = false;
                idle_.notifyAll();
                return;
            }
            wanted_ = false;
            busy_ = true;
        }
        if (!beforePass || beforePass()) copy();
        CoreLock lock(mutex_);
        busy_ = false;
        idle_.notifyAll();
    }
}

// One pass on a connection opened for it: between passes the copier holds
// no lock on the file, so that changing the journal mode (encrypting, a
// bulk write) and the writer's last close, which copies back what is left
// and removes the log, find the file as without it.
void KbLogCopier::copy() {
    std::string err;
    SqliteConnection c(open_(path_, key_.bytes(), err));
    if (!c) return;  // the writer's hard bound copies back instead
    // A checkpoint syncs as its connection is set to: the log before the
    // copy, the file after it. The first read opens the log.
    if (sqlite3_exec(c.get(), "PRAGMA synchronous = FULL; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return;
    int logged = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(c.get(), "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    if (rc != SQLITE_OK) return;
    CoreLock lock(mutex_);
    ++counts_.passes;
    if (copied > 0) {
        copiedUpTo_ = copied;
        counts_.copiedFrames += copied;
    }
}

int KbCheckpointBound(sqlite3* db) {
    if (KbLogCopier* copier = KbLogCopier::of(db)) return copier->bound();
    Stmt s(db, "PRAGMA wal_autocheckpoint");
    return s.step() ? static_cast<int>(s.int64(0)) : 0;
}

void KbSetCheckpointBound(sqlite3* db, int pages) {
    if (KbLogCopier* copier = KbLogCopier::of(db)) {
        copier->setBound(pages);
        return;
    }
    sqlite3_wal_autocheckpoint(db, pages);
}

KbWiderCheckpoints::KbWiderCheckpoints(sqlite3* db, int pages)
    : db_(db), previous_(KbCheckpointBound(db)), raised_(previous_ > 0 && previous_ < pages) {
    if (raised_) KbSetCheckpointBound(db_, pages);
}

KbWiderCheckpoints::~KbWiderCheckpoints() {
    if (raised_) KbSetCheckpointBound(db_, previous_);
}
