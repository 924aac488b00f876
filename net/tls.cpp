// TLS 1.3 contexts with self-signed Ed25519 identity certificates, and the
// connections over them.
#include "net/tls.h"

#include "core/identity.h"
#include "core/openssl_owners.h"
#include "net/net_internal.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// Any certificate passes: there is no authority, and who the peer is follows
// from the key the handshake proved, judged above this layer.
int AcceptAnyCertificate(int /*preverify*/, X509_STORE_CTX* /*store*/) { return 1; }

bool SetNonBlocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and just
    // O_NONBLOCK is switched; the rest survive.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

// Every message goes out in one write; waiting to merge it with a next one
// (Nagle) only meets the peer's delayed acknowledgement and costs a pause of
// tens of milliseconds per request.
void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SetSocketTimeouts(int fd, int ms) {
    timeval tv{};
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 µs. A value of 0
    // ms gives a zero timeval, which sockets take as no time-out.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::string SslErrorText(const std::string& message) {
    // The queue belongs to the thread and hands out its oldest entry first, so the text names the
    // earliest failure still queued. With an empty queue the message comes back unchanged.
    unsigned long e = ERR_get_error();
    std::string out = message;
    if (e != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        out += " (" + std::string(buf) + ")";
    }
    ERR_clear_error();
    return out;
}

std::unique_ptr<TlsContext> TlsContext::create(const Identity& identity, bool server, std::string& error) {
    NetIgnoreSigpipe();
    if (identity.private_key.empty()) {
        error = "ID ist gesperrt";
        return nullptr;
    }
    // Errors left over from earlier OpenSSL calls on this thread would otherwise come out first in
    // SslErrorText and be blamed on this context.
    ERR_clear_error();
    EvpPkey key = identity.createPrivateKey();
    X509Cert cert(X509_new());
    if (!key || !cert) {
        error = SslErrorText("Schlüssel für TLS");
        return nullptr;
    }
    unsigned char serialBytes[8];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1) {
        error = SslErrorText("Schlüssel für TLS");
        return nullptr;
    }
    uint64_t serial = 0;
    // The first byte ends up highest: bytes 01 02 at the start give a serial beginning 0x0102.
    // Clearing the top bit afterwards leaves 63 random bits.
    for (unsigned char b : serialBytes) serial = (serial << 8) | b;
    serial &= 0x7fffffffffffffffULL;  // always positive
    X509_set_version(cert.get(), 2);  // version 3
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial);
    // Offsets are in seconds from now: valid from one day ago until 3650 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 315360000L);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(identity.identity.c_str()), -1, -1, 0);
    // Issuer equals subject because the certificate signs itself. Names, dates, serial and key
    // must all be set before X509_sign, since the signature covers them.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // Ed25519 signs the whole message itself: no separate digest.
    if (X509_sign(cert.get(), key.get(), nullptr) < 1) {
        error = SslErrorText("Zertifikat nicht signiert");
        return nullptr;
    }
    SslCtx ctx(SSL_CTX_new(TLS_method()));
    if (!ctx) {
        error = SslErrorText("TLS nicht verfügbar");
        return nullptr;
    }
    // The chain stops at the first step that fails. The context takes its own references to
    // certificate and key, so the local owners may free theirs on return. With no tickets and no
    // session cache, connections do not resume an earlier session but show their certificates
    // anew.
    if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION) != 1 || SSL_CTX_set_num_tickets(ctx.get(), 0) != 1 ||
        SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
        error = SslErrorText("Zertifikat nicht verwendbar");
        return nullptr;
    }
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    // Without SSL_VERIFY_PEER a server would not ask for a certificate at all, and handshake would
    // find no key to derive the peer's identity from.
    SSL_CTX_set_verify(ctx.get(), server ? (SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT) : SSL_VERIFY_PEER,
                       AcceptAnyCertificate);
    std::unique_ptr<TlsContext> out(new TlsContext());
    // Ownership passes to the raw pointer, which the destructor frees. Each SSL made from the
    // context holds its own reference to it.
    out->ctx = ctx.release();
    return out;
}

TlsContext::~TlsContext() {
    if (ctx) SSL_CTX_free(ctx);
}

std::unique_ptr<NetConnection> NetConnection::connect(TlsContext& tls, const std::string& host, int port, int timeoutMs,
                                                      std::string& error, const NetCancel* cancel) {
    NetIgnoreSigpipe();
    std::string portText = std::to_string(port);
    // Set in advance for the cancelled case and for the one where no address answers. It stays
    // filled even on success, so the returned pointer tells the outcome, not the text.
    error = "keine Verbindung zu " + host + ":" + portText;
    if (cancel && cancel->cancelled()) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), portText.c_str(), &hints, &res) != 0 || !res) {
        if (res) freeaddrinfo(res);
        error = "Rechner nicht gefunden: " + host;
        return nullptr;
    }
    int s = -1;
    // Addresses are tried in the resolver's order until one connects. Each attempt gets the full
    // timeoutMs, so three silent addresses can take three times as long.
    for (addrinfo* a = res; a; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        bool ok = false;
        if (SetNonBlocking(s, true)) {
            int r = ::connect(s, a->ai_addr, a->ai_addrlen);
            if (r == 0) {
                ok = true;
            } else if (errno == EINPROGRESS && WaitSocket(s, false, timeoutMs, cancel)) {
                // A socket also turns writable when its connect has failed; SO_ERROR holds the
                // real result, and 0 means connected.
                int soError = 0;
                socklen_t len = sizeof soError;
                ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
            }
        }
        if (ok) break;
        ::close(s);
        s = -1;
    }
    freeaddrinfo(res);
    if (s < 0) return nullptr;
    std::unique_ptr<NetConnection> c(new NetConnection());
    // From here the connection owns the socket, so a failed handshake closes it through the
    // destructor.
    c->fd = s;
    c->peerAddress = host;
    c->cancel_ = cancel;
    SetNoDelay(s);
    c->setTimeout(timeoutMs);
    if (!c->handshake(tls, false, error)) return nullptr;
    return c;
}

std::unique_ptr<NetConnection> NetConnection::accept(TlsContext& tls, long fd, const std::string& peerAddress,
                                                     int timeoutMs, std::string& error, int deadlineMs) {
    std::unique_ptr<NetConnection> c(new NetConnection());
    // The descriptor is owned from this point even if the handshake fails: the caller must not
    // close it again after a null return.
    c->fd = fd;
    c->peerAddress = peerAddress;
    SetNoDelay(static_cast<int>(fd));
    c->setTimeout(timeoutMs);
    if (deadlineMs > 0) c->setDeadline(deadlineMs);
    if (!c->handshake(tls, true, error)) return nullptr;
    return c;
}

NetConnection::~NetConnection() {
    if (ssl) {
        // A close notice is a courtesy: never wait for the peer here.
        SSL_shutdown(ssl);
        // Frees the session but leaves the descriptor open, as SSL_set_fd does not hand it over;
        // it is closed separately below.
        SSL_free(ssl);
        ERR_clear_error();
    }
    if (fd >= 0) ::close(static_cast<int>(fd));
}

void NetConnection::setTimeout(int ms) {
    timeoutMs_ = ms > 0 ? ms : 0;
    if (fd >= 0) {
        // The socket is driven without blocking; the time-outs are kept on it
        // as well for anything that reads it directly.
        SetSocketTimeouts(static_cast<int>(fd), timeoutMs_);
        SetNonBlocking(static_cast<int>(fd), true);
    }
}

void NetConnection::setDeadline(int ms) {
    hasDeadline_ = true;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void NetConnection::clearDeadline() { hasDeadline_ = false; }

bool NetConnection::waitFor(bool reading) {
    // The shortest bound wins: with a time-out of 5000 ms and 1200 ms left to the deadline, the
    // wait is 1200 ms. Without a time-out just the deadline limits it.
    int wait = timeoutMs_ > 0 ? timeoutMs_ : INT_MAX;
    if (hasDeadline_) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
        // The remainder is cut to whole milliseconds, so less than one millisecond left already
        // counts as expired.
        if (left <= 0) return false;
        if (left < wait) wait = static_cast<int>(left);
    }
    return WaitSocket(fd, reading, wait, cancel_);
}

bool NetConnection::readyToWait(std::string& error) { return !beforeWaiting_ || beforeWaiting_(error); }

bool NetConnection::handshake(TlsContext& tls, bool server, std::string& error) {
    ERR_clear_error();
    ssl = SSL_new(tls.ctx);
    if (!ssl || SSL_set_fd(ssl, static_cast<int>(fd)) != 1) {
        error = SslErrorText("TLS");
        return false;
    }
    if (server)
        SSL_set_accept_state(ssl);
    else
        SSL_set_connect_state(ssl);
    for (;;) {
        int r = SSL_do_handshake(ssl);
        if (r == 1) break;
        int e = SSL_get_error(ssl, r);
        // TLS may need to read in order to write and the reverse, so the wait follows what SSL
        // asked for. An expired or cancelled wait falls through to the failure below.
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && waitFor(e == SSL_ERROR_WANT_READ)) continue;
        error = SslErrorText("TLS-Handshake mit " + peerAddress + " gescheitert");
        return false;
    }
    X509Cert cert(SSL_get1_peer_certificate(ssl));
    // The key is borrowed from the certificate, so its raw bytes are copied out before the
    // certificate is released.
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    unsigned char raw[32];
    size_t len = sizeof raw;
    // The first raw call only asks for the length; the second writes into the buffer once that
    // length is known to be 32.
    bool ok = key && EVP_PKEY_get_id(key) == EVP_PKEY_ED25519 && EVP_PKEY_get_raw_public_key(key, nullptr, &len) == 1 &&
              len == 32 && EVP_PKEY_get_raw_public_key(key, raw, &len) == 1 && len == 32;
    cert.reset();
    ERR_clear_error();
    if (!ok) {
        error = "Gegenstelle ohne Tavri-ID (kein Ed25519-Zertifikat)";
        return false;
    }
    peerPublicKey.assign(reinterpret_cast<const char*>(raw), 32);
    peerIdentity = Identity::uuidFromPublicKey(peerPublicKey);
    return true;
}

bool NetConnection::sendAll(const void* data, size_t length, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        int chunk = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        // After a wait the loop calls again with the same pointer and length, as OpenSSL requires
        // for a repeated write. A length of 0 succeeds without touching the session.
        int r = ssl ? SSL_write(ssl, p, chunk) : -1;
        if (r > 0) {
            p += r;
            length -= static_cast<size_t>(r);
            continue;
        }
        int e = ssl ? SSL_get_error(ssl, r) : SSL_ERROR_SSL;
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            // The hook runs only when SSL cannot go on without the peer; if it refuses, its own
            // error text is kept.
            if (!readyToWait(error)) return false;
            if (waitFor(e == SSL_ERROR_WANT_READ)) continue;
        }
        ERR_clear_error();
        error = "Verbindung zu " + peerAddress + " unterbrochen (Senden)";
        return false;
    }
    return true;
}

bool NetConnection::recvAll(void* data, size_t length, std::string& error) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        int chunk = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        // Reading comes before waiting because SSL may already hold decrypted bytes that the
        // socket would no longer signal. If the call fails midway, the buffer may be partly
        // filled.
        int r = ssl ? SSL_read(ssl, p, chunk) : -1;
        if (r > 0) {
            p += r;
            length -= static_cast<size_t>(r);
            continue;
        }
        int e = ssl ? SSL_get_error(ssl, r) : SSL_ERROR_SSL;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!readyToWait(error)) return false;
            if (waitFor(e == SSL_ERROR_WANT_READ)) continue;
        }
        ERR_clear_error();
        error = "Verbindung zu " + peerAddress + " unterbrochen oder Zeitüberschreitung";
        return false;
    }
    return true;
}

void NetConnection::interrupt() {
    // Shutting down wakes a waiting owner but keeps the descriptor number taken; closing is left
    // to the destructor, so the number cannot pass to another socket meanwhile.
    if (fd >= 0) shutdown(static_cast<int>(fd), SHUT_RDWR);
}
