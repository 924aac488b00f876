// The replication source over a knowledge-base file opened on this computer,
// which reads the records of a pull's next pass on a thread of its own while
// the pull imports the last.
#include "replication/replicator.h"

#include "core/mutex.h"
#include "store/kb_import_checks.h"
#include "store/kb_workers.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// About one pass of a pull is read ahead: its records, and bodies of at most
// this many bytes, held beside the pass being imported.
constexpr size_t kAheadRecords = 500;
constexpr size_t kAheadBytes = 16 * 1024 * 1024;
// Entries read ahead in one turn of the reading thread, which holds the
// knowledge base meanwhile: the pull waits at most that long for it.
constexpr int64_t kAheadTurn = 50;

size_t BodyBytes(const KbRecordData& record) {
    auto body = record.fields.find("body");
    return body == record.fields.end() ? 0 : body->second.size();
}

bool SameEntry(const KbLogEntry& a, const KbLogEntry& b) {
    return a.seq == b.seq && a.kind == b.kind && a.recordUuid == b.recordUuid;
}

}  // namespace

struct FileSource::ReadAhead {
    // Every use of the knowledge base, from the pull's thread or the reading
    // thread, which holds it for a turn of reading.
    CoreMutex file;
    // Everything below. Held only to hand records over: a request takes what
    // is ready without waiting for a turn of reading to end.
    CoreMutex lock;
    CoreCondition wake;
    bool stop = false;
    bool reading = false;  // there is a position to read on from
    int64_t after = 0;     // the log's sequence number read up to
    uint64_t moves = 0;    // how often a request set `after` anew
    std::deque<std::pair<KbLogEntry, KbRecordData>> ready;
    size_t readyBytes = 0;
    std::unique_ptr<KbWorkers> thread;  // started with the first request

    void run(KnowledgeBase& kb);
    void take(std::deque<std::pair<KbLogEntry, KbRecordData>>::iterator end);
};

void FileSource::ReadAhead::run(KnowledgeBase& kb) {
    for (;;) {
        int64_t from = 0;
        uint64_t moved = 0;
        {
            CoreLock held(lock);
            while (!stop && (!reading || ready.size() >= kAheadRecords || readyBytes >= kAheadBytes)) wake.wait(held);
            if (stop) return;
            from = after;
            moved = moves;
        }
        // What cannot be read ahead (the log's end, a record that is gone) is
        // left to the pull's own request, which meets it and says so.
        std::vector<std::pair<KbLogEntry, KbRecordData>> turn;
        bool more = true;
        try {
            CoreLock usingFile(file);
            ReadTransaction snapshot(kb);
            std::vector<KbLogEntry> page;
            std::string err;
            more = kb.logEntries(from, kAheadTurn, page, err) && !page.empty();
            for (KbLogEntry& entry : page) {
                KbRecordData record;
                if (!kb.exportRecord(entry.kind, entry.recordUuid, record, err)) {
                    more = false;
                    break;
                }
                turn.emplace_back(std::move(entry), std::move(record));
            }
        } catch (const std::exception&) {
            more = false;
        }
        CoreLock held(lock);
        // A request that set a new position meanwhile asked for other records.
        if (moves != moved) continue;
        for (auto& item : turn) {
            readyBytes += BodyBytes(item.second);
            after = item.first.seq;
            ready.push_back(std::move(item));
        }
        if (!more) reading = false;
    }
}

void FileSource::ReadAhead::take(std::deque<std::pair<KbLogEntry, KbRecordData>>::iterator end) {
    for (auto it = ready.begin(); it != end; ++it) readyBytes -= BodyBytes(it->second);
    ready.erase(ready.begin(), end);
}

FileSource::FileSource(KnowledgeBase& kb) : kb_(&kb), ahead_(std::make_unique<ReadAhead>()) {}

FileSource::~FileSource() { pullEnded(); }

void FileSource::pullEnded() {
    ReadAhead& ahead = *ahead_;
    if (!ahead.thread) return;
    {
        CoreLock held(ahead.lock);
        ahead.stop = true;
    }
    ahead.wake.notifyAll();
    ahead.thread.reset();
    // The next pull begins afresh: the file may change in between.
    ahead.stop = false;
    ahead.reading = false;
    ahead.after = 0;
    ahead.take(ahead.ready.end());
}

std::string KbPathStem(const std::string& path) {
    std::filesystem::path p(path);
    // std::filesystem already keeps a name that begins with its only dot whole.
    return p.filename().stem().string();
}

std::string FileSource::databaseUuid() { return kb_->databaseUuid; }

std::string FileSource::replicaUuid() { return kb_->replicaUuid; }

std::string FileSource::address() { return kb_->path; }

std::string FileSource::name() { return kb_->name.empty() ? KbPathStem(kb_->path) : kb_->name; }

bool FileSource::logEntryAt(int64_t seq, KbLogEntry& entry) {
    CoreLock held(ahead_->file);
    return kb_->logEntryAt(seq, entry);
}

// A damaged or locked source must not look like "nothing new": the pull then
// reports the failure instead of a run that received nothing.
bool FileSource::logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& err) {
    CoreLock held(ahead_->file);
    return kb_->logEntries(after, entries, err);
}

bool FileSource::logCount(int64_t after, int64_t& count, std::string& err) {
    CoreLock held(ahead_->file);
    return kb_->logCount(after, count, err);
}

bool FileSource::logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err) {
    CoreLock held(ahead_->file);
    return kb_->logEntries(after, limit, entries, err);
}

bool ReplicationSource::logCount(int64_t after, int64_t& count, std::string& err) {
    std::vector<KbLogEntry> entries;
    if (!logEntries(after, entries, err)) return false;
    count = static_cast<int64_t>(entries.size());
    return true;
}

bool ReplicationSource::logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err) {
    if (!logEntries(after, entries, err)) return false;
    if (limit >= 1 && entries.size() > static_cast<size_t>(limit)) entries.resize(static_cast<size_t>(limit));
    return true;
}

bool FileSource::exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                               std::string& err) {
    records.clear();
    ReadAhead& ahead = *ahead_;
    // What was read ahead of an entry asked for now was not asked for.
    std::vector<std::optional<KbRecordData>> taken(entries.size());
    {
        CoreLock held(ahead.lock);
        for (size_t k = 0; k < entries.size(); ++k) {
            auto next = ahead.ready.begin();
            while (next != ahead.ready.end() && next->first.seq < entries[k].seq) ++next;
            ahead.take(next);
            if (!ahead.ready.empty() && SameEntry(ahead.ready.front().first, entries[k])) {
                // Counted off before the body moves out: the bytes of every
                // record handed over must leave the bound, or reading ahead
                // stops for good once that many have passed.
                ahead.readyBytes -= BodyBytes(ahead.ready.front().second);
                taken[k] = std::move(ahead.ready.front().second);
                ahead.ready.pop_front();
            }
        }
    }
    // The rest is read here.
    records.reserve(entries.size());
    {
        std::optional<CoreLock> file;  // taken with the first record read here
        std::optional<ReadTransaction> reading;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (taken[k]) {
                records.push_back(std::move(*taken[k]));
                continue;
            }
            if (!reading) {
                file.emplace(ahead.file);
                reading.emplace(*kb_);
            }
            KbRecordData record;
            if (!kb_->exportRecord(entries[k].kind, entries[k].recordUuid, record, err)) return false;
            records.push_back(std::move(record));
        }
    }
    // Read on after the last entry asked for. Without threads to spare (one
    // or two cores: the signature checks need them) nothing is read ahead.
    if (entries.empty() || KbImportChecks::poolThreads() < 2) return true;
    {
        CoreLock held(ahead.lock);
        if (ahead.after < entries.back().seq) {
            ahead.take(ahead.ready.end());
            ahead.after = entries.back().seq;
            ++ahead.moves;
        }
        ahead.reading = true;
        if (!ahead.thread) ahead.thread = std::make_unique<KbWorkers>(1, [this] { ahead_->run(*kb_); });
    }
    ahead.wake.notifyOne();
    return true;
}

size_t FileSource::aheadBytes() {
    CoreLock held(ahead_->lock);
    return ahead_->readyBytes;
}

int64_t FileSource::blobSize(const std::string& blobId) {
    CoreLock held(ahead_->file);
    try {
        return kb_->blobSize(blobId);
    } catch (const std::exception&) {
        return -1;
    }
}

bool FileSource::exportBlob(const std::string& blobId, const std::string& path, std::string& err) {
    CoreLock held(ahead_->file);
    // The file is a pull's scratch copy, stored right after against its blob
    // id and removed: it need not reach the disk, and it may hold the clear
    // bytes of an encrypted knowledge base.
    return kb_->exportBlob(blobId, path, err, true);
}
