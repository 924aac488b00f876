// The message channel on any byte stream a peer may send once TLS is up. The
// input is what the peer writes into a real TLS connection over a socket pair;
// this side reads messages with Channel::recv and answers each with an error,
// as a server does for a request it does not know, until the stream ends or
// turns bad. A message that is accepted is an object with a text "op"; a
// failure marks the channel broken and says why. Payloads go through both
// decoders.
#include "core/identity.h"
#include "fuzz/fuzz_support.h"
#include "net/channel.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

struct Contexts {
    std::unique_ptr<TlsContext> server;
    std::unique_ptr<TlsContext> peer;
    Contexts() {
        std::string err;
        Identity own, other;
        NetStartup(err);
        FuzzRequire(Identity::create("Server", own, err) && Identity::create("Gegenstelle", other, err),
                    "identities: " + err);
        server = TlsContext::create(own, true, err);
        peer = TlsContext::create(other, false, err);
        FuzzRequire(server && peer, "TLS contexts: " + err);
    }
};

Contexts& Tls() {
    static Contexts contexts;
    return contexts;
}

// The peer's end: handshake, write the bytes, close the TLS session, then read
// the answers until this side closes.
void Peer(SSL_CTX* ctx, int fd, const std::string& bytes) {
    SSL* ssl = SSL_new(ctx);
    if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        for (size_t at = 0; at < bytes.size();) {
            int n = SSL_write(ssl, bytes.data() + at, static_cast<int>(std::min<size_t>(bytes.size() - at, 16384)));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        SSL_shutdown(ssl);
        char buffer[4096];
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
    }
    SSL_free(ssl);
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Contexts& tls = Tls();
    int fds[2];
    FuzzRequire(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    std::thread peer(Peer, tls.peer->ctx, fds[1], FuzzText(data, size));

    std::string err;
    // The connection owns this end from here on, also when the handshake fails.
    std::unique_ptr<NetConnection> conn = NetConnection::accept(*tls.server, fds[0], "Gegenstelle", 5000, err);
    FuzzRequire(conn != nullptr, "handshake on the socket pair: " + err);
    Channel channel(conn.get());
    for (int i = 0; i < 64; ++i) {
        nlohmann::json header;
        std::string payload;
        if (!channel.recv(header, payload, err)) {
            FuzzRequire(channel.broken && !err.empty(), "a failed receive without reason or not broken");
            break;
        }
        FuzzRequire(header.is_object() && header.contains("op") && header["op"].is_string(),
                    "accepted a header without a text op");
        FuzzRequire(payload.size() <= kNetMaxPayload, "a payload beyond the limit");
        std::vector<KbLogEntry> entries;
        std::vector<KbRecordData> records;
        NetDecodeLogEntries(payload, entries);
        NetDecodeRecords(payload, records);
        if (!channel.sendError("unbekannte Anfrage", err)) break;
    }
    conn.reset();
    peer.join();
    return 0;
}
