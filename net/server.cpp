// The network server's life: start and stop, the accept thread with the
// handshakes it starts, the serve thread that runs one session at a time, and
// the discovery responder.
#include "net/server.h"

#include "core/catch_reason.h"
#include "core/log_text.h"
#include "core/uuid.h"
#include "net/channel.h"
#include "net/discovery.h"
#include "net/net_internal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <exception>

// Takes connections in on one thread, greets each on a thread of its own and serves them one after
// another on a third. A handshake thread that has read a hello puts the connection into the
// greeted queue, from which run() takes the oldest. The handshake list and that queue are shared
// under the mutex in pending_, which is never held while a thread is joined or a session served.
// stopping_ ends the loops, and stop() wakes or cuts whatever could keep a thread waiting before
// it joins it.
NetServer::NetServer() : pending_(new NetServerPending()) {}

NetServer::~NetServer() { stop(); }

void NetServer::logLine(const std::string& line) {
    // Lines carry what peers sent (hello names, errors): never a line break
    // or NUL of theirs.
    if (options_.log) options_.log(LogCleanText(line));
}

bool NetServer::start(const Identity& identity, const NetServerOptions& options, std::string& error) {
    // Ends the threads of an earlier start before the identity, options and TLS context they read
    // are replaced.
    stop();
    if (identity.private_key.empty()) {
        error = "Ohne entsperrte ID kann Tavri nichts im Netz anbieten";
        return false;
    }
    identity_ = identity;
    if (!CatchReason(error, [&] { instance_ = Uuid::generate().toString(); })) return false;
    options_ = options;
    tls_ = TlsContext::create(identity_, true, error);
    if (!tls_) return false;
    if (!listener_.listen(options_.listen, options_.ports, error)) return false;
    // An earlier stop() leaves this set, and the loops started below would return at once.
    stopping_ = false;
    // Started first because stop() takes this thread as the sign of a running server: if it fails,
    // closing the listener is enough, while a failure of the accept thread can go through stop().
    if (!serveThread_.start([this] { run(); }, "serve")) {
        listener_.close();
        error = "Thread nicht gestartet";
        return false;
    }
    if (!acceptThread_.start([this] { acceptConnections(); }, "accept")) {
        stop();
        error = "Thread nicht gestartet";
        return false;
    }
    if (options_.discovery) {
        std::string udpError;
        // Discovery is optional: without it the server still starts and can be reached at its
        // port.
        if (!udp_.open(listener_.port, false, udpError)) {
            logLine("Suche im LAN nicht möglich: " + udpError);
        } else if (!discoveryThread_.start([this] { runDiscovery(); }, "discovery")) {
            udp_.close();
        }
    }
    return true;
}

namespace {

// Call with pending_->mutex held, as the handshake thread closes watch under it. shutdown acts on
// the socket itself, so a read blocked on the other descriptor returns; closing is left to the
// thread.
void CutHandshake(NetHandshake& h) {
    if (h.watch >= 0 && !h.cut) shutdown(h.watch, SHUT_RDWR);
    h.cut = true;
}

}  // namespace

void NetServer::stop() {
    if (!serveThread_.started()) return;
    stopping_.exchange(true);
    {
        CoreLock lock(pending_->mutex);
        for (auto& h : pending_->handshakes) CutHandshake(*h);
        pending_->ready.notifyAll();
    }
    {
        CoreLock lock(currentMutex_);
        // run() looks at stopping_ between sessions only, so the join below would otherwise wait
        // for the current session to finish.
        if (current_) current_->interrupt();
    }
    acceptThread_.join();
    serveThread_.join();
    // No handshake starts any more; those still running were cut and end at once.
    std::list<std::unique_ptr<NetHandshake>> handshakes;
    {
        CoreLock lock(pending_->mutex);
        for (auto& h : pending_->handshakes) CutHandshake(*h);
        // Taken out under the lock but joined outside it: each handshake thread needs this mutex
        // to finish.
        handshakes.swap(pending_->handshakes);
    }
    for (auto& h : handshakes) h->thread.join();
    {
        CoreLock lock(pending_->mutex);
        // Connections greeted but not served are dropped here, once no handshake thread is left to
        // add more.
        pending_->greeted.clear();
    }
    discoveryThread_.join();
    udp_.close();
    listener_.close();
}

void NetServer::run() {
    for (;;) {
        NetGreeting greeting;
        {
            CoreLock lock(pending_->mutex);
            if (!stopping_ && pending_->greeted.empty()) pending_->ready.waitFor(lock, 200);
            if (stopping_) return;
            if (pending_->greeted.empty()) continue;
            // Moved out so that the session runs without the lock and handshakes can queue up
            // meanwhile.
            greeting = std::move(pending_->greeted.front());
            pending_->greeted.pop_front();
        }
        const std::string peerAddress = greeting.peerAddress;
        try {
            serve(greeting);
        } catch (const std::exception& e) {
            // Nothing a peer sends may end the server.
            logLine("Verbindung von " + peerAddress + ": " + e.what());
        }
    }
}

void NetServer::acceptConnections() {
    while (!stopping_) {
        // Join the handshakes that have ended (outside the lock: a thread
        // that is done may still be closing its connection).
        std::list<std::unique_ptr<NetHandshake>> ended;
        {
            CoreLock lock(pending_->mutex);
            for (auto it = pending_->handshakes.begin(); it != pending_->handshakes.end();) {
                if ((*it)->done) {
                    ended.push_back(std::move(*it));
                    it = pending_->handshakes.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& h : ended) h->thread.join();
        std::string peerAddress;
        // The time limit brings the loop back to check stopping_ and join ended handshakes even
        // when nobody connects.
        long fd = listener_.accept(200, peerAddress);
        if (fd >= 0) startHandshake(fd, peerAddress);
    }
}

// A connection holds no session until it has passed its TLS handshake and
// sent its hello, each connection under its own deadline on its own thread:
// peers that connect and say nothing cannot keep others out.
void NetServer::startHandshake(long fd, const std::string& peerAddress) {
    CoreLock lock(pending_->mutex);
    if (stopping_) {
        ::close(static_cast<int>(fd));
        return;
    }
    size_t running = 0, fromAddress = 0;
    NetHandshake* oldest = nullptr;
    NetHandshake* oldestFromAddress = nullptr;
    for (auto& h : pending_->handshakes) {
        if (h->done || h->cut || h->greeted) continue;
        ++running;
        // New handshakes are appended, so the first running one found is the oldest.
        if (!oldest) oldest = h.get();
        if (h->address == peerAddress) {
            ++fromAddress;
            if (!oldestFromAddress) oldestFromAddress = h.get();
        }
    }
    // At a limit the oldest handshake gives way to the newcomer. The address limit is tested
    // first, so an address that has reached it displaces its own handshake, not another's.
    if (fromAddress >= kMaxHandshakesPerAddress)
        CutHandshake(*oldestFromAddress);
    else if (running >= kMaxHandshakes)
        CutHandshake(*oldest);

    auto h = std::make_unique<NetHandshake>();
    h->address = peerAddress;
    // A second descriptor lets CutHandshake reach the socket without relying on fd, whose number
    // may be reused once closed.
    h->watch = ::dup(static_cast<int>(fd));
    if (h->watch < 0) {
        ::close(static_cast<int>(fd));
        return;
    }
    // Stays valid when the unique_ptr moves into the list. A fast thread cannot finish before
    // that, as its last block waits for the mutex held here.
    NetHandshake* self = h.get();
    const bool started = h->thread.start(
        [this, self, fd, peerAddress] {
            std::string error;
            std::unique_ptr<NetConnection> conn =
                NetConnection::accept(*tls_, fd, peerAddress, options_.timeoutMs, error, options_.timeoutMs);
            nlohmann::json hello;
            bool greeted = false;
            if (!conn) {
                if (!stopping_) logLine("Verbindung von " + peerAddress + " abgelehnt: " + error);
            } else {
                Channel ch(conn.get());
                std::string payload;
                error.clear();
                greeted = ch.recv(hello, payload, error) && NetJsonText(hello, "op") == "hello";
                if (!greeted && !stopping_)
                    logLine("Verbindung von " + peerAddress + ": " + (error.empty() ? "kein hello" : error));
            }
            CoreLock pendingLock(pending_->mutex);
            if (greeted && !stopping_ && !self->cut && pending_->greeted.size() < kMaxWaiting) {
                // The deadline was for the handshake and hello; left on, it would run into the
                // session.
                conn->clearDeadline();
                pending_->greeted.push_back(NetGreeting{std::move(conn), peerAddress, std::move(hello)});
                pending_->ready.notifyOne();
            }
            self->greeted = greeted;
            ::close(self->watch);
            self->watch = -1;
            // Set last: from here acceptConnections may take the entry out and join the thread.
            self->done = true;
        },
        "handshake");
    if (!started) {
        ::close(h->watch);
        ::close(static_cast<int>(fd));
        return;
    }
    pending_->handshakes.push_back(std::move(h));
}

void NetServer::runDiscovery() {
    const std::string computer = NetHostName();
    // Built once, since its values stay fixed until stop() has joined this thread.
    const std::string answer =
        NetDiscoverAnswer(computer, Identity::fingerprint(identity_.public_key), identity_.identity, instance_,
                          identity_.name, listener_.port, options_.software);
    while (!stopping_) {
        std::string data, from;
        int fromPort = 0;
        if (!udp_.receive(200, data, from, fromPort)) continue;
        if (NetIsDiscoverRequest(data)) udp_.sendTo(from, fromPort, answer);
    }
}
