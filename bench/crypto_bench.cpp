// Cost of the core's cryptography against the floor of the same primitive in
// the same run: signing and verifying (a key object per call against a kept
// one), sealing and opening, key wrapping, Argon2id at the defaults.
#include "core/crypto.h"
#include "core/identity.h"
#include "core/identity_internal.h"

#include <argon2.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// OpenSSL and Argon2 take unsigned char pointers. The writable overload gives access to the
// string's present bytes only, so an output string must have its full size before the call.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Made on the first call and then shared, so that signing and verifying work with the two halves
// of one key pair.
Identity& BenchIdentity() {
    static Identity id = [] {
        Identity made;
        std::string err;
        Identity::create("bench", made, err);
        return made;
    }();
    return id;
}

const std::string kMessage(256, 'm');  // about the size of a record's signing bytes

void BM_Sign(benchmark::State& state) {
    std::string sig, err;
    for (auto _ : state) benchmark::DoNotOptimize(BenchIdentity().sign(kMessage, sig, err));
}
BENCHMARK(BM_Sign);

void BM_SignFloor(benchmark::State& state) {
    const Identity& id = BenchIdentity();
    // The key object is made once, outside the loop; this is what sets the floor apart from a key
    // object per call. Both raw Ed25519 keys are 32 bytes long.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, U(id.private_key), 32);
    std::string sig(64, '\0');
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Goes in as the room in sig and comes out as the length written, so it is set anew for
        // each signature.
        size_t len = 64;
        // The digest stays null because Ed25519 does its own hashing; OpenSSL refuses a digest
        // named here.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, U(sig), &len, U(kMessage), kMessage.size());
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
}
BENCHMARK(BM_SignFloor);

void BM_Verify(benchmark::State& state) {
    std::string sig, err;
    // Signed once before the loop, so that only verifying is timed.
    BenchIdentity().sign(kMessage, sig, err);
    for (auto _ : state) benchmark::DoNotOptimize(Identity::verify(BenchIdentity().public_key, kMessage, sig));
}
BENCHMARK(BM_Verify);

void BM_VerifyFloor(benchmark::State& state) {
    std::string sig, err;
    BenchIdentity().sign(kMessage, sig, err);
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, U(BenchIdentity().public_key), 32);
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key);
        benchmark::DoNotOptimize(EVP_DigestVerify(ctx, U(sig), 64, U(kMessage), kMessage.size()));
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
}
BENCHMARK(BM_VerifyFloor);

// 32 bytes, the key length of AES-256.
const std::string kKey(32, 'k');

void BM_SealData(benchmark::State& state) {
    std::string plain(static_cast<size_t>(state.range(0)), 'p'), out;
    for (auto _ : state) benchmark::DoNotOptimize(CryptoSealData(kKey, "aad", plain, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// The arguments become part of the names: 1 << 20 is reported as BM_SealData/1048576, and
// RatioReporter looks it up under that name.
BENCHMARK(BM_SealData)->Arg(1024)->Arg(1 << 20);

void BM_OpenData(benchmark::State& state) {
    std::string plain(static_cast<size_t>(state.range(0)), 'p'), sealed, out;
    CryptoSealData(kKey, "aad", plain, sealed);
    for (auto _ : state) benchmark::DoNotOptimize(CryptoOpenData(kKey, "aad", sealed, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenData)->Arg(1024)->Arg(1 << 20);

// Bare AES-256-GCM into a preallocated buffer with one kept context.
void BM_GcmFloor(benchmark::State& state) {
    // The 16 extra bytes hold the GCM tag behind the ciphertext: for 1024 bytes of text the buffer
    // has 1040 and the tag starts at 1024.
    std::string plain(static_cast<size_t>(state.range(0)), 'p'), out(plain.size() + 16, '\0');
    const std::string nonce(12, 'n');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, U(kKey), U(nonce));
    for (auto _ : state) {
        int len = 0;
        // Null for cipher and key keeps those set before the loop, so the key is not expanded
        // again. Setting the nonce starts a new message, which a finished context needs.
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, U(nonce));
        // A null output marks these bytes as additional data, which must go in before the text.
        // The temporary string lives until the end of the statement.
        EVP_EncryptUpdate(ctx, nullptr, &len, U(std::string("aad")), 3);
        EVP_EncryptUpdate(ctx, U(out), &len, U(plain), static_cast<int>(plain.size()));
        // GCM adds no bytes here, but this call completes the tag, so it has to come before the
        // tag is fetched.
        EVP_EncryptFinal_ex(ctx, U(out) + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, U(out) + plain.size());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GcmFloor)->Arg(1024)->Arg(1 << 20);

CryptoRecipient& BenchRecipient(std::string& privateKey) {
    // Declared before r, whose initializer writes the private key into it.
    static std::string priv;
    static CryptoRecipient r = [] {
        CryptoRecipient made;
        made.identity = "0f4c7a1e-1111-8222-9333-444455556666";
        CryptoX25519Generate(priv, made.public_key);
        return made;
    }();
    privateKey = priv;
    return r;
}

void BM_WrapKey(benchmark::State& state) {
    std::string priv;
    // A copy, because CryptoWrapKey stores its result in the recipient and the shared one should
    // stay as generated.
    CryptoRecipient r = BenchRecipient(priv);
    const std::string content(32, 'c');
    for (auto _ : state) benchmark::DoNotOptimize(CryptoWrapKey(content, "doc", r));
}
BENCHMARK(BM_WrapKey);

void BM_UnwrapKey(benchmark::State& state) {
    std::string priv, out;
    CryptoRecipient r = BenchRecipient(priv);
    // Puts the wrapped key into r, where CryptoUnwrapKey then finds it; done once, outside the
    // timing.
    CryptoWrapKey(std::string(32, 'c'), "doc", r);
    for (auto _ : state) benchmark::DoNotOptimize(CryptoUnwrapKey(r, "doc", priv, out));
}
BENCHMARK(BM_UnwrapKey);

// One X25519 agreement with kept key objects: the heart of a wrap.
void BM_X25519Floor(benchmark::State& state) {
    std::string priv, peerPriv, peerPub;
    CryptoRecipient r = BenchRecipient(priv);
    // Only the public half of this second pair is used, as the other side of the agreement.
    CryptoX25519Generate(peerPriv, peerPub);
    EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, U(priv), 32);
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, U(peerPub), 32);
    std::string shared(32, '\0');
    for (auto _ : state) {
        // The context is new for each agreement while both key objects are kept. The order is
        // fixed: init, then the peer, then derive.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
        size_t len = 32;
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, peer);
        EVP_PKEY_derive(ctx, U(shared), &len);
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(own);
    EVP_PKEY_free(peer);
}
BENCHMARK(BM_X25519Floor);

void BM_Argon2idDefaults(benchmark::State& state) {
    std::string key;
    const std::string salt(16, 's');
    for (auto _ : state) benchmark::DoNotOptimize(Argon2idDeriveKey("Passwort", salt, IdentityKdf(), key));
}
// The fixed count adds "/iterations:5" to the reported name. RatioReporter searches for that full
// name, so a new count must be entered there as well.
BENCHMARK(BM_Argon2idDefaults)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same parameters as the defaults, lanes included, on one thread like
// the derivation: argon2id_hash_raw would make the lanes threads.
void BM_Argon2idFloor(benchmark::State& state) {
    const IdentityKdf kdf;
    unsigned char out[32];
    std::string pwd = "Passwort", salt(16, 's');
    for (auto _ : state) {
        // Zeroed, so the optional secret, additional data and allocator callbacks are absent and
        // the library uses its own memory handling.
        argon2_context ctx{};
        ctx.out = out;
        ctx.outlen = 32;
        ctx.pwd = U(pwd);
        ctx.pwdlen = static_cast<uint32_t>(pwd.size());
        ctx.salt = U(salt);
        ctx.saltlen = static_cast<uint32_t>(salt.size());
        ctx.t_cost = kdf.iterations;
        ctx.m_cost = kdf.memcost;
        // Lanes are part of the hash's definition and change its result; the thread count below
        // only decides how many lanes are computed at once.
        ctx.lanes = kdf.lanes;
        ctx.threads = 1;
        ctx.version = ARGON2_VERSION_13;
        benchmark::DoNotOptimize(argon2_ctx(&ctx, Argon2_id));
    }
}
BENCHMARK(BM_Argon2idFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints, after the usual table, each measurement against its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keeps plain runs and leaves out aggregates such as mean or median. With repetitions the
        // last run of a name wins. Times are in each benchmark's own unit, so the two sides of a
        // pair must be registered with the same one.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Names must match the reported ones exactly, arguments included; a pair with an unknown
        // name is silently left out. Sealing and opening share the GCM floor, wrapping and
        // unwrapping the X25519 floor.
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_Sign", "BM_SignFloor"},
            {"BM_Verify", "BM_VerifyFloor"},
            {"BM_SealData/1024", "BM_GcmFloor/1024"},
            {"BM_OpenData/1024", "BM_GcmFloor/1024"},
            {"BM_SealData/1048576", "BM_GcmFloor/1048576"},
            {"BM_OpenData/1048576", "BM_GcmFloor/1048576"},
            {"BM_WrapKey", "BM_X25519Floor"},
            {"BM_UnwrapKey", "BM_X25519Floor"},
            {"BM_Argon2idDefaults/iterations:5", "BM_Argon2idFloor/iterations:5"},
        };
        for (auto [name, floor] : pairs) {
            auto a = times_.find(name), b = times_.find(floor);
            // Either side may be missing when a filter selected only some benchmarks. A
            // measurement of 30 ns over a floor of 20 ns prints 1.50 x.
            if (a != times_.end() && b != times_.end() && b->second > 0)
                std::printf("%-34s %6.2f x %s\n", name, a->second / b->second, floor);
        }
    }

private:
    // Time per iteration by benchmark name, gathered in ReportRuns and read in Finalize once all
    // runs are over.
    std::map<std::string, double> times_;
};

}  // namespace

// Written out instead of BENCHMARK_MAIN because the reporter has to be handed to the run.
// Initialize comes first, as it reads the library's flags, the filter among them.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
