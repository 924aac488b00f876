// The pool that reads bodies and checks signatures ahead of the import's
// writer (see kb_import_checks.h for why its outcomes never change a
// decision).
#include "store/kb_import_checks.h"

#include "core/identity.h"
#include "core/signing_bytes.h"
#include "store/kb_internal.h"
#include "store/stmt.h"

#include <sched.h>

KbImportChecks::KbImportChecks(const std::vector<KbRecordData>& records, const std::string& databaseUuid,
                               std::map<std::string, std::string> keys, size_t threads)
    : records_(records),
      databaseUuid_(databaseUuid),
      keys_(std::move(keys)),
      slots_(std::make_unique<Slot[]>(records.size())) {
    // A thread per record at most: a batch of one is the writer's alone.
    threads = std::min(threads, records.size() > 1 ? records.size() - 1 : 0);
    threads_.reserve(threads);
    try {
        for (size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
        // Fewer threads only make the writer do more itself.
    }
}

KbImportChecks::~KbImportChecks() {
    stop_.store(true);
    writer_.fetch_add(kAhead);
    writer_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

namespace {

std::atomic<int> fixedThreads{-1};

}  // namespace

void KbImportChecks::setThreads(int threads) { fixedThreads.store(threads); }

size_t KbImportChecks::poolThreads() {
    const int fixed = fixedThreads.load();
    if (fixed >= 0) return static_cast<size_t>(fixed);
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t cores = 1;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = static_cast<size_t>(CPU_COUNT(&set));
    else if (std::thread::hardware_concurrency() > 0)
        cores = std::thread::hardware_concurrency();
    return cores > 1 ? cores - 1 : 0;
}

void KbImportChecks::reached(size_t i) {
    // What the writer has passed without asking is no longer needed.
    if (i > 0 && slots_[i - 1].state.load() == 2) slots_[i - 1].outcome = KbRecordPrecheck();
    writer_.store(i);
    writer_.notify_all();
}

KbRecordPrecheck& KbImportChecks::at(size_t i) {
    Slot& slot = slots_[i];
    int state = 0;
    if (slot.state.compare_exchange_strong(state, 1)) {
        run(i);
        slot.state.store(2);
        return slot.outcome;
    }
    while ((state = slot.state.load()) != 2) slot.state.wait(state);
    return slot.outcome;
}

void KbImportChecks::work() {
    for (;;) {
        const size_t i = next_.fetch_add(1);
        if (i >= records_.size()) return;
        size_t writer = writer_.load();
        while (!stop_.load() && i >= writer + kAhead) {
            writer_.wait(writer);
            writer = writer_.load();
        }
        if (stop_.load()) return;
        Slot& slot = slots_[i];
        int state = 0;
        if (!slot.state.compare_exchange_strong(state, 1)) continue;  // the writer came first
        run(i);
        slot.state.store(2);
        slot.state.notify_all();
    }
}

void KbImportChecks::run(size_t i) {
    const KbRecordData& record = records_[i];
    KbRecordPrecheck& out = slots_[i].outcome;
    // Whatever fails here is left undone: the writer then does it itself and
    // meets the failure where it would have met it anyway.
    try {
        if (record.kind == "rev") {
            auto deleted = record.fields.find("deleted");
            auto body = record.fields.find("body");
            if (deleted != record.fields.end() && deleted->second == "0" && body != record.fields.end() &&
                body->second.size() <= kMaxEarlyBody) {
                out.bodyValid = KbdRead(body->second, out.body, out.bodyError);
                out.bodyRead = true;
            }
        }
        std::vector<std::string> fields;
        std::string signer, signature;
        if (record.kind == "succ" || !KbSigningListOf(record, fields, signer, signature) || signature.size() != 64)
            return;
        std::string key;
        if (record.kind == "prof") {
            key = fields[1];  // a profile is checked with its own key
        } else {
            auto known = keys_.find(signer);
            if (known == keys_.end()) return;
            key = known->second;
        }
        if (key.size() != 32) return;
        std::string bytes = KbSigningBytes(record.kind, databaseUuid_, record.uuid, fields);
        out.signatureValid = Identity::verify(key, bytes, signature);
        out.keyYieldsSigner = Identity::uuidFromPublicKey(key) == signer;
        out.signer = std::move(signer);
        out.key = std::move(key);
        out.bytes = std::move(bytes);
        out.signature = std::move(signature);
        out.signatureChecked = true;
    } catch (const std::exception&) {
        out = KbRecordPrecheck();
    }
}
