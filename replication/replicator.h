// The replication engine: a replication source stands for the other replica;
// the pull takes from it the records the local knowledge base lacks, in
// passes bounded by a record count and a byte budget; file replication pulls
// in both directions and reports the outcome.
#pragma once

#include "store/kb_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KnowledgeBase;

// The other replica of a pull. No operation throws for an ordinary failure:
// false with a German text, or a negative size.
class ReplicationSource {
public:
    virtual ~ReplicationSource() = default;
    virtual std::string databaseUuid() = 0;
    // Never empty: the pulling side keys its partner record by it.
    virtual std::string replicaUuid() = 0;
    // A file path, or "tavri://" and the peer for a network source.
    virtual std::string address() = 0;
    // Heads the progress texts and is stored in the partner record.
    virtual std::string name() = 0;
    // The entry with exactly that sequence number; entry untouched when false.
    virtual bool logEntryAt(int64_t seq, KbLogEntry& entry) = 0;
    // Every entry after `after`, ascending.
    virtual bool logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& err) = 0;
    // How many entries follow `after`.
    virtual bool logCount(int64_t after, int64_t& count, std::string& err);
    // Up to `limit` (at least 1) of the entries after `after`, ascending; an
    // empty list only when there are none. A pull reads the log this way, a
    // page at a time, so that its memory does not grow with the log. Both
    // default to logEntries, for sources that can only give the whole list.
    virtual bool logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err);
    // Exactly one record per entry, in the entries' order.
    virtual bool exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                               std::string& err) = 0;
    // Bytes of a stored blob, negative when the source does not have it.
    virtual int64_t blobSize(const std::string& blobId) = 0;
    // Writes the blob's bytes into the file at path (created or truncated).
    virtual bool exportBlob(const std::string& blobId, const std::string& path, std::string& err) = 0;
    // True when reading never waits on another computer: a pull then keeps
    // its write transaction open from one pass to the next (KbImportRun),
    // which a peer that stalls would hold for as long as it stalls (a new
    // replica that the pull has for itself is held so either way).
    virtual bool local() { return false; }
    // A source that reads from another computer and knows when it is about
    // to wait for it calls `hook` on the pull's thread before each such wait
    // (an empty hook: no longer), and a false return fails what it was
    // doing with the hook's err. The pull's passes then share a write
    // transaction for as long as what they need is at hand, and the hook
    // commits it. False: the source cannot, and each pass commits alone.
    virtual bool setBeforeWaiting(std::function<bool(std::string& err)> hook) {
        (void)hook;
        return false;
    }
    // A source that reads from another computer may ask for the blobs that
    // the records it receives name, those `wanted` returns true for (the
    // ones this side lacks), before the pull asks for them: exportBlob then
    // gives them without waiting for the peer. Called on the pull's thread;
    // an empty function: no longer.
    virtual void fetchBlobsEarly(std::function<bool(const std::string& blobId)> wanted) { (void)wanted; }
    // The pull is done with the source for now: whatever the source does on
    // its own (a file source's reading ahead) has ended when this returns,
    // so that its caller may use what lies behind the source again.
    virtual void pullEnded() {}
};

// A knowledge-base file opened on this computer. The source does not own it;
// the knowledge base must stay open while the source is used, and is used by
// no one else during a pull. Once records have been asked for, the source
// reads the records of the log entries after them on a thread of its own
// while the pull imports (up to a pass ahead), until the pull ends; a later
// request takes what was read ahead for exactly its entries and reads the
// rest itself.
class FileSource : public ReplicationSource {
public:
    explicit FileSource(KnowledgeBase& kb);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::string databaseUuid() override;
    std::string replicaUuid() override;
    std::string address() override;
    // The display name, else the stem of the file path.
    std::string name() override;
    bool logEntryAt(int64_t seq, KbLogEntry& entry) override;
    bool logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& err) override;
    bool logCount(int64_t after, int64_t& count, std::string& err) override;
    bool logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err) override;
    bool exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                       std::string& err) override;
    int64_t blobSize(const std::string& blobId) override;
    bool exportBlob(const std::string& blobId, const std::string& path, std::string& err) override;
    bool local() override { return true; }
    void pullEnded() override;
    // Bytes of the bodies read ahead that no request has taken yet.
    size_t aheadBytes();

private:
    struct ReadAhead;
    KnowledgeBase* kb_;
    std::unique_ptr<ReadAhead> ahead_;
};

// Bounds and observers of one pull. Every pull the program starts uses 500
// records and 64 MiB.
struct ReplicationOptions {
    int64_t maxRecords = 500;                          // records per import pass, at least 1
    int64_t maxBytes = 67108864;                       // bodies plus missing blobs per pass, at least 1
    std::function<bool()> cancelled;                   // asked before each pass
    std::function<void(const std::string&)> progress;  // after each pass
};

// The outcome of replicating with one partner.
struct ReplicationReport {
    std::string partner;  // path or network address
    std::string name;
    std::string database;  // the database replicated with a host (empty between files)
    bool ok = false;
    std::string error;
    int64_t received = 0;                 // imported here
    int64_t sent = 0;                     // imported by the partner
    int64_t rejected = 0;                 // both directions
    int64_t discarded = 0;                // both directions
    std::vector<std::string> rejections;  // this side's lines, then the partner's
    int64_t conflicts = 0;                // documents in conflict here afterwards
    bool full = false;                    // a direction compared the whole log
    bool copyDetected = false;

    // One German line: "Name: 12 empfangen, 3 gesendet, ..." or "Name: error".
    std::string summary() const;
};

class Replicator {
public:
    // Pulls into kb what the source has and kb lacks. True when every entry
    // after the starting point was handled; passes imported before a failure
    // stay imported with the cursor after them. `full` becomes true when the
    // source's log had to be read from its start and had entries.
    static bool pull(KnowledgeBase& kb, ReplicationSource& source, const ReplicationOptions& options,
                     KbImportStats& stats, bool& full, std::string& err);
    // Both directions with another file of the same database; partner records
    // in both files.
    static ReplicationReport replicateWith(KnowledgeBase& kb, const std::string& otherPath,
                                           const ReplicationOptions& options);
    // replicateWith for every partner of kb that is a file, in partner order.
    static std::vector<ReplicationReport> replicateAll(KnowledgeBase& kb, const ReplicationOptions& options);
};

// Whether a body can name a blob at all: a body this says no to needs no
// reading to learn its blobs.
bool MayNameBlobs(const std::string& body);

// The last path component without its last extension ("a.b.kb" gives "a.b";
// ".kb" stays whole).
std::string KbPathStem(const std::string& path);
