// The network server's life: start and stop, the serve thread that accepts
// one connection at a time, and the discovery responder.
#include "net/server.h"

#include "core/log_text.h"
#include "core/uuid.h"
#include "net/discovery.h"

#include <exception>

bool CoreThread::start(std::function<void()> body) {
    join();
    body_ = std::move(body);
    started_ = pthread_create(&handle_, nullptr, &CoreThread::Run, this) == 0;
    return started_;
}

void CoreThread::join() {
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

void* CoreThread::Run(void* self) {
    static_cast<CoreThread*>(self)->body_();
    return nullptr;
}

NetServer::~NetServer() { stop(); }

void NetServer::logLine(const std::string& line) {
    // Lines carry what peers sent (hello names, errors): never a line break
    // or NUL of theirs.
    if (options_.log) options_.log(LogCleanText(line));
}

bool NetServer::start(const Identity& identity, const NetServerOptions& options,
                      std::string& error) {
    stop();
    if (identity.private_key.empty()) {
        error = "Ohne entsperrte ID kann Tavri nichts im Netz anbieten";
        return false;
    }
    identity_ = identity;
    try {
        instance_ = Uuid::generate().toString();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    options_ = options;
    tls_ = TlsContext::create(identity_, true, error);
    if (!tls_) return false;
    if (!listener_.listen(options_.listen, options_.ports, error)) return false;
    stopping_ = false;
    if (!serveThread_.start([this] { run(); })) {
        listener_.close();
        error = "Thread nicht gestartet";
        return false;
    }
    if (options_.discovery) {
        std::string udpError;
        if (!udp_.open(listener_.port, false, udpError)) {
            logLine("Suche im LAN nicht möglich: " + udpError);
        } else if (!discoveryThread_.start([this] { runDiscovery(); })) {
            udp_.close();
        }
    }
    return true;
}

void NetServer::stop() {
    if (!serveThread_.started()) return;
    stopping_.exchange(true);
    {
        CoreLock lock(currentMutex_);
        if (current_) current_->interrupt();
    }
    serveThread_.join();
    discoveryThread_.join();
    udp_.close();
    listener_.close();
}

void NetServer::run() {
    while (!stopping_) {
        std::string peerAddress;
        long fd = listener_.accept(200, peerAddress);
        if (fd < 0) continue;
        try {
            serve(fd, peerAddress);
        } catch (const std::exception& e) {
            // Nothing a peer sends may end the server.
            logLine("Verbindung von " + peerAddress + ": " + e.what());
        }
    }
}

void NetServer::runDiscovery() {
    const std::string computer = NetHostName();
    const std::string answer =
        NetDiscoverAnswer(computer, Identity::fingerprint(identity_.public_key), identity_.identity,
                          instance_, identity_.name, listener_.port, options_.software);
    while (!stopping_) {
        std::string data, from;
        int fromPort = 0;
        if (!udp_.receive(200, data, from, fromPort)) continue;
        if (NetIsDiscoverRequest(data)) udp_.sendTo(from, fromPort, answer);
    }
}
