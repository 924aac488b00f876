// The pulling side of the session protocol: requests for log entries,
// records and blobs, and the answers it accepts.
#include "net/net_source.h"

#include "core/files.h"
#include "kbd/kbd.h"
#include "net/channel.h"
#include "net/net_internal.h"

#include <openssl/ssl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// First page size once a whole log did not fit into one answer; halved
// while pages still do not fit.
constexpr int64_t kFirstLogPage = 1 << 20;
// Pages in which the log of a peer that does not count is counted here.
constexpr int64_t kCountPage = 2048;

bool TooLarge(const Channel& channel, const nlohmann::json& reply) {
    return !channel.broken && NetJsonText(reply, "op") == "error" && NetJsonText(reply, "code") == kNetTooLarge;
}

bool SameEntry(const KbLogEntry& a, const KbLogEntry& b) {
    return a.seq == b.seq && a.kind == b.kind && a.recordUuid == b.recordUuid;
}

bool SameEntries(const std::vector<KbLogEntry>& a, const std::vector<KbLogEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameEntry(a[i], b[i])) return false;
    return true;
}

}  // namespace

NetSource::~NetSource() { pullEnded(); }

bool NetSource::logEntryAt(int64_t seq, KbLogEntry& entry) {
    nlohmann::json reply;
    std::string payload, error;
    if (!receiveEarly(error)) return false;
    if (!channel_->request({{"op", "log_at"}, {"seq", seq}}, std::string(), reply, payload, error)) return false;
    if (!NetJsonBool(reply, "found", false)) return false;
    entry.seq = NetJsonInt(reply, "seq", 0);
    entry.kind = NetJsonText(reply, "kind");
    entry.recordUuid = NetJsonText(reply, "uuid");
    return true;
}

bool NetSource::logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& error) {
    entries.clear();
    if (!receiveEarly(error)) return false;
    int64_t limit = 0;  // 0: everything in one answer
    int64_t cursor = after;
    for (;;) {
        nlohmann::json request = {{"op", "log_since"}, {"after", cursor}};
        if (limit > 0) request["limit"] = limit;
        nlohmann::json reply;
        std::string payload;
        if (!channel_->request(request, std::string(), reply, payload, error)) {
            if (!TooLarge(*channel_, reply) || limit == 1) return false;
            limit = limit == 0 ? kFirstLogPage : limit / 2;
            continue;
        }
        std::vector<KbLogEntry> page;
        if (!NetDecodeLogEntries(payload, page)) {
            error = "ungültiges Protokoll von " + address_;
            return false;
        }
        if (limit == 0) {
            entries = std::move(page);
            return true;
        }
        // Every page must move forward, or paging would never end.
        if (!page.empty() && page.front().seq <= cursor) {
            error = "ungültiges Protokoll von " + address_;
            return false;
        }
        entries.insert(entries.end(), page.begin(), page.end());
        // A short page is the last; a longer one came from a peer that
        // ignores the limit and so sent everything.
        if (static_cast<int64_t>(page.size()) != limit) return true;
        cursor = page.back().seq;
    }
}

bool NetSource::logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& error) {
    entries.clear();
    if (!receiveEarly(error)) return false;
    for (;;) {
        nlohmann::json reply;
        std::string payload;
        if (!channel_->request({{"op", "log_since"}, {"after", after}, {"limit", limit}}, std::string(), reply, payload,
                               error)) {
            if (!TooLarge(*channel_, reply) || limit <= 1) return false;
            limit /= 2;
            continue;
        }
        if (!NetDecodeLogEntries(payload, entries) || (!entries.empty() && entries.front().seq <= after)) {
            entries.clear();
            error = "ungültiges Protokoll von " + address_;
            return false;
        }
        // A page that follows the last one continues the log the pull
        // walks; it keeps the page before as well, where its requests may
        // still be.
        if (known_.empty() || known_.back().seq != after) known_.clear();
        known_.insert(known_.end(), entries.begin(), entries.end());
        while (known_.size() > entries.size() + static_cast<size_t>(limit)) known_.pop_front();
        return true;
    }
}

bool NetSource::logCount(int64_t after, int64_t& count, std::string& error) {
    nlohmann::json reply;
    std::string payload;
    if (!receiveEarly(error)) return false;
    if (!channel_->request({{"op", "log_since"}, {"after", after}, {"limit", 1}, {"count", true}}, std::string(), reply,
                           payload, error))
        return false;
    auto given = reply.find("count");
    if (given != reply.end() && given->is_number_integer() && given->get<int64_t>() >= 0) {
        count = given->get<int64_t>();
        return true;
    }
    // A peer that does not count: its log is counted here, page by page.
    int64_t total = 0;
    int64_t cursor = after;
    std::vector<KbLogEntry> page;
    for (;;) {
        if (!logPage(cursor, kCountPage, page, error)) return false;
        if (page.empty()) break;
        total += static_cast<int64_t>(page.size());
        cursor = page.back().seq;
    }
    count = total;
    return true;
}

bool NetSource::exportRange(const std::vector<KbLogEntry>& entries, size_t begin, size_t end,
                            std::vector<KbRecordData>& records, std::string& error) {
    std::vector<KbLogEntry> part(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                                 entries.begin() + static_cast<std::ptrdiff_t>(end));
    nlohmann::json reply;
    std::string payload;
    if (!channel_->request({{"op", "records"}}, NetEncodeLogEntries(part), reply, payload, error)) {
        if (!TooLarge(*channel_, reply) || end - begin < 2) return false;
        split_ = true;
        size_t mid = begin + (end - begin) / 2;
        return exportRange(entries, begin, mid, records, error) && exportRange(entries, mid, end, records, error);
    }
    std::vector<KbRecordData> got;
    if (!NetDecodeRecords(payload, got)) {
        error = "ungültige Einträge von " + address_;
        return false;
    }
    for (auto& r : got) records.push_back(std::move(r));
    lastAnswerBytes_ = std::max(lastAnswerBytes_, payload.size());
    return true;
}

bool NetSource::exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                              std::string& error) {
    records.clear();
    // The blobs asked for before these records come first.
    while (!early_.empty() && !early_.front().blobId.empty()) {
        if (!early_.front().received && !receive(early_.front(), error)) {
            forgetUnreceived();
            return false;
        }
        early_.pop_front();
    }
    if (!early_.empty() && SameEntries(early_.front().entries, entries)) {
        Early early = std::move(early_.front());
        early_.pop_front();
        if (!early.received && !receive(early, error)) {
            forgetUnreceived();
            early_.clear();
            return false;
        }
        // An early request that was refused is asked again the usual way,
        // which meets the refusal and acts on it.
        if (early.answered) {
            if (early.invalid) {
                error = "ungültige Einträge von " + address_;
                return false;
            }
            records = std::move(early.records);
            earlyLimit_ = std::min(kEarlyRequests, earlyLimit_ + 1);
            lastAnswerBytes_ = early.answerBytes;
            askEarly(entries);
            receiveAtHand();
            return true;
        }
    } else if (!early_.empty()) {
        // The pull asks for other records: those asked for early are not
        // wanted, and their answers come first.
        if (!dropEarly(error)) return false;
        earlyLimit_ = 1;
    }
    if (!receiveEarly(error)) return false;
    lastAnswerBytes_ = 0;
    split_ = false;
    if (!exportRange(entries, 0, entries.size(), records, error)) return false;
    // Records too large to come in one answer are not asked for early: each
    // early request would be refused as well.
    if (!split_) askEarly(entries);
    return true;
}

void NetSource::askEarly(const std::vector<KbLogEntry>& entries) {
    if (entries.empty()) return;
    while (!known_.empty() && known_.front().seq < entries.front().seq) known_.pop_front();
    // Only where the pull takes the log as it comes (a replica that has none
    // of it) are the entries after these the ones it asks for next.
    if (known_.size() < entries.size()) return;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!SameEntry(known_[i], entries[i])) return;
    const size_t group = entries.size();
    size_t next = group;
    size_t asked = 0;  // requests for records among the early ones
    for (const Early& early : early_) {
        next += early.entries.size();
        if (early.blobId.empty()) ++asked;
    }
    while (asked < earlyLimit_ && next + group <= known_.size() && (asked + 1) * lastAnswerBytes_ <= kEarlyBytes) {
        Early early;
        early.entries.assign(known_.begin() + static_cast<std::ptrdiff_t>(next),
                             known_.begin() + static_cast<std::ptrdiff_t>(next + group));
        std::string error;
        // A failed send has marked the channel broken: the next operation
        // fails with it.
        if (!channel_->send({{"op", "records"}}, NetEncodeLogEntries(early.entries), error)) return;
        early_.push_back(std::move(early));
        next += group;
        ++asked;
    }
}

bool NetSource::receive(Early& early, std::string& error) {
    if (!early.blobId.empty()) return receiveBlob(early, error);
    nlohmann::json reply;
    std::string payload;
    if (!channel_->recv(reply, payload, error)) return false;
    early.received = true;
    early.answered = NetJsonText(reply, "op") != "error";
    early.answerBytes = payload.size();
    if (early.answered) {
        early.invalid = !NetDecodeRecords(payload, early.records);
        if (early.invalid)
            early.records.clear();
        else
            askBlobs(early.records);
    }
    return true;
}

bool NetSource::receiveEarly(std::string& error) { return receiveFirst(SIZE_MAX, error); }

bool NetSource::receiveFirst(size_t count, std::string& error) {
    // By index: an answer received may add requests for its blobs.
    for (size_t i = 0; i < count && i < early_.size(); ++i) {
        if (early_[i].received) continue;
        if (!receive(early_[i], error)) {
            // The channel is broken: nothing more comes.
            forgetUnreceived();
            early_.clear();
            return false;
        }
    }
    return true;
}

void NetSource::receiveAtHand() {
    NetConnection* connection = channel_->connection;
    if (!connection || !connection->ssl) return;
    for (size_t i = 0; i < early_.size(); ++i) {
        if (early_[i].received) continue;
        // Only an answer that has come whole, as far as can be told (bytes
        // as many as the last answer had): reading one whose end is still
        // on its way would wait for the peer.
        int waiting = 0;
        if (ioctl(static_cast<int>(connection->fd), FIONREAD, &waiting) != 0) waiting = 0;
        const size_t atHand =
            static_cast<size_t>(SSL_pending(connection->ssl)) + static_cast<size_t>(std::max(waiting, 0));
        if (atHand == 0 || atHand < lastAnswerBytes_) return;
        std::string error;
        if (!receive(early_[i], error)) {
            // What has come stays usable; the next request meets the
            // failure.
            forgetUnreceived();
            return;
        }
    }
}

void NetSource::forgetUnreceived() {
    std::deque<Early> kept;
    for (Early& early : early_) {
        if (early.received)
            kept.push_back(std::move(early));
        else if (!early.blobId.empty())
            blobsAsked_.erase(early.blobId);
    }
    early_ = std::move(kept);
}

bool NetSource::dropEarly(std::string& error) {
    const bool ok = receiveEarly(error);
    early_.clear();
    return ok;
}

void NetSource::askBlobs(const std::vector<KbRecordData>& records) {
    if (!wantedBlobs_) return;
    for (const KbRecordData& record : records) {
        auto body = record.fields.find("body");
        if (body == record.fields.end() || !MayNameBlobs(body->second)) continue;
        KbdDocument document;
        std::string readError;
        if (!KbdRead(body->second, document, readError)) continue;
        for (const std::string& blobId : KbdBlobIds(document)) {
            if (blobsAsked_.count(blobId)) continue;
            if (blobsAsked_.size() >= kEarlyBlobs || fetchedBytes_ >= kEarlyBlobBytes) return;
            if (!wantedBlobs_(blobId)) continue;
            std::string error;
            // A failed send has marked the channel broken: the next
            // operation fails with it.
            if (!channel_->send({{"op", "blob"}, {"id", blobId}}, std::string(), error)) return;
            Early early;
            early.blobId = blobId;
            early_.push_back(std::move(early));
            blobsAsked_.insert(blobId);
        }
    }
}

bool NetSource::receiveBlob(Early& early, std::string& error) {
    early.received = true;
    Fetched fetched;
    std::string reason;
    FILE* f = folder_.newFile("tavri-blob", fetched.path, reason) ? Utf8Fopen(fetched.path, "wb") : nullptr;
    const int64_t room = kEarlyBlobBytes - fetchedBytes_;
    int64_t total = 0;
    std::string peerError;
    bool writeFailed = f == nullptr;
    const bool alive = readBlob(early.blobId, f, room, total, peerError, writeFailed, error);
    if (f && fclose(f) != 0) writeFailed = true;
    if (alive && peerError.empty() && !writeFailed && total <= room) {
        fetched.bytes = total;
        fetchedBytes_ += total;
    } else {
        // Not kept: a refusal is the pull's answer; anything else, the pull
        // asks for the blob again when it needs it.
        if (!fetched.path.empty()) Utf8Remove(fetched.path);
        fetched.path.clear();
        fetched.error = peerError;
    }
    if (!alive) {
        blobsAsked_.erase(early.blobId);
        return false;
    }
    fetched_[early.blobId] = std::move(fetched);
    return true;
}

bool NetSource::readBlob(const std::string& blobId, FILE* f, int64_t writeLimit, int64_t& total, std::string& peerError,
                         bool& writeFailed, std::string& error) {
    total = 0;
    for (;;) {
        nlohmann::json header;
        std::string payload;
        if (!channel_->recv(header, payload, error)) return false;
        const std::string op = NetJsonText(header, "op");
        if (op == "chunk") {
            total += static_cast<int64_t>(payload.size());
            if (total > kNetMaxBlob) {
                // Reading on would let the peer keep us busy for ever: give
                // the conversation up instead.
                error = "BLOB größer als 512 MiB: " + blobId;
                channel_->broken = true;
                return false;
            }
            if (total > writeLimit) f = nullptr;
            if (f && !writeFailed && !payload.empty() && fwrite(payload.data(), 1, payload.size(), f) != payload.size())
                writeFailed = true;
            continue;
        }
        if (op == "error") peerError = NetJsonText(header, "message", "BLOB nicht erhalten");
        return true;
    }
}

void NetSource::pullEnded() {
    std::string ignored;
    dropEarly(ignored);
    known_.clear();
    earlyLimit_ = 1;
    lastAnswerBytes_ = 0;
    for (auto& [id, fetched] : fetched_)
        if (!fetched.path.empty()) Utf8Remove(fetched.path);
    fetched_.clear();
    blobsAsked_.clear();
    fetchedBytes_ = 0;
}

void NetSource::fetchBlobsEarly(std::function<bool(const std::string& blobId)> wanted) {
    wantedBlobs_ = std::move(wanted);
}

bool NetSource::setBeforeWaiting(std::function<bool(std::string& err)> hook) {
    if (!channel_->connection) return false;
    channel_->connection->setBeforeWaiting(std::move(hook));
    return true;
}

int64_t NetSource::blobSize(const std::string& blobId) {
    nlohmann::json reply;
    std::string payload, error;
    if (!receiveEarly(error)) return -1;
    if (!channel_->request({{"op", "blob_size"}, {"id", blobId}}, std::string(), reply, payload, error)) return -1;
    return NetJsonInt(reply, "size", -1);
}

bool NetSource::exportBlob(const std::string& blobId, const std::string& path, std::string& error) {
    auto it = fetched_.find(blobId);
    if (it == fetched_.end() && blobsAsked_.count(blobId)) {
        // On its way: the answers before it are taken in first.
        size_t upTo = 0;
        while (upTo < early_.size() && early_[upTo].blobId != blobId) ++upTo;
        if (!receiveFirst(upTo + 1, error)) return false;
        it = fetched_.find(blobId);
    }
    if (it != fetched_.end()) {
        Fetched fetched = std::move(it->second);
        fetched_.erase(it);
        blobsAsked_.erase(blobId);
        fetchedBytes_ -= fetched.bytes;
        if (!fetched.path.empty()) {
            if (Utf8Rename(fetched.path, path)) return true;
            Utf8Remove(fetched.path);
        } else if (!fetched.error.empty()) {
            error = fetched.error;
            return false;
        }
        // Not kept: asked for again.
    }
    // Asked behind the early requests: the peer reads the blob while the
    // answers before it are taken in here (requests for blobs that those
    // answers name go after it, and so do their answers).
    const size_t before = early_.size();
    if (!channel_->send({{"op", "blob"}, {"id", blobId}}, std::string(), error)) return false;
    if (!receiveFirst(before, error)) return false;
    FILE* f = Utf8Fopen(path, "wb");
    int64_t total = 0;
    std::string peerError;
    bool writeFailed = f == nullptr;
    const bool alive = readBlob(blobId, f, kNetMaxBlob, total, peerError, writeFailed, error);
    if (f && fclose(f) != 0) writeFailed = true;
    if (!alive) {
        Utf8Remove(path);
        return false;
    }
    if (!peerError.empty() || writeFailed) {
        Utf8Remove(path);
        error = peerError.empty() ? "BLOB nicht gespeichert: " + path : peerError;
        return false;
    }
    return true;
}
