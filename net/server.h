// The network server: offers the knowledge bases of one folder to other
// computers. Its threads: an accept thread that takes connections and gives
// each a handshake thread of its own (TLS and the hello, under a deadline);
// a serve thread that runs the greeted sessions one at a time; and, when
// asked for, a discovery thread that answers LAN searches. Everything that
// depends on the application comes in as callbacks: `folder`, `isGranted`,
// `isBlocked` and `replicated` run on the serve thread, `log` on the serve
// thread and on the handshake threads (also on the owner's, once, in start),
// so the owner guards what they touch.
#pragma once

#include "core/identity.h"
#include "core/mutex.h"
#include "core/thread.h"
#include "net/address.h"
#include "net/tls.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Channel;
class KnowledgeBase;
struct ReplicationReport;
struct NetGreeting;
struct NetServerPending;

// The other end of a session.
struct NetPeer {
    std::string identity;     // derived from the key of its TLS certificate
    std::string name;         // as it gave it in its hello: outside text
    std::string publicKey;    // 32 raw bytes
    std::string fingerprint;  // Identity::fingerprint(publicKey)
    std::string address;      // server: the remote address; client: the host typed
};

// One knowledge base that a host offers.
struct NetRemoteKb {
    std::string database;
    std::string replica;
    std::string name;
    std::string localPath;  // a local knowledge base of the same database, or empty
};

struct NetServerOptions {
    std::string listen;                   // empty: every address (dual stack)
    std::vector<int> ports;               // the first that can be bound is used
    int timeoutMs = 30000;                // socket time-out of sessions; also the deadline of handshake and hello
    std::string software;                 // told to peers as "program"
    std::function<std::string()> folder;  // asked once per session
    std::function<bool(const NetPeer&)> isGranted;  // after the hello
    std::function<bool(const NetPeer&)> isBlocked;  // for peers not granted
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> replicated;  // a peer's pull_me brought records into path
    bool discovery = false;
};

class NetServer {
public:
    NetServer();
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Stops a running server first. False with a German reason.
    bool start(const Identity& identity, const NetServerOptions& options, std::string& error);
    // Cuts the handshakes and the session in progress and joins every
    // thread of the server. Never call it from a callback (they run on the
    // server's threads).
    void stop();

    bool running() const { return serveThread_.started(); }
    // The bound TCP (and discovery) port after a successful start.
    int port() const { return listener_.port; }
    // New at every start; told to peers so a client can skip its own server.
    const std::string& instance() const { return instance_; }

    // Handshakes that run side by side: at most this many, and this many
    // from one address; a new connection beyond either cuts the oldest
    // handshake that has not yet passed its hello.
    static constexpr size_t kMaxHandshakes = 32;
    static constexpr size_t kMaxHandshakesPerAddress = 4;
    // Greeted peers waiting for the session; more are turned away.
    static constexpr size_t kMaxWaiting = 32;

private:
    void run();
    void acceptConnections();
    void startHandshake(long fd, const std::string& peerAddress);
    void serve(NetGreeting& greeting);
    void runDiscovery();
    void logLine(const std::string& line);
    void pullForPeer(Channel& channel, KnowledgeBase& kb, const std::string& kbPath, const nlohmann::json& header,
                     const NetPeer& peer, const std::string& description, bool& endSession);

    Identity identity_;
    std::string instance_;
    NetServerOptions options_;
    std::unique_ptr<TlsContext> tls_;
    NetListener listener_;
    CoreThread acceptThread_;                    // accepts and starts the handshakes
    CoreThread serveThread_;                     // runs the sessions, one at a time
    std::unique_ptr<NetServerPending> pending_;  // handshakes and greeted peers
    NetUdp udp_;
    CoreThread discoveryThread_;
    std::atomic<bool> stopping_{false};
    CoreMutex currentMutex_;
    NetConnection* current_ = nullptr;  // the session's connection, guarded by currentMutex_
};

// Answers one data request ("log_at", "log_since", "records", "blob_size",
// "blob") from kb (null: none open). False only when a send failed; a
// refused request is an "error" answer and true. Answers that would not fit
// into maxPayload bytes are refused with the code kNetTooLarge.
bool ServeRequest(Channel& channel, KnowledgeBase* kb, const nlohmann::json& header, const std::string& payload,
                  std::string& error);
bool ServeRequest(Channel& channel, KnowledgeBase* kb, const nlohmann::json& header, const std::string& payload,
                  std::string& error, uint64_t maxPayload);

// Writes the partner row of a network pull (the cursor stays the store's).
void RecordNetResult(KnowledgeBase& kb, const std::string& replica, const std::string& address, const std::string& name,
                     const ReplicationReport& report);
