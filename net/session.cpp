// One server session: TLS accept, the greeting with the admission decision,
// and the request loop (catalogue, open, data requests, pulling from the
// peer). Also the request handler both ends use to answer data requests.
#include "net/server.h"

#include "core/blocked_identities.h"
#include "core/files.h"
#include "core/kb_now.h"
#include "core/private_temp.h"
#include "net/channel.h"
#include "net/net_internal.h"
#include "net/net_source.h"
#include "replication/kb_directory.h"
#include "replication/replicator.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

constexpr size_t kChunk = 1048576;
// The rejection lines of a "pulled" answer stop here so that the header
// stays well inside the receiver's header limit.
constexpr size_t kRejectionBytes = kNetMaxHeader / 2;

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) fclose(f);
    }
};

bool SendOk(Channel& ch, nlohmann::json header, const std::string& payload, std::string& error) {
    header["op"] = "ok";
    return ch.send(header, payload, error);
}

bool SendTooLarge(Channel& ch, std::string& error) {
    return ch.send(
        {{"op", "error"}, {"message", "Antwort zu groß für eine Nachricht"}, {"code", std::string(kNetTooLarge)}},
        std::string(), error);
}

// The bytes of a blob that fits into one chunk, read at once in a snapshot
// of the file that ends before they are sent. False for a larger blob and
// for one that cannot be read so: those take the way through a copy, which
// also gives the failures their texts.
bool ReadOneChunkBlob(KnowledgeBase& kb, const std::string& id, std::string& bytes) {
    try {
        ReadTransaction reading(kb);
        const int64_t size = kb.blobSize(id);
        if (size < 0 || size > static_cast<int64_t>(kChunk)) return false;
        std::string ignored;
        return kb.readBlob(id, bytes, ignored) && static_cast<int64_t>(bytes.size()) == size;
    } catch (const std::exception&) {
        return false;
    }
}

bool ServeBlob(Channel& ch, KnowledgeBase& kb, const std::string& id, std::string& error) {
    // A blob of one chunk goes out as that chunk, as the copy below would
    // send it, without the copy: most blobs are pictures and attachments of
    // that size, and a peer's pull waits for each of them.
    std::string bytes;
    if (ReadOneChunkBlob(kb, id, bytes)) {
        const uint64_t size = bytes.size();
        if (size > 0 && !ch.send({{"op", "chunk"}}, bytes, error)) return false;
        std::string().swap(bytes);
        return SendOk(ch, {{"size", size}}, std::string(), error);
    }
    // The last answer goes out only after the file is gone, so no path
    // leaves it behind and a peer never sees it linger.
    std::string failure;
    uint64_t total = 0;
    {
        // A blob on its way to a peer waits in a private folder, as a copy
        // for the owner alone; read once and removed, it need not reach the
        // disk.
        PrivateTempFolder folder("tavri-net");
        std::string path, reason;
        if (!folder.newFile("tavri-net", path, reason)) {
            failure = "BLOB nicht lesbar";
        } else if (!kb.exportBlob(id, path, reason, true)) {
            failure = reason;
        } else {
            FileCloser in{Utf8Fopen(path, "rb")};
            if (!in.f) {
                failure = "BLOB nicht lesbar";
            } else {
                std::string piece(kChunk, '\0');
                for (;;) {
                    size_t n = fread(piece.data(), 1, kChunk, in.f);
                    if (n == 0) break;
                    if (!ch.send({{"op", "chunk"}}, piece.substr(0, n), error)) return false;
                    total += n;
                    if (n < kChunk) break;
                }
                if (ferror(in.f)) failure = "BLOB nicht lesbar";
            }
        }
    }
    if (!failure.empty()) return ch.sendError(failure, error);
    return SendOk(ch, {{"size", total}}, std::string(), error);
}

}  // namespace

bool ServeRequest(Channel& channel, KnowledgeBase* kb, const nlohmann::json& header, const std::string& payload,
                  std::string& error) {
    return ServeRequest(channel, kb, header, payload, error, kNetMaxPayload);
}

bool ServeRequest(Channel& channel, KnowledgeBase* kb, const nlohmann::json& header, const std::string& payload,
                  std::string& error, uint64_t maxPayload) {
    const std::string op = NetJsonText(header, "op");
    if (!kb) return channel.sendError("keine Datenbank geöffnet", error);
    try {
        if (op == "log_at") {
            KbLogEntry e;
            bool found = kb->logEntryAt(NetJsonInt(header, "seq", 0), e);
            if (!found) e = KbLogEntry();
            return SendOk(channel, {{"found", found}, {"seq", e.seq}, {"kind", e.kind}, {"uuid", e.recordUuid}},
                          std::string(), error);
        }
        if (op == "log_since") {
            // "limit" asks for a page of the first entries only, "count"
            // also for the number of all entries after "after": a peer reads
            // a long log page by page. A log that cannot be read is an error,
            // never "nothing new".
            const int64_t after = NetJsonInt(header, "after", 0);
            const int64_t limit = NetJsonInt(header, "limit", 0);
            std::vector<KbLogEntry> entries;
            std::string reason;
            nlohmann::json answer = nlohmann::json::object();
            if (!(limit > 0 ? kb->logEntries(after, limit, entries, reason) : kb->logEntries(after, entries, reason)))
                return channel.sendError(reason, error);
            if (NetJsonBool(header, "count", false)) {
                int64_t count = 0;
                if (!kb->logCount(after, count, reason)) return channel.sendError(reason, error);
                answer["count"] = count;
            }
            std::string out = NetEncodeLogEntries(entries);
            if (out.size() > maxPayload) return SendTooLarge(channel, error);
            return SendOk(channel, answer, out, error);
        }
        if (op == "records") {
            std::vector<KbLogEntry> entries;
            if (!NetDecodeLogEntries(payload, entries)) return channel.sendError("ungültige Liste der Einträge", error);
            // The answer is built as the records come and refused as soon as
            // it would not fit, so no answer is ever held bigger than that.
            std::string out;
            NetPutU32(out, static_cast<uint32_t>(entries.size()));
            ReadTransaction reading(*kb);
            for (const auto& e : entries) {
                KbRecordData rec;
                std::string reason;
                if (!kb->exportRecord(e.kind, e.recordUuid, rec, reason)) return channel.sendError(reason, error);
                if (out.size() + NetEncodedRecordSize(rec) > maxPayload) {
                    std::string().swap(out);
                    return SendTooLarge(channel, error);
                }
                NetAppendRecord(out, rec);
            }
            return SendOk(channel, nlohmann::json::object(), out, error);
        }
        if (op == "blob_size")
            return SendOk(channel, {{"size", kb->blobSize(NetJsonText(header, "id"))}}, std::string(), error);
        if (op == "blob") return ServeBlob(channel, *kb, NetJsonText(header, "id"), error);
        return channel.sendError("unbekannte Anfrage: " + op, error);
    } catch (const std::exception& e) {
        return channel.sendError(e.what(), error);
    }
}

void RecordNetResult(KnowledgeBase& kb, const std::string& replica, const std::string& address, const std::string& name,
                     const ReplicationReport& report) {
    KbPartner p;
    if (!kb.partner(replica, p)) {
        p = KbPartner();
        p.replicaUuid = replica;
    }
    p.path = address;
    p.name = name;
    p.lastRun = KbNow();
    if (report.ok) {
        p.lastResult = report.summary();
        p.lastError.clear();
    } else {
        p.lastResult.clear();
        p.lastError = report.error;
    }
    std::string ignored;
    kb.savePartner(p, ignored);
}

namespace {

// Clears the published connection on every way out of a session, before the
// connection itself goes.
class CurrentGuard {
public:
    CurrentGuard(CoreMutex& m, NetConnection*& current) : m_(m), current_(current) {}
    ~CurrentGuard() {
        CoreLock lock(m_);
        current_ = nullptr;
    }

private:
    CoreMutex& m_;
    NetConnection*& current_;
};

bool Writable(const KnowledgeBase& kb) { return !kb.identity.identity.empty() && !kb.identity.private_key.empty(); }

}  // namespace

void NetServer::serve(NetGreeting& greeting) {
    // The TLS handshake and the hello came first, on a handshake thread
    // (NetServer::startHandshake); the session slot is this peer's from here.
    std::unique_ptr<NetConnection> conn = std::move(greeting.connection);
    const std::string& peerAddress = greeting.peerAddress;
    const nlohmann::json& hello = greeting.hello;
    std::string error;
    std::unique_ptr<KnowledgeBase> kb;
    std::string kbPath;
    {
        CoreLock lock(currentMutex_);
        current_ = conn.get();
        if (stopping_) conn->interrupt();
    }
    // Declared after kb: on leaving, current_ is cleared first, then the
    // knowledge base is closed, then the connection goes.
    CurrentGuard guard(currentMutex_, current_);

    NetPeer peer;
    peer.identity = conn->peerIdentity;
    peer.publicKey = conn->peerPublicKey;
    peer.fingerprint = Identity::fingerprint(peer.publicKey);
    peer.address = peerAddress;
    std::string folder = options_.folder ? options_.folder() : std::string();

    Channel ch(conn.get());
    std::string payload;
    peer.name = NetJsonPeerText(hello, "name");
    const std::string description = peer.name + " (" + peer.fingerprint + ") von " + peerAddress;

    int64_t protocol = NetJsonInt(hello, "protocol", 0);
    if (protocol != 1) {
        ch.sendError("Protokoll " + std::to_string(protocol) + " statt " + "1" +
                         ": bitte Tavri auf beiden Rechnern auf denselben Stand bringen",
                     error);
        logLine("Anderes Protokoll: " + description);
        return;
    }
    if (NetJsonText(hello, "instance") == instance_) {
        ch.sendError("eigene Instanz", error);
        return;
    }
    enum { Admitted, Denied, NotGranted } admission;
    if (KbIsBlockedIdentity(peer.identity))
        admission = Denied;
    else if (peer.identity == identity_.identity)
        admission = Admitted;
    else if (options_.isGranted && options_.isGranted(peer))
        admission = Admitted;
    else if (options_.isBlocked && options_.isBlocked(peer))
        admission = Denied;
    else
        admission = NotGranted;
    if (admission != Admitted) {
        nlohmann::json refusal = {{"op", "error"}};
        if (admission == Denied) {
            refusal["message"] =
                "Abgelehnt: ID " + peer.name + " (" + peer.fingerprint + ") darf hier nicht replizieren";
            refusal["code"] = "denied";
        } else {
            refusal["message"] = "Nicht freigegeben: ID " + peer.name + " (" + peer.fingerprint +
                                 "); beim anbietenden Rechner freigeben";
            refusal["code"] = "not_granted";
        }
        ch.send(refusal, std::string(), error);
        logLine("Nicht freigegeben: " + description);
        return;
    }
    if (!ch.send({{"op", "hello"},
                  {"protocol", 1},
                  {"name", identity_.name},
                  {"program", options_.software},
                  {"instance", instance_}},
                 std::string(), error))
        return;
    logLine("Verbunden: " + description);
    KbDirectoryList listing = KbListDirectory(folder);

    bool receiveFailed = false;
    while (!stopping_) {
        nlohmann::json h;
        error.clear();
        if (!ch.recv(h, payload, error)) {
            receiveFailed = true;
            break;
        }
        const std::string op = NetJsonText(h, "op");
        if (op == "bye") break;
        if (op == "catalog") {
            listing = KbListDirectory(folder);
            nlohmann::json kbs = nlohmann::json::array();
            for (const auto& p : listing.offered)
                kbs.push_back({{"database", p.databaseUuid}, {"replica", p.replicaUuid}, {"name", p.name}});
            if (!SendOk(ch, {{"kbs", kbs}}, std::string(), error)) return;
            continue;
        }
        if (op == "open") {
            kb.reset();
            kbPath.clear();
            const std::string database = NetJsonText(h, "database");
            const KnowledgeBase::Probe* match = nullptr;
            for (const auto& p : listing.offered)
                if (!database.empty() && p.databaseUuid == database) {
                    match = &p;
                    break;
                }
            if (!match) {
                if (!ch.sendError("Datenbank wird hier nicht angeboten", error)) return;
                continue;
            }
            std::string reason;
            std::unique_ptr<KnowledgeBase> opened = KnowledgeBase::open(match->path, identity_, reason);
            if (opened && (!Writable(*opened) || !opened->announceIdentity(reason))) opened.reset();
            if (!opened) {
                if (!ch.sendError(reason.empty() ? "nur lesbar" : reason, error)) return;
                continue;
            }
            kb = std::move(opened);
            kbPath = match->path;
            if (!SendOk(ch, {{"replica", kb->replicaUuid}, {"name", kb->name}}, std::string(), error)) return;
            continue;
        }
        if (op == "pull_me") {
            if (!kb) {
                if (!ch.sendError("keine Datenbank geöffnet", error)) return;
                continue;
            }
            bool end = false;
            pullForPeer(ch, *kb, kbPath, h, peer, description, end);
            if (end) return;
            continue;
        }
        if (!ServeRequest(ch, kb.get(), h, payload, error)) return;
    }
    if (receiveFailed && !stopping_ && !error.empty()) logLine(error);
}

void NetServer::pullForPeer(Channel& ch, KnowledgeBase& kb, const std::string& kbPath, const nlohmann::json& header,
                            const NetPeer& peer, const std::string& description, bool& endSession) {
    const std::string replica = NetJsonText(header, "replica");
    const std::string address = "tavri://" + peer.address;
    const std::string sourceName = NetJsonText(header, "name") + " (" + peer.name + ")";
    NetSource source(&ch, kb.databaseUuid, replica, address, sourceName);
    KbImportStats stats;
    bool full = false;
    bool ok = false;
    std::string pullError;
    if (replica.empty()) {
        // No partner row can be keyed without it.
        pullError = "keine Replik-Id";
    } else if (replica == kb.replicaUuid) {
        pullError = "gleiche Replik-Id";
    } else {
        ok = Replicator::pull(kb, source, ReplicationOptions{}, stats, full, pullError);
        if (ch.broken) {
            // A stop cuts the connection on purpose: nothing to report then.
            if (!stopping_) logLine(pullError);
            endSession = true;
            return;
        }
    }
    if (ok) pullError.clear();
    nlohmann::json rejections = nlohmann::json::array();
    size_t bytes = 0;
    for (size_t i = 0; i < stats.rejections.size(); ++i) {
        bytes += stats.rejections[i].size() + 4;
        if (bytes > kRejectionBytes) {
            rejections.push_back("und " + std::to_string(stats.rejections.size() - i) + " weitere Ablehnungen");
            break;
        }
        rejections.push_back(stats.rejections[i]);
    }
    std::string error;
    if (!ch.send({{"op", "pulled"},
                  {"ok", ok},
                  {"error", pullError},
                  {"received", stats.received},
                  {"rejected", stats.rejected},
                  {"discarded", stats.discarded},
                  {"rejections", rejections},
                  {"full", full}},
                 std::string(), error)) {
        endSession = true;
        return;
    }
    ReplicationReport report;
    report.name = sourceName;
    report.ok = ok;
    report.error = pullError;
    report.received = stats.received;
    report.rejected = stats.rejected;
    report.discarded = stats.discarded;
    report.rejections = stats.rejections;
    report.conflicts = kb.conflictCount();
    report.full = full;
    if (!replica.empty()) RecordNetResult(kb, replica, address, sourceName, report);
    logLine(kb.name + " mit " + description + ": " + report.summary());
    if (stats.received > 0 && options_.replicated) options_.replicated(kbPath);
}
