// The transport under every replication conversation: TCP wrapped in TLS 1.3,
// each side showing a self-signed certificate made from its identity's Ed25519
// key. No certificate authority, no names: the peer is who its key says
// (the identity UUID is derived from the key), and whether that identity may
// do anything is decided above this layer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Identity;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// Ignores SIGPIPE (once per process) so a write to a closed peer is an error,
// not the end of the process. Always true; the other entry points do the same.
bool NetStartup(std::string& error);

// Cuts, from any thread, every wait of the connections and searches made
// with it: such a wait ends at once, as if the peer had gone, so that a run
// can be stopped without waiting out a socket's time-out. Whoever cancels
// keeps it alive until the calls that use it have returned.
class NetCancel {
public:
    NetCancel();
    ~NetCancel();
    NetCancel(const NetCancel&) = delete;
    NetCancel& operator=(const NetCancel&) = delete;

    // Any thread; it stays cancelled.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Readable once cancelled (-1 when no pipe could be made: then only the
    // flag tells).
    int fd() const { return pipe_[0]; }

private:
    int pipe_[2] = {-1, -1};
    std::atomic<bool> cancelled_{false};
};

// One OpenSSL context with the identity's certificate; server contexts demand
// a client certificate, client contexts ask for the server's.
class TlsContext {
public:
    static std::unique_ptr<TlsContext> create(const Identity& identity, bool server, std::string& error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* ctx = nullptr;

private:
    TlsContext() = default;
};

// One TCP connection with its TLS session. The socket is driven without
// blocking so that every wait can be bounded twice: by the per-call time-out
// (no single read or write waits longer) and, while a deadline is set, by the
// deadline (a peer that trickles bytes cannot stretch a phase for ever).
class NetConnection {
public:
    // With a cancel, every wait of the connection (the connect, the
    // handshake and every later read and write) also ends when it is
    // cancelled; it must outlive the connection.
    static std::unique_ptr<NetConnection> connect(TlsContext& tls, const std::string& host, int port, int timeoutMs,
                                                  std::string& error, const NetCancel* cancel = nullptr);
    // Takes over an accepted socket; with deadlineMs > 0 the handshake must
    // finish within that time as a whole, and the deadline stays set for the
    // caller's next steps until clearDeadline.
    static std::unique_ptr<NetConnection> accept(TlsContext& tls, long fd, const std::string& peerAddress,
                                                 int timeoutMs, std::string& error, int deadlineMs = 0);
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    bool handshake(TlsContext& tls, bool server, std::string& error);
    bool sendAll(const void* data, size_t length, std::string& error);
    bool recvAll(void* data, size_t length, std::string& error);
    void setTimeout(int ms);
    // Every wait from now on ends at the latest this many ms from now.
    void setDeadline(int ms);
    void clearDeadline();
    // Called before each wait of sendAll and recvAll on the peer, on the
    // caller's thread: what must not wait for the peer ends there (a
    // transaction another writer of the file would wait for). A false
    // return fails the call with the hook's error. Empty: none.
    void setBeforeWaiting(std::function<bool(std::string& error)> hook) { beforeWaiting_ = std::move(hook); }
    // Shuts the socket down; safe from another thread while the owner waits
    // in sendAll or recvAll, which then fail.
    void interrupt();

    int64_t fd = -1;
    SSL* ssl = nullptr;
    std::string peerPublicKey;  // 32 raw bytes after a handshake
    std::string peerIdentity;   // identity UUID derived from the key
    std::string peerAddress;

private:
    NetConnection() = default;
    // Waits until the socket is ready after SSL asked for it; false on
    // time-out, deadline or error.
    bool waitFor(bool reading);
    // The hook's answer before a wait of sendAll or recvAll.
    bool readyToWait(std::string& error);

    std::function<bool(std::string&)> beforeWaiting_;
    const NetCancel* cancel_ = nullptr;
    int timeoutMs_ = 0;  // 0: no per-call bound
    bool hasDeadline_ = false;
    std::chrono::steady_clock::time_point deadline_{};
};

// The server's listening TCP socket.
class NetListener {
public:
    NetListener() = default;
    ~NetListener() { close(); }
    NetListener(const NetListener&) = delete;
    NetListener& operator=(const NetListener&) = delete;

    // Binds the first port of the list that is free on the address; an empty
    // address means "::" (dual stack) and, failing that, "0.0.0.0".
    bool listen(const std::string& address, const std::vector<int>& ports, std::string& error);
    // An accepted socket within the time-out, or -1. IPv4 peers on the dual
    // stack socket are reported without "::ffff:".
    long accept(int timeoutMs, std::string& peerAddress);
    void close();

    int64_t fd = -1;
    int port = 0;
};

std::string NetHostName();

// Whether the descriptor becomes readable (or writable) within the time-out;
// false at once when the cancel is or becomes cancelled.
bool WaitSocket(int64_t fd, bool reading, int timeoutMs, const NetCancel* cancel = nullptr);

// message + " (" + the first queued OpenSSL error + ")"; clears the queue.
std::string SslErrorText(const std::string& message);
