// The pull: one direction of replication, in import passes bounded by a
// record count and a byte budget, each pass imported by the store together
// with the partner's cursor: in a transaction of its own, or as a savepoint
// of a run of passes (from a local source, or from another computer while
// the source has what the next pass needs at hand).
#include "replication/replicator.h"

#include "core/catch_reason.h"
#include "core/files.h"
#include "core/private_temp.h"
#include "kbd/kbd.h"
#include "store/kb_import_run.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace {

// Asking for at most this many records at once keeps each export request
// small; for a network source each batch is one request.
constexpr int64_t kBatchRecords = 50;

// Entries of the source's log read per request: the pull holds about this
// many at a time, whatever the length of the log.
constexpr int64_t kLogPage = 2048;

// The estimate of what importing a record holds: its body and the blobs of
// the body that the pulling side lacks (shared blobs cost nothing), each
// blob's bytes as `blobBytes` gives them.
int64_t RecordBytes(KnowledgeBase& kb, const std::function<int64_t(const std::string&)>& blobBytes,
                    const KbRecordData& record) {
    auto body = record.fields.find("body");
    if (body == record.fields.end()) return 0;
    int64_t bytes = static_cast<int64_t>(body->second.size());
    if (!MayNameBlobs(body->second)) return bytes;
    KbdDocument document;
    std::string readError;
    if (KbdRead(body->second, document, readError)) {
        for (const std::string& blobId : KbdBlobIds(document)) {
            if (kb.hasBlob(blobId)) continue;
            bytes += std::max<int64_t>(0, blobBytes(blobId));
        }
    }
    return bytes;
}

// The blobs a pass lacks, fetched from a source on another computer as its
// records are taken into the pass (the source has mostly asked for them
// early and has them at hand): a fetch that waits for the peer waits while
// the pull holds no write transaction (the source's hook commits before it),
// and the pass's import then finds every blob here and never waits inside
// its transaction. The bytes wait on the disk, in a private folder (they are in
// the clear even for an encrypted knowledge base); what a pass did not take
// goes with the pass.
class FetchedBlobs {
public:
    ~FetchedBlobs() { clear(); }

    // The bytes of the blob, fetched unless the pass has them already; 0
    // when the fetch failed, which its import then meets (take).
    int64_t fetch(ReplicationSource& source, const std::string& blobId) {
        auto [it, added] = blobs_.try_emplace(blobId);
        Fetched& blob = it->second;
        if (added) {
            if (!folder_.newFile("tavri-blob", blob.path, blob.error) ||
                !source.exportBlob(blobId, blob.path, blob.error)) {
                blob.failed = true;
                failed_ = true;
                if (!blob.path.empty()) Utf8Remove(blob.path);
            } else {
                blob.bytes = Utf8FileSize(blob.path);
            }
        }
        return blob.bytes;
    }
    // A fetch of this pass failed: the pass ends with the record that needed
    // it, whose import fails as it would have failed fetching it itself.
    bool failed() const { return failed_; }

    // The import's fetch: the bytes fetched with the pass, moved to path. A
    // blob the pass did not fetch (one this side had when the pass was put
    // together) is asked of the source there and then.
    bool take(ReplicationSource& source, const std::string& blobId, const std::string& path, std::string& error) {
        auto it = blobs_.find(blobId);
        if (it == blobs_.end()) return source.exportBlob(blobId, path, error);
        Fetched blob = std::move(it->second);
        blobs_.erase(it);
        if (blob.failed) {
            error = blob.error;
            return false;
        }
        if (Utf8Rename(blob.path, path)) return true;
        Utf8Remove(blob.path);
        return source.exportBlob(blobId, path, error);
    }

    // After a pass: what it did not take is removed.
    void clear() {
        for (auto& [id, blob] : blobs_)
            if (!blob.failed) Utf8Remove(blob.path);
        blobs_.clear();
        failed_ = false;
    }

private:
    struct Fetched {
        std::string path;
        int64_t bytes = 0;
        bool failed = false;
        std::string error;
    };
    PrivateTempFolder folder_{"tavri-pull"};
    std::map<std::string, Fetched> blobs_;
    bool failed_ = false;
};

// The source's log after the starting point as a list of `size()` entries
// that is read a page at a time as the pull walks it. It holds one page:
// what the pull has walked past is let go, and where a pass ends before the
// end of what was walked, the next pass reads on again from the entry it
// ended after.
class LogWindow {
public:
    LogWindow(ReplicationSource& source, int64_t after, size_t total) : source_(source), after_(after), total_(total) {}

    size_t size() const { return total_; }

    // Entry i, or null: with the source's text in err when a page could not
    // be read, else because the log ended early (size() then shrinks to what
    // there was: a log changed under the pull).
    const KbLogEntry* at(size_t i, std::string& err) {
        while (i >= base_ + entries_.size()) {
            if (i >= total_) return nullptr;
            std::vector<KbLogEntry> page;
            if (!source_.logPage(after_, kLogPage, page, err)) return nullptr;
            // Only entries after the last one read move forward.
            while (!page.empty() && page.front().seq <= after_) page.erase(page.begin());
            if (page.empty()) {
                total_ = base_ + entries_.size();
                return nullptr;
            }
            after_ = page.back().seq;
            for (KbLogEntry& entry : page) entries_.push_back(std::move(entry));
        }
        return &entries_[i - base_];
    }

    // Entries before index i are not asked for again.
    void forgetBefore(size_t i) {
        while (base_ < i && !entries_.empty()) {
            entries_.pop_front();
            ++base_;
        }
    }

    // Entry i comes next, and it follows the entry with sequence number
    // `afterSeq`: read again from there.
    void restartAt(size_t i, int64_t afterSeq) {
        entries_.clear();
        base_ = i;
        after_ = afterSeq;
    }

private:
    ReplicationSource& source_;
    int64_t after_;  // sequence number of the last entry read
    size_t total_;
    size_t base_ = 0;  // index of entries_.front()
    std::deque<KbLogEntry> entries_;
};

bool PullOrThrow(KnowledgeBase& kb, ReplicationSource& source, const ReplicationOptions& options, KbImportStats& stats,
                 bool& full, std::string& err) {
    // However the pull ends, the source stops what it does on its own.
    struct Ended {
        ReplicationSource& source;
        ~Ended() { source.pullEnded(); }
    } ended{source};
    KbPartner partner;
    std::string replica = source.replicaUuid();
    if (!kb.partner(replica, partner)) {
        partner = KbPartner();
        partner.replicaUuid = replica;
    }
    partner.path = source.address();
    partner.name = source.name();

    // A cursor is trusted only when the source still holds the same record at
    // that number: a replaced or rebuilt partner file is read again in full.
    int64_t start = 0;
    if (partner.cursorSeq >= 1) {
        KbLogEntry atCursor;
        if (source.logEntryAt(partner.cursorSeq, atCursor) &&
            atCursor.kind + ":" + atCursor.recordUuid == partner.cursorRecord)
            start = partner.cursorSeq;
    }

    // The count gives the progress lines their total before the log is read.
    int64_t count = 0;
    std::string sourceError;
    if (!source.logCount(start, count, sourceError)) {
        err = sourceError;
        return false;
    }
    full = start == 0 && count > 0;
    if (count <= 0) return true;
    LogWindow entries(source, start, static_cast<size_t>(count));

    // A source here gives a blob at once, within the import; one on another
    // computer gives each with the pass that lacks it, before the import.
    std::optional<FetchedBlobs> fetched;
    struct EarlyBlobs {
        explicit EarlyBlobs(ReplicationSource& s) : source(s) {}
        ~EarlyBlobs() { source.fetchBlobsEarly({}); }
        ReplicationSource& source;
    };
    std::optional<EarlyBlobs> earlyBlobs;
    if (!source.local()) {
        fetched.emplace();
        // Asked for as soon as their records arrive, they are on their way
        // while the pass before is imported.
        source.fetchBlobsEarly([&kb](const std::string& blobId) { return !kb.hasBlob(blobId); });
        earlyBlobs.emplace(source);
    }
    auto blobBytes = [&source, &fetched](const std::string& blobId) {
        return fetched ? fetched->fetch(source, blobId) : source.blobSize(blobId);
    };
    auto fetchBlob = [&source, &fetched](const std::string& blobId, const std::string& path, std::string& fetchError) {
        return fetched ? fetched->take(source, blobId, path, fetchError) : source.exportBlob(blobId, path, fetchError);
    };

    // A source here answers at once: its passes share write transactions.
    // One on another computer shares them only until it would wait for the
    // peer: the run commits first, so that a peer that stalls never keeps
    // another writer of the file waiting (a pass's blobs came with the pass,
    // before its import). A new replica is the run's alone when nothing else
    // has it open (KbImportRun): no one waits on it, so its passes
    // stay in one transaction while the peer takes its time. What a failed
    // pull leaves is the same in every case: every pass imported before the
    // failure, with its cursor.
    std::optional<KbImportRun> run;
    bool importing = false;
    // A commit that failed took its passes back with their cursor: nothing
    // after them may be imported, or the cursor would pass over them.
    std::string commitFailure;
    auto commitBeforeWaiting = [&run, &importing, &commitFailure](std::string& commitError) {
        if (!run || importing) return true;
        if (CatchReason(commitError, [&] {
                run->letOthersIn();
                return true;
            }))
            return true;
        commitFailure = commitError;
        return false;
    };
    struct WaitHook {
        ReplicationSource& source;
        bool set = false;
        ~WaitHook() {
            if (set) source.setBeforeWaiting({});
        }
    } waitHook{source};  // cleared before the run ends
    if (source.local()) {
        run.emplace(kb);
    } else if (source.setBeforeWaiting(commitBeforeWaiting)) {
        waitHook.set = true;
        run.emplace(kb);
    }

    size_t pos = 0;
    KbLogEntry lastHandled;  // the entry at pos - 1, where the cursor goes
    for (;;) {
        if (options.cancelled && options.cancelled()) {
            err = "abgebrochen";
            return false;
        }
        std::vector<KbRecordData> accepted;
        int64_t bytes = 0;
        bool budgetReached = false;
        // What the scan found missing here is still missing when the pass is
        // imported in the same write transaction of the run.
        const uint64_t scannedIn = run ? run->transaction() : 0;
        while (pos < entries.size() && !budgetReached) {
            int64_t taken = static_cast<int64_t>(accepted.size());
            if (taken >= options.maxRecords || bytes >= options.maxBytes) break;
            size_t limit = static_cast<size_t>(std::min(kBatchRecords, options.maxRecords - taken));

            // The decision is made on the log entry alone: what is here or was
            // refused here is never asked for, and skipped for good. The scan
            // keeps only what a pass ending inside it needs: the wanted
            // entries and the entry before each.
            std::vector<size_t> wanted;
            std::vector<KbLogEntry> wantedEntries, beforeWanted;
            KbLogEntry previous = lastHandled;
            size_t scanEnd = pos;
            std::optional<ReadTransaction> reading(kb);
            while (scanEnd < entries.size() && wanted.size() < limit) {
                // Looked up as many at a time as the batch still wants: the
                // answers hold, as nothing is imported while a batch is
                // scanned, and those past the batch's end are let go.
                std::vector<KbLogEntry> chunk;
                sourceError.clear();
                while (chunk.size() < limit - wanted.size()) {
                    const KbLogEntry* entry = entries.at(scanEnd + chunk.size(), sourceError);
                    if (!entry) break;
                    chunk.push_back(*entry);
                }
                if (chunk.empty()) {
                    if (!sourceError.empty()) {
                        err = sourceError;
                        return false;
                    }
                    break;
                }
                const std::vector<bool> known = kb.knownRecords(chunk);
                for (size_t k = 0; k < chunk.size() && wanted.size() < limit; ++k) {
                    if (!known[k]) {
                        wanted.push_back(scanEnd);
                        wantedEntries.push_back(chunk[k]);
                        beforeWanted.push_back(previous);
                    }
                    previous = std::move(chunk[k]);
                    ++scanEnd;
                    entries.forgetBefore(scanEnd);
                }
            }
            reading.reset();

            std::vector<KbRecordData> records;
            if (!wanted.empty()) {
                std::string exportError;
                if (!source.exportRecords(wantedEntries, records, exportError)) {
                    err = exportError;
                    return false;
                }
                if (records.size() != wanted.size()) {
                    err = "Quelle lieferte " + std::to_string(records.size()) + " statt " +
                          std::to_string(wanted.size()) + " Einträge";
                    return false;
                }
            }

            // The budget is tested before each record, so the first record of
            // a pass is always taken however large; the rest of a batch that
            // would start past the budget is asked for again next pass.
            size_t next = 0;
            bool blobLost = false;
            for (; next < wanted.size(); ++next) {
                if (bytes >= options.maxBytes) {
                    budgetReached = true;
                    break;
                }
                bytes += RecordBytes(kb, blobBytes, records[next]);
                accepted.push_back(std::move(records[next]));
                if (fetched && fetched->failed()) {
                    blobLost = true;
                    break;
                }
            }
            if (blobLost) {
                // Its import fails on the blob it lacks: nothing after it
                // is asked for.
                budgetReached = true;
                pos = wanted[next] + 1;
                lastHandled = wantedEntries[next];
                entries.restartAt(pos, lastHandled.seq);
            } else if (budgetReached) {
                pos = wanted[next];
                lastHandled = beforeWanted[next];
                entries.restartAt(pos, lastHandled.seq);
            } else if (scanEnd > pos) {
                pos = scanEnd;
                lastHandled = previous;
            }
        }
        if (pos == 0) return true;  // the log ended before its first entry
        if (!commitFailure.empty()) {
            err = commitFailure;
            return false;
        }

        // Runs also when nothing was accepted, so that the cursor moves past
        // entries that were all skipped. Only the last pass reaches the disk
        // with its commit, and takes every pass before it along: a pass lost
        // to a crash is pulled again, as its cursor went with it.
        const bool last = pos >= entries.size();
        if (run && last)
            run->end();
        else if (run)
            run->beforeBatch();
        const bool unknown = scannedIn != 0 && run->transaction() == scannedIn;
        std::string importError;
        // Its savepoints must not be committed by the source's waits (its
        // blobs are at hand; only one this side had when the pass was put
        // together and no longer has is asked for within it).
        importing = true;
        const bool imported =
            kb.importRecords(partner, accepted, lastHandled, fetchBlob, stats, importError, last, unknown);
        importing = false;
        if (fetched) fetched->clear();
        if (!imported) {
            err = importError;
            return false;
        }
        if (run && !last) run->afterBatch();
        if (options.progress)
            options.progress(partner.name + ": " + std::to_string(pos) + " von " + std::to_string(entries.size()));
        if (pos >= entries.size()) return true;
    }
}

}  // namespace

bool Replicator::pull(KnowledgeBase& kb, ReplicationSource& source, const ReplicationOptions& options,
                      KbImportStats& stats, bool& full, std::string& err) {
    // hasRecord, isRejected and hasBlob throw on database failures; a pull
    // reports every failure as its text.
    return CatchReason(err, [&] { return PullOrThrow(kb, source, options, stats, full, err); });
}

// Every id KbdBlobIds gives is "sha256:" and 64 hex digits taken from a JSON
// string, and of the escapes of JSON only \u can stand for a letter, a digit
// or the colon: a body that has neither that text nor such an escape names
// none, and needs no reading (a line feed in a code block is no reason to
// read a body).
bool MayNameBlobs(const std::string& body) {
    return body.find("sha256:") != std::string::npos || body.find("\\u") != std::string::npos;
}
