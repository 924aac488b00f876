// Host replication: the session with a computer that offers its folder, the
// wait for its grant, the listing of its catalogue and the replication of
// every knowledge base both sides offer.
#include "net/host_client.h"

#include "core/blocked_identities.h"
#include "net/channel.h"
#include "net/net_internal.h"
#include "net/net_source.h"
#include "replication/kb_directory.h"
#include "store/knowledge_base.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Opens a TLS session with a host and either lists its catalogue or replicates the knowledge bases
// both sides offer. Both entry points go through OpenNetSessionWithGrant, which repeats
// OpenNetSession while the host withholds its grant and leaves the open channel in the caller's
// NetLink. For each common base, replicateHost first pulls from the host, then sends "pull_me" and
// answers the host's requests until it reports "pulled". All of this shares one channel, so these
// steps must stay strictly in order.
std::string JoinPorts(const std::vector<int>& ports) {
    std::string out;
    for (size_t i = 0; i < ports.size(); ++i) out += (i ? ", " : "") + std::to_string(ports[i]);
    return out;
}

// The channel holds a bare pointer to the connection and therefore goes first. The TLS context
// stays, because the next port attempt connects with it again.
void CloseTalk(NetLink& link) {
    link.channel.reset();
    link.connection.reset();
}

std::string DisplayName(const KnowledgeBase::Probe& probe) {
    return probe.name.empty() ? KbPathStem(probe.path) : probe.name;
}

// Connects, greets, checks the host's identity and reads its catalogue. The
// connection stays open in the link on success.
bool OpenNetSession(const Identity& identity, const std::string& hostText, const NetClientOptions& options,
                    NetLink& link, NetPeer& peer, std::string& session, std::vector<NetRemoteKb>& kbs,
                    std::string& error, std::string& code) {
    code.clear();
    std::string host;
    int port = 0;
    if (!NetSplitHostPort(hostText, host, port)) {
        error = "Ungültige Adresse: " + hostText;
        return false;
    }
    if (identity.private_key.empty()) {
        error = "Nur lesbar: ohne entsperrte ID keine Replikation";
        return false;
    }
    link.tls = TlsContext::create(identity, false, error);
    if (!link.tls) return false;
    // Port 0 means the host text named none, so all the configured ports are tried in order, and
    // none of them counts as searched.
    std::vector<int> ports = port ? std::vector<int>{port} : options.ports;
    // Ports from here on are searched for the expected identity alone: the
    // host named one of the usual ports, and where nothing or this
    // program's own server answers there, the host's server may have taken
    // another of them (each takes the first that is free).
    const size_t searchFrom = ports.size();
    // With the configured ports 7777, 7778 and 7779 and a host text naming 7778, the list becomes
    // 7778, 7777, 7779 and searchFrom is 1.
    if (port && !options.expectedIdentity.empty() &&
        std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end())
        for (int other : options.ports)
            if (other != port) ports.push_back(other);
    std::string lastError;
    nlohmann::json answer;
    int connectedPort = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        const int p = ports[i];
        const bool searching = i >= searchFrom;
        std::string err;
        CloseTalk(link);
        link.connection = NetConnection::connect(*link.tls, host, p, options.timeoutMs, err, options.cancel);
        if (!link.connection) {
            // Failures on searched ports are dropped, so that the final message gives the reason
            // from a port that was really asked for.
            if (!searching) lastError = err;
            continue;
        }
        // On a searched port the identity is compared before the hello, so a stranger's server is
        // passed over without a greeting. On a named port the comparison comes after it and a
        // mismatch is an error.
        if (searching && link.connection->peerIdentity != options.expectedIdentity) {
            CloseTalk(link);
            continue;
        }
        link.channel = std::make_unique<Channel>(link.connection.get());
        std::string payload;
        answer = nlohmann::json();
        if (!link.channel->send({{"op", "hello"},
                                 {"protocol", 1},
                                 {"name", identity.name},
                                 {"program", options.software},
                                 {"instance", options.instance}},
                                std::string(), err) ||
            !link.channel->recv(answer, payload, err)) {
            if (!searching) lastError = err;
            CloseTalk(link);
            continue;
        }
        const std::string op = NetJsonText(answer, "op");
        // This program's own server shows itself either by its instance in the hello or by
        // refusing with this exact message. Both lead on to the next port; only the hello case is
        // still owed a "bye".
        if (!options.instance.empty() && ((op == "hello" && NetJsonText(answer, "instance") == options.instance) ||
                                          (op == "error" && NetJsonText(answer, "message") == "eigene Instanz"))) {
            if (op == "hello") link.channel->send({{"op", "bye"}}, std::string(), err);
            if (!searching) lastError = "nur die eigene Instanz";
            CloseTalk(link);
            continue;
        }
        // Any other refusal ends the attempt without trying further ports. The code goes back to
        // OpenNetSessionWithGrant, which decides by it whether to wait.
        if (op == "error") {
            code = NetJsonText(answer, "code");
            error = NetJsonText(answer, "message", "abgelehnt");
            return false;
        }
        if (op == "hello") {
            connectedPort = p;
            break;
        }
        CloseTalk(link);
    }
    if (!connectedPort) {
        error = "Keine Tavri-Gegenstelle auf " + host + " (Port " + JoinPorts(ports) + ")";
        if (!lastError.empty()) error += ": " + lastError;
        return false;
    }
    // Filled before the checks below, because replicateHost compares this identity after a failure
    // to tell whether a different host answered. Identity and key come from the TLS connection,
    // while the name is only what the peer says in its hello.
    peer.identity = link.connection->peerIdentity;
    peer.publicKey = link.connection->peerPublicKey;
    peer.name = NetJsonPeerText(answer, "name");
    peer.fingerprint = Identity::fingerprint(peer.publicKey);
    peer.address = host;
    session = "tavri://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
              std::to_string(connectedPort);
    std::string ignored;
    if (NetJsonInt(answer, "protocol", 0) != 1) {
        error = "Anderes Protokoll der Gegenstelle";
        return false;
    }
    // Asked before the expected identity, so a blocked ID is reported as blocked even when it is
    // also not the expected one.
    if (KbIsBlockedIdentity(peer.identity)) {
        link.channel->send({{"op", "bye"}}, std::string(), ignored);
        error = "Unter " + hostText + " meldet sich die ID " + peer.name + " (" + peer.fingerprint +
                "), die auf diesem Rechner gesperrt ist; abgebrochen";
        return false;
    }
    if (!options.expectedIdentity.empty() && options.expectedIdentity != peer.identity) {
        link.channel->send({{"op", "bye"}}, std::string(), ignored);
        error = "Unter " + hostText + " meldet sich eine andere ID: " + peer.name + " (" + peer.fingerprint +
                "); abgebrochen";
        return false;
    }
    nlohmann::json reply;
    std::string replyPayload;
    if (!link.channel->request({{"op", "catalog"}}, std::string(), reply, replyPayload, error)) return false;
    // Cleared only once the reply is there. A reply without a "kbs" array counts as an empty
    // catalogue, not as a failure.
    kbs.clear();
    auto it = reply.find("kbs");
    if (it != reply.end() && it->is_array()) {
        for (const auto& k : *it) {
            NetRemoteKb r;
            r.database = NetJsonText(k, "database");
            r.replica = NetJsonText(k, "replica");
            r.name = NetJsonText(k, "name");
            kbs.push_back(std::move(r));
        }
    }
    return true;
}

// OpenNetSession, asked again while the host answers "not_granted" and the
// caller's wait allows it.
bool OpenNetSessionWithGrant(const Identity& identity, const std::string& hostText, const NetClientOptions& options,
                             NetLink& link, NetPeer& peer, std::string& session, std::vector<NetRemoteKb>& kbs,
                             std::string& error, bool& notGranted, bool& denied) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool reported = false;
    for (;;) {
        // Each try starts from an empty link. OpenNetSession assigns a new TLS context first,
        // which would otherwise destroy the old one while its connection still existed.
        link.reset();
        std::string code;
        if (OpenNetSession(identity, hostText, options, link, peer, session, kbs, error, code)) {
            notGranted = denied = false;
            error.clear();
            return true;
        }
        notGranted = code == "not_granted";
        denied = code == "denied";
        // Only a missing grant is worth asking again; a denial or any other failure returns at
        // once with its error.
        if (!notGranted) return false;
        long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Gives up when the next try would start after the limit. With a wait of 0 and a retry of
        // 2000 ms the first refusal is final; with 10000 ms the last pause can begin at 8000 ms.
        if (elapsed + options.grantRetryMs > options.grantWaitMs) return false;
        if (!reported && options.progress) options.progress("Warte auf Freigabe auf " + hostText + " ...");
        reported = true;
        // The pause is cut into slices of 100 ms so that the cancelled callback, which cannot wake
        // a wait, is asked between them.
        for (int slept = 0; slept < options.grantRetryMs; slept += 100) {
            if ((options.cancelled && options.cancelled()) || (options.cancel && options.cancel->cancelled())) {
                error = "abgebrochen (keine Freigabe)";
                return false;
            }
            // A cancel ends the pause at once; without one it is a sleep.
            if (options.cancel && options.cancel->fd() >= 0)
                WaitSocket(options.cancel->fd(), true, 100);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace

NetHostCatalog NetReplicator::listHost(const Identity& identity, const std::string& folder, const std::string& host,
                                       const NetClientOptions& options) {
    NetHostCatalog out;
    out.host = host;
    NetLink link;
    if (!OpenNetSessionWithGrant(identity, host, options, link, out.peer, out.session, out.kbs, out.error,
                                 out.notGranted, out.denied))
        return out;
    std::string ignored;
    // The talk ends before the folder is read, so the host is not kept waiting. The catalogue is
    // already here, so a failed goodbye changes nothing.
    link.channel->send({{"op", "bye"}}, std::string(), ignored);
    KbDirectoryList listing = KbListDirectory(folder);
    // Matches against all local bases, not just the offered ones that replicateHost uses. If
    // several files carry the same database, the last one listed gives the path.
    for (auto& remote : out.kbs)
        for (const auto& local : listing.all)
            if (local.databaseUuid == remote.database) remote.localPath = local.path;
    out.ok = true;
    return out;
}

NetHostReport NetReplicator::replicateHost(const Identity& identity, const std::string& folder, const std::string& host,
                                           const NetClientOptions& options) {
    NetHostReport out;
    out.host = host;
    NetLink link;
    std::vector<NetRemoteKb> catalog;
    if (!OpenNetSessionWithGrant(identity, host, options, link, out.peer, out.session, catalog, out.error,
                                 out.notGranted, out.denied)) {
        out.ok = false;
        // The peer's identity is empty when no greeting was completed, so a host that was not
        // reached does not count as another identity.
        out.otherIdentity = !out.peer.identity.empty() && !options.expectedIdentity.empty() &&
                            options.expectedIdentity != out.peer.identity && !KbIsBlockedIdentity(out.peer.identity);
        return out;
    }
    Channel& ch = *link.channel;
    KbDirectoryList listing = KbListDirectory(folder);
    auto inCatalog = [&catalog](const std::string& db) {
        for (const auto& r : catalog)
            if (r.database == db) return true;
        return false;
    };
    // These two lists only inform the summary. They are built before onlyDatabase is applied, so
    // they cover everything offered.
    for (const auto& local : listing.offered)
        if (!inCatalog(local.databaseUuid)) out.onlyHere.push_back(DisplayName(local));
    for (const auto& remote : catalog) {
        bool here = false;
        for (const auto& local : listing.offered) here = here || local.databaseUuid == remote.database;
        if (!here) out.onlyThere.push_back(remote.name);
    }

    for (const auto& local : listing.offered) {
        const NetRemoteKb* remote = nullptr;
        for (const auto& r : catalog)
            if (r.database == local.databaseUuid) remote = &r;  // the last one wins
        if (!remote) continue;
        if (!options.onlyDatabase.empty() && options.onlyDatabase != local.databaseUuid) continue;

        ReplicationReport report;
        report.partner = out.session;
        report.name = DisplayName(local);
        report.database = local.databaseUuid;
        // The base about to be tried gets a report with the cancellation; those after it get none.
        if (options.cancelled && options.cancelled()) {
            report.error = "abgebrochen";
            out.reports.push_back(report);
            break;
        }
        nlohmann::json reply;
        std::string replyPayload, error;
        // Selects the database on the host for the messages that follow. A refusal costs only this
        // base, unless the channel itself is broken.
        if (!ch.request({{"op", "open"}, {"database", local.databaseUuid}}, std::string(), reply, replyPayload,
                        error)) {
            report.error = error;
            out.reports.push_back(report);
            if (ch.broken) break;
            continue;
        }
        const std::string remoteReplica = NetJsonText(reply, "replica");
        const std::string sourceName = NetJsonText(reply, "name", remote->name) + " (" + out.peer.name + ")";

        std::string reason;
        std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(local.path, identity, reason);
        // Replication needs an unlocked identity that can be announced in the base. If one of
        // these fails, the base is closed again and reported as read-only or with the reason
        // given.
        if (kb && (kb->identity.identity.empty() || kb->identity.private_key.empty() || !kb->announceIdentity(reason)))
            kb.reset();
        if (!kb) {
            report.error = reason.empty() ? "nur lesbar" : reason;
            out.reports.push_back(report);
            continue;
        }
        // Equal replica ids mean that one file is a copy of the other. The local id is renewed
        // before the pull and before "pull_me" sends it, so that both sides are told apart.
        if (remoteReplica == kb->replicaUuid) {
            if (!kb->renewReplicaUuid(reason)) {
                report.error = reason;
                out.reports.push_back(report);
                continue;
            }
            report.copyDetected = true;
        }
        // The source reads through the session's own channel, so nothing else may be sent on it
        // while the pull runs.
        NetSource source(&ch, kb->databaseUuid, remoteReplica, out.session, sourceName);
        KbImportStats stats;
        bool full = false;
        std::string pullError;
        bool pulled = Replicator::pull(*kb, source, options, stats, full, pullError);

        // Stays null unless "pulled" arrives; the counts taken from it below then fall back to 0.
        nlohmann::json answer;
        bool answered = false;
        std::string exchangeError;
        // The reverse direction starts only after a successful pull; otherwise the host is not
        // asked to pull at all.
        if (pulled) {
            // From here the roles are swapped: this side answers and the host asks, until
            // "pulled", an error or a failed exchange ends the loop.
            if (ch.send({{"op", "pull_me"}, {"replica", kb->replicaUuid}, {"name", kb->name}}, std::string(),
                        exchangeError)) {
                // The host pulls now: answer its data requests until it reports.
                for (;;) {
                    nlohmann::json h;
                    std::string payload;
                    if (!ch.recv(h, payload, exchangeError)) break;
                    const std::string op = NetJsonText(h, "op");
                    if (op == "pulled") {
                        answer = std::move(h);
                        answered = true;
                        break;
                    }
                    if (op == "error") {
                        exchangeError = NetJsonText(h, "message", "Fehler der Gegenstelle");
                        break;
                    }
                    // Serves one request from the open base. On failure the reason is in
                    // exchangeError and becomes the report's error below.
                    if (!ServeRequest(ch, kb.get(), h, payload, exchangeError)) break;
                }
            }
        }
        // The order sets which error is shown: the own pull first, then the result the host
        // reported, and last a broken-off exchange. Success needs both directions.
        if (!pulled) {
            report.error = pullError;
        } else if (answered && NetJsonBool(answer, "ok", false)) {
            report.ok = true;
        } else if (answered) {
            report.error = NetJsonText(answer, "error", "Gegenstelle: Fehler");
        } else {
            report.error = exchangeError;
        }
        report.received = stats.received;
        // What was sent is counted by the host, as the number it says it received.
        report.sent = NetJsonInt(answer, "received", 0);
        // Rejected and discarded entries are summed over both directions: 2 rejected here and 3
        // there give 5.
        report.rejected = stats.rejected + NetJsonInt(answer, "rejected", 0);
        report.discarded = stats.discarded + NetJsonInt(answer, "discarded", 0);
        report.rejections = stats.rejections;
        // The host's rejection lines follow the local ones; entries that are not text are skipped.
        if (answer.is_object()) {
            auto it = answer.find("rejections");
            if (it != answer.end() && it->is_array())
                for (const auto& line : *it)
                    if (line.is_string()) report.rejections.push_back(line.get<std::string>());
        }
        report.full = full || NetJsonBool(answer, "full", false);
        report.conflicts = kb->conflictCount();
        // Recorded for failed exchanges too, once a pull was attempted, and while the base is
        // still open. Bases that failed before the pull return to the loop without a record.
        RecordNetResult(*kb, remoteReplica, out.session, sourceName, report);
        out.reports.push_back(report);
        kb.reset();
        // A broken channel cannot carry another "open", so the remaining bases are left without a
        // report.
        if (ch.broken) break;
    }
    std::string ignored;
    if (!ch.broken) ch.send({{"op", "bye"}}, std::string(), ignored);
    // Having no common base counts as success. Otherwise a single failed report makes the whole
    // result fail, and the first one supplies the error, prefixed with the base's name.
    out.ok = true;
    for (const auto& r : out.reports) {
        if (r.ok) continue;
        out.ok = false;
        if (out.error.empty()) out.error = r.name + ": " + r.error;
    }
    return out;
}

std::string NetHostReport::summary() const {
    std::string head = host;
    if (!peer.name.empty()) head += " (" + peer.name + ")";
    head += ": ";
    // A session that failed before any base was tried has only its error to show. With reports
    // present, their own summaries carry the errors.
    if (!error.empty() && reports.empty()) return head + error;
    std::vector<std::string> parts;
    for (const auto& r : reports) parts.push_back(r.summary());
    if (reports.empty()) parts.push_back("keine gemeinsame Datenbank");
    auto joined = [](const std::vector<std::string>& items) {
        std::string s;
        for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
        return s;
    };
    if (!onlyThere.empty()) parts.push_back("nur dort: " + joined(onlyThere));
    if (!onlyHere.empty()) parts.push_back("nur hier: " + joined(onlyHere));
    std::string text = head;
    // The head already ends in ": ", so the separator starts with the second part, as in "host
    // (name): first; second".
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
    return text;
}
