// TLS transport: identity certificates, who the peer is, listening, time-outs.
#include "core/identity.h"
#include "net/tls.h"
#include "tests/net/link_support.h"
#include "tests/net/netns_support.h"
#include "tests/net/thread_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

// A client context whose certificate carries an RSA key instead of Ed25519.
SSL_CTX* RsaClientContext() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // The field counts from zero, so 2 stands for X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    // Signing comes last because the signature covers the fields set before it.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // Accepts whatever certificate the server shows. Its self-signed one would otherwise make this
    // client break off, and the test needs the refusal to come from the server.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    // The context holds its own references to certificate and key, so the local ones are released
    // here; the context itself passes to the caller.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

}  // namespace

TEST(Tls, LockedIdentityGivesNoContext) {
    Identity id = NewIdentity("Rizi");
    id.wipe();
    std::string err;
    // After wipe the identity has no usable private key, and without one no certificate can be
    // signed, so create must return null with a reason.
    EXPECT_EQ(TlsContext::create(id, true, err), nullptr);
    EXPECT_EQ(err, "ID ist gesperrt");
}

TEST(Tls, CertificateIsSelfSignedFromTheIdentityWithFreshSerials) {
    Identity id = NewIdentity("Rizi");
    std::string err;
    // Two contexts from one identity, one per role, so that their certificates can be compared
    // below.
    auto a = TlsContext::create(id, true, err);
    auto b = TlsContext::create(id, false, err);
    ASSERT_TRUE(a && b) << err;
    // The get0 calls lend a pointer that stays with the context, so nothing is freed here.
    X509* ca = SSL_CTX_get0_certificate(a->ctx);
    X509* cb = SSL_CTX_get0_certificate(b->ctx);
    EXPECT_EQ(X509_get_version(ca), 2);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(ca), X509_get0_serialNumber(cb)), 0);
    char cn[128] = {0};
    X509_NAME_get_text_by_NID(X509_get_subject_name(ca), NID_commonName, cn, sizeof cn);
    EXPECT_EQ(std::string(cn), id.identity);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(ca), X509_get_issuer_name(ca)), 0);
    // Equal subject and issuer names alone prove little; the check against the certificate's own
    // key shows that it really signed itself.
    EXPECT_EQ(X509_verify(ca, X509_get0_pubkey(ca)), 1);
    EXPECT_EQ(X509_get_signature_nid(ca), NID_ED25519);
    EXPECT_EQ(X509_get_ext_count(ca), 0);
    // One day back, ten years ahead.
    int days = 0, secs = 0;
    ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(ca), X509_get0_notAfter(ca));
    // 1 + 10 * 365 = 3651: the years are counted as 365 days, without leap days.
    EXPECT_EQ(days, 3651);
}

TEST(Tls, EachSideLearnsTheOthersIdentityFromItsKey) {
    Identity alice = NewIdentity("Alice"), bob = NewIdentity("Bob");
    std::string err;
    auto sctx = TlsContext::create(alice, true, err);
    auto cctx = TlsContext::create(bob, false, err);
    ConnectedPair p = ConnectPair(*sctx, *cctx);
    ASSERT_TRUE(p.server) << p.serverError;
    ASSERT_TRUE(p.client) << p.clientError;
    // Neither side was told whom to expect; the identity must follow from the key in the
    // certificate the other side presented.
    EXPECT_EQ(p.server->peerIdentity, bob.identity);
    EXPECT_EQ(p.server->peerPublicKey, bob.public_key);
    EXPECT_EQ(p.server->peerAddress, "127.0.0.1");
    EXPECT_EQ(p.client->peerIdentity, alice.identity);

    // 3145735 bytes are 192 full TLS records of 16384 bytes and 7 bytes more, so both directions
    // of the loop over partial transfers are exercised, including an uneven end.
    std::string big(3 * 1048576 + 7, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    // Sent from a second thread because this much data does not fit the socket buffers: sending
    // first and reading afterwards on one thread would block. The reader has its own error string,
    // as both run at once.
    auto sent = std::async(std::launch::async, [&] { return p.client->sendAll(big.data(), big.size(), err); });
    std::string got(big.size(), '\0');
    std::string rerr;
    EXPECT_TRUE(p.server->recvAll(got.data(), got.size(), rerr)) << rerr;
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(got, big);
}

TEST(Tls, PeerWithoutEd25519KeyIsRefused) {
    Identity alice = NewIdentity("Alice");
    std::string err;
    auto sctx = TlsContext::create(alice, true, err);
    TlsContext* fake = nullptr;
    // Wrap a foreign OpenSSL context in the client role.
    auto cctx = TlsContext::create(alice, false, err);
    // Keeps the client role of the wrapper but swaps the context inside it, so the connection code
    // runs as usual with a certificate that carries no Ed25519 key.
    SSL_CTX_free(cctx->ctx);
    cctx->ctx = RsaClientContext();
    fake = cctx.get();
    ConnectedPair p = ConnectPair(*sctx, *fake);
    // Only the server's side is checked. In TLS 1.3 a client can finish its handshake before the
    // server has judged its certificate, so the client may look connected for a moment.
    EXPECT_FALSE(p.server);
    EXPECT_EQ(p.serverError, "Gegenstelle ohne Tavri-ID (kein Ed25519-Zertifikat)");
}

TEST(Tls, EmptyTransfersNeedNoPeerAndInterruptEndsBoth) {
    Identity a = NewIdentity("A"), b = NewIdentity("B");
    std::string err;
    auto sctx = TlsContext::create(a, true, err);
    auto cctx = TlsContext::create(b, false, err);
    ConnectedPair p = ConnectPair(*sctx, *cctx);
    ASSERT_TRUE(p.server && p.client);
    // A length of zero succeeds at once without touching the null pointer or waiting for the peer.
    EXPECT_TRUE(p.client->sendAll(nullptr, 0, err));
    EXPECT_TRUE(p.client->recvAll(nullptr, 0, err));

    // Interrupt from another thread while the owner waits in a read.
    std::atomic<pid_t> reader{0};
    auto reading = std::async(std::launch::async, [&] {
        reader = CurrentThreadId();
        char c;
        std::string e;
        bool ok = p.server->recvAll(&c, 1, e);
        return std::make_pair(ok, e);
    });
    while (reader == 0) std::this_thread::yield();
    // Makes sure the interrupt hits a read that is already waiting, not one that has yet to begin.
    ASSERT_TRUE(WaitUntilBlocked(reader));
    auto started = std::chrono::steady_clock::now();
    p.server->interrupt();
    auto [ok, e] = reading.get();
    EXPECT_FALSE(ok);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(e, "Verbindung zu 127.0.0.1 unterbrochen oder Zeitüberschreitung");
    char c = 'x';
    // The interrupt is lasting: a later send fails too, with a text of its own that tells it from
    // the failed read.
    EXPECT_FALSE(p.server->sendAll(&c, 1, e));
    EXPECT_EQ(e, "Verbindung zu 127.0.0.1 unterbrochen (Senden)");
}

// A cancel from another thread ends a wait at once: a handshake with a host
// that accepted and never answers, a read on an established connection,
// and every wait after it.
TEST(Tls, ACancelEndsEveryWaitOfItsConnectionsAtOnce) {
    Identity a = NewIdentity("A"), b = NewIdentity("B");
    std::string err;
    auto cctx = TlsContext::create(b, false, err);
    NetListener silent;
    // The kernel completes the TCP connection from the backlog, but nobody answers the TLS
    // handshake, so connect gets past the first step and then waits.
    ASSERT_TRUE(silent.listen("127.0.0.1", {0}, err)) << err;  // never accepted
    struct Case {
        const char* what;
        std::function<bool(const NetCancel&)> wait;
    };
    ConnectedPair pair = ConnectPair(a, b);
    ASSERT_TRUE(pair.server && pair.client);
    const Case cases[] = {
        {"handshake",
         [&](const NetCancel& cancel) {
             std::string e;
             return NetConnection::connect(*cctx, "127.0.0.1", silent.port, 30000, e, &cancel) != nullptr;
         }},
        {"wait on a socket",
         [&](const NetCancel& cancel) { return WaitSocket(pair.client->fd, true, 30000, &cancel); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, because a cancel stays in force once given.
        NetCancel cancel;
        std::atomic<pid_t> waiter{0};
        auto waiting = std::async(std::launch::async, [&] {
            waiter = CurrentThreadId();
            return c.wait(cancel);
        });
        while (waiter == 0) std::this_thread::yield();
        ASSERT_TRUE(WaitUntilBlocked(waiter));
        const auto started = std::chrono::steady_clock::now();
        cancel.cancel();
        EXPECT_FALSE(waiting.get());
        // Both waits were allowed 30000 ms, so returning within five seconds can only be due to
        // the cancel.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_TRUE(cancel.cancelled());
        // Runs the same wait again with the cancel already given; it must fail without waiting for
        // the peer.
        EXPECT_FALSE(c.wait(cancel)) << "a cancelled wait does not begin";
    }
}

TEST(Tls, ConnectFailuresNameTheTarget) {
    if (!InNetNamespace()) return RunInNamespace("");
    Identity a = NewIdentity("A");
    std::string err;
    auto ctx = TlsContext::create(a, false, err);
    // Nobody listens on this port, so the connection is refused, and the message names address and
    // port.
    int port = FreeTcpPort();
    EXPECT_EQ(NetConnection::connect(*ctx, "127.0.0.1", port, 2000, err), nullptr);
    EXPECT_EQ(err, "keine Verbindung zu 127.0.0.1:" + std::to_string(port));
    // The top-level domain \"invalid\" is reserved and never resolves. A failed lookup has its own
    // message, without the port, since no connection was tried.
    EXPECT_EQ(NetConnection::connect(*ctx, "rechner-gibt-es-nicht.invalid", port, 2000, err), nullptr);
    EXPECT_EQ(err, "Rechner nicht gefunden: rechner-gibt-es-nicht.invalid");
}

TEST(Tls, DeadlineEndsAHandshakeThatTricklesIn) {
    Identity a = NewIdentity("A");
    std::string err;
    auto sctx = TlsContext::create(a, true, err);
    NetListener l;
    ASSERT_TRUE(l.listen("127.0.0.1", {0}, err)) << err;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(l.port));
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::atomic<bool> done{false};
    // A byte of a TLS record header now and then: every single wait stays
    // far below the time-out, only the deadline can end this.
    std::thread trickle([&] {
        // Starts a record of 0x0200 = 512 bytes but supplies only six of them. sizeof counts the
        // closing NUL, hence the minus one; strlen would stop at the first zero byte.
        const char hello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
        for (size_t i = 0; i < sizeof hello - 1 && !done; ++i) {
            if (send(s, hello + i, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::string addr;
    long fd = l.accept(2000, addr);
    ASSERT_GE(fd, 0);
    auto started = std::chrono::steady_clock::now();
    // A single wait may take 5000 ms, the whole handshake only 500 ms.
    auto c = NetConnection::accept(*sctx, fd, addr, 5000, err, 500);
    auto took = std::chrono::steady_clock::now() - started;
    // The thread is ended and joined before its socket is closed, so it never sends on a closed
    // descriptor.
    done = true;
    trickle.join();
    close(s);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(err.rfind("TLS-Handshake mit 127.0.0.1 gescheitert", 0), 0u) << err;
    // The bytes alone take about 11 * 100 = 1100 ms, and the socket then stays open and silent.
    // Without the deadline the next wait would add up to 5000 ms, far beyond this limit.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(Tls, ListenerTakesTheFirstFreePortOfItsList) {
    std::string err;
    NetListener first, second, third;
    ASSERT_TRUE(first.listen("127.0.0.1", {0}, err)) << err;
    EXPECT_GT(first.port, 0);
    int free = FreeTcpPort();
    // The first port of the list is held by the first listener, so the second has to move on to
    // the next one.
    ASSERT_TRUE(second.listen("127.0.0.1", {first.port, free}, err)) << err;
    EXPECT_EQ(second.port, free);
    EXPECT_FALSE(third.listen("127.0.0.1", {first.port, second.port}, err));
    // With every port taken, the message names the last one tried.
    EXPECT_EQ(err, "Port " + std::to_string(second.port) + " belegt");
    EXPECT_EQ(third.fd, -1);
    // An empty list leaves nothing to try. \"localhost\" fails although port 0 is always
    // available, so the address has to be numeric; names are not looked up.
    struct Case {
        std::string address;
        std::vector<int> ports;
    } cases[] = {{"127.0.0.1", {}}, {"localhost", {0}}};
    for (const auto& c : cases) {
        EXPECT_FALSE(third.listen(c.address, c.ports, err)) << c.address;
        EXPECT_EQ(err, "kein freier Port") << c.address;
    }
    first.close();
    EXPECT_EQ(first.fd, -1);
    // Closing resets both fields, so a closed listener does not report its old port.
    EXPECT_EQ(first.port, 0);
}

TEST(Tls, DualStackListenerReportsIpv4PeersPlainly) {
    if (!InNetNamespace()) return RunInNamespace("");
    std::string err;
    NetListener l;
    // With an empty address one socket serves IPv4 and IPv6.
    ASSERT_TRUE(l.listen("", {0}, err)) << err;
    struct Case {
        int family;
        std::string expected;
    } cases[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "::1"}};
    for (const auto& c : cases) {
        int s = socket(c.family, SOCK_STREAM, 0);
        int rc;
        if (c.family == AF_INET) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(l.port));
            rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(static_cast<uint16_t>(l.port));
            rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        ASSERT_EQ(rc, 0);
        std::string peer;
        long fd = l.accept(2000, peer);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(peer, c.expected);
        // The accepted descriptor belongs to the caller, who closes it here because no
        // NetConnection takes it over.
        close(static_cast<int>(fd));
        close(s);
    }
}
