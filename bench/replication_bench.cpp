// Helpers and the signature floor for bench/replication_bench.sh, which times
// "tavri --replicate" into an empty replica against the floor of the same
// work: a plain file copy plus checking as many Ed25519 signatures.
//
//   replication_bench replica SOURCE.kb TARGET.kb ID   an empty replica of SOURCE
//   replication_bench verify N                         seconds to check N signatures
//   replication_bench [benchmark options]              the per-signature benchmark
#include "core/identity.h"
#include "store/knowledge_base.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

int MakeReplica(const std::string& source, const std::string& target, const std::string& idPath) {
    Identity identity;
    std::string err;
    if (!Identity::load(idPath, identity, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    KnowledgeBase::Probe probe;
    if (!KnowledgeBase::probe(source, probe, err) ||
        !KnowledgeBase::create(target, "Replik", identity, err, probe.databaseUuid, false)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

int VerifySeconds(size_t n) {
    Signed s = MakeSigned(n);
    auto start = std::chrono::steady_clock::now();
    size_t good = 0;
    for (size_t i = 0; i < n; ++i)
        good += Identity::verify(s.identity.public_key, s.messages[i], s.signatures[i]) ? 1 : 0;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (good != n) return 1;
    printf("%.6f\n", seconds);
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
    if (command == "verify" && argc == 3) return VerifySeconds(std::strtoull(argv[2], nullptr, 10));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
