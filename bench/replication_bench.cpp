// Helpers and the signature floors for bench/report, which times replication
// and the manifest import against the least work of the same job: copying
// the file, and checking (or making) as many Ed25519 signatures, on as many
// cores as Tavri spreads them over.
//
//   replication_bench replica SOURCE.kb TARGET.kb ID   an empty replica of SOURCE, offered over the network
//   replication_bench offer KB ID                       offers KB over the network
//   replication_bench verify N                          seconds to check N signatures on all cores
//   replication_bench sign N                            seconds to make N signatures on all cores
//   replication_bench [benchmark options]               the per-signature benchmark
//
// "All cores" are those this process may run on, as for Tavri's pools; each
// thread keeps its key object, as the bare floor does.
#include "core/identity.h"
#include "store/knowledge_base.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Messages of about the size of a record's signing bytes.
struct Signed {
    Identity identity;
    std::vector<std::string> messages, signatures;
};

Signed MakeSigned(size_t n) {
    Signed s;
    std::string err;
    if (!Identity::create("Bench", s.identity, err)) abort();
    for (size_t i = 0; i < n; ++i) {
        std::string message = "rev|" + std::to_string(i) + "|" + std::string(300, 'x');
        std::string signature;
        if (!s.identity.sign(message, signature, err)) abort();
        s.messages.push_back(std::move(message));
        s.signatures.push_back(std::move(signature));
    }
    return s;
}

size_t Cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
    return static_cast<size_t>(CPU_COUNT(&set));
}

// Runs work(i) for i below n on every core, each thread with its own state
// made by `make`; the wall time in seconds.
template <typename Make, typename Work>
double OnAllCores(size_t n, Make make, Work work) {
    std::atomic<size_t> next{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t t = 0; t < Cores(); ++t)
        threads.emplace_back([&] {
            auto state = make();
            for (size_t i; (i = next.fetch_add(1)) < n;) work(state, i);
        });
    for (std::thread& thread : threads) thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct KeyOwner {
    EVP_PKEY* key = nullptr;
    ~KeyOwner() { EVP_PKEY_free(key); }
};

int VerifySeconds(size_t n) {
    Signed s = MakeSigned(std::min<size_t>(n, 4096));
    std::atomic<size_t> good{0};
    const double seconds = OnAllCores(
        n,
        [&] {
            auto owner = std::make_unique<KeyOwner>();
            owner->key = EVP_PKEY_new_raw_public_key(
                EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(s.identity.public_key.data()), 32);
            return owner;
        },
        [&](std::unique_ptr<KeyOwner>& owner, size_t i) {
            const size_t k = i % s.messages.size();
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, owner->key) == 1 &&
                            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(s.signatures[k].data()), 64,
                                             reinterpret_cast<const unsigned char*>(s.messages[k].data()),
                                             s.messages[k].size()) == 1;
            EVP_MD_CTX_free(ctx);
            if (ok) good.fetch_add(1);
        });
    if (good.load() != n) return 1;
    printf("%.6f\n", seconds);
    return 0;
}

int SignSeconds(size_t n) {
    Identity identity;
    std::string err;
    if (!Identity::create("Bench", identity, err)) return 1;
    const std::string message = "rev|" + std::string(300, 'x');
    std::atomic<size_t> made{0};
    const double seconds = OnAllCores(
        n,
        [&] {
            auto owner = std::make_unique<KeyOwner>();
            owner->key = identity.createPrivateKey().release();
            return owner;
        },
        [&](std::unique_ptr<KeyOwner>& owner, size_t) {
            unsigned char signature[64];
            size_t length = sizeof signature;
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, owner->key) == 1 &&
                            EVP_DigestSign(ctx, signature, &length,
                                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
            EVP_MD_CTX_free(ctx);
            if (ok) made.fetch_add(1);
        });
    if (made.load() != n) return 1;
    printf("%.6f\n", seconds);
    return 0;
}

bool Offer(KnowledgeBase& kb, std::string& err) { return kb.setNetReplication(true, err); }

int OfferFile(const std::string& path, const std::string& idPath) {
    Identity identity;
    std::string err;
    std::unique_ptr<KnowledgeBase> kb;
    if (!Identity::load(idPath, identity, err) || !(kb = KnowledgeBase::open(path, identity, err)) ||
        !Offer(*kb, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

int MakeReplica(const std::string& source, const std::string& target, const std::string& idPath) {
    Identity identity;
    std::string err;
    if (!Identity::load(idPath, identity, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    KnowledgeBase::Probe probe;
    std::unique_ptr<KnowledgeBase> kb;
    if (!KnowledgeBase::probe(source, probe, err) ||
        !(kb = KnowledgeBase::create(target, "Replik", identity, err, probe.databaseUuid, false)) || !Offer(*kb, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

void BM_VerifySignature(benchmark::State& state) {
    Signed s = MakeSigned(256);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Identity::verify(s.identity.public_key, s.messages[i], s.signatures[i]));
        i = (i + 1) % s.messages.size();
    }
}
BENCHMARK(BM_VerifySignature);

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "replica" && argc == 5) return MakeReplica(argv[2], argv[3], argv[4]);
    if (command == "offer" && argc == 4) return OfferFile(argv[2], argv[3]);
    if (command == "verify" && argc == 3) return VerifySeconds(std::strtoull(argv[2], nullptr, 10));
    if (command == "sign" && argc == 3) return SignSeconds(std::strtoull(argv[2], nullptr, 10));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
