// The pool that reads bodies and checks signatures ahead of the import's
// writer (see kb_import_checks.h for why its outcomes never change a
// decision).
#include "store/kb_import_checks.h"

#include "core/identity.h"
#include "core/signing_bytes.h"
#include "core/thread.h"
#include "store/kb_internal.h"
#include "store/stmt.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

KbImportChecks::KbImportChecks(const std::vector<KbRecordData>& records, const std::string& databaseUuid,
                               std::map<std::string, std::string> keys, size_t threads)
    : records_(records),
      databaseUuid_(databaseUuid),
      keys_(std::move(keys)),
      slots_(std::make_unique<Slot[]>(records.size())) {
    // A thread per record at most: a batch of one is the writer's alone.
    // Fewer threads only make the writer do more itself.
    threads = std::min(threads, records.size() > 1 ? records.size() - 1 : 0);
    if (threads > 0) workers_.emplace(threads, [this] { work(); });
}

KbImportChecks::~KbImportChecks() {
    stop_.store(true);
    writer_.fetch_add(kAhead);
    writer_.notify_all();
    workers_.reset();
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
    else if (CoreThread::hardwareThreads() > 0)
        cores = CoreThread::hardwareThreads();
    return cores > 1 ? cores - 1 : 0;
}

void KbImportChecks::reached(size_t i) {
    // What the writer has passed without asking is no longer needed: a part
    // nobody has begun is closed, and the outcome let go once both parts are
    // closed (a part still under way keeps its few bytes until the end).
    if (i > 0) {
        Slot& passed = slots_[i - 1];
        for (std::atomic<int>& state : passed.state) {
            int open = 0;
            state.compare_exchange_strong(open, 2);
        }
        if (passed.state[Body].load() == 2 && passed.state[Signature].load() == 2) passed.outcome = KbRecordPrecheck();
    }
    writer_.store(i);
    // Threads waiting for the body window are woken in steps, not at every
    // record: each wake-up of them all costs the writer's core more than a
    // body read early saves. The writer never waits for such a thread (it
    // does what nobody has begun), so a late wake-up costs no progress.
    if (i % kWakeStep == 0) writer_.notify_all();
}

namespace {

// The members the body part fills, and those the signature part fills.
void MoveBody(KbRecordPrecheck& from, KbRecordPrecheck& to) {
    to.bodyRead = from.bodyRead;
    to.bodyValid = from.bodyValid;
    to.bodyError = std::move(from.bodyError);
    to.body = std::move(from.body);
    to.blobIds = std::move(from.blobIds);
    to.derived = std::move(from.derived);
}

void MoveSignature(KbRecordPrecheck& from, KbRecordPrecheck& to) {
    to.fieldsChecked = from.fieldsChecked;
    to.fieldsValid = from.fieldsValid;
    to.fieldsReason = std::move(from.fieldsReason);
    to.signatureChecked = from.signatureChecked;
    to.signer = std::move(from.signer);
    to.keyYieldsSigner = from.keyYieldsSigner;
    to.key = std::move(from.key);
    to.bytes = std::move(from.bytes);
    to.signature = std::move(from.signature);
    to.signatureValid = from.signatureValid;
}

// Whether a part a thread of the pool is working on is finished within a
// little more than a signature check takes: a thread that has not finished by
// then has most likely lost its core to another, for a time slice. The writer
// waits on its own core, without giving it away.
bool FinishesSoon(const std::atomic<int>& state) {
    constexpr std::chrono::microseconds kWait{200};
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (state.load() != 2) {
        if (std::chrono::steady_clock::now() >= until) return false;
    }
    return true;
}

}  // namespace

KbRecordPrecheck& KbImportChecks::at(size_t i) {
    Slot& slot = slots_[i];
    bool underWay[2] = {false, false};
    for (Part part : {Body, Signature}) {
        if (claimAndRun(i, part, writerVerifier_)) continue;
        // A thread is still on it and nobody has begun the next record's
        // part: the pool is behind the writer (few cores), and the writer
        // does that part instead of waiting idle on the core the pool needs.
        if (slot.state[part].load() != 2 && i + 1 < records_.size()) claimAndRun(i + 1, part, writerVerifier_);
        underWay[part] = !FinishesSoon(slot.state[part]);
    }
    if (!underWay[Body] && !underWay[Signature]) return slot.outcome;
    // The thread goes on filling its part of the slot's outcome, which is
    // let be; the other part, finished, is taken from there.
    writerOutcome_ = KbRecordPrecheck();
    if (underWay[Body])
        readBody(i, writerOutcome_);
    else
        MoveBody(slot.outcome, writerOutcome_);
    if (underWay[Signature])
        checkSignature(i, writerOutcome_, writerVerifier_);
    else
        MoveSignature(slot.outcome, writerOutcome_);
    return writerOutcome_;
}

size_t KbImportChecks::nextOf(Part part, size_t end) {
    size_t i = next_[part].load();
    while (i < end && !next_[part].compare_exchange_weak(i, i + 1)) {
    }
    return i;
}

bool KbImportChecks::claimAndRun(size_t i, Part part, IdentityVerifier& verifier) {
    std::atomic<int>& state = slots_[i].state[part];
    int open = 0;
    if (!state.compare_exchange_strong(open, 1)) return false;
    if (part == Body)
        readBody(i, slots_[i].outcome);
    else
        checkSignature(i, slots_[i].outcome, verifier);
    state.store(2);
    return true;
}

void KbImportChecks::work() {
    const size_t size = records_.size();
    IdentityVerifier verifier;
    while (!stop_.load()) {
        // Bodies near the writer first: it needs them soonest, and they are
        // the part whose look-ahead is bounded.
        const size_t writer = writer_.load();
        const size_t window = std::min(size, writer + kAhead);
        if (size_t i = nextOf(Body, window); i < window) {
            claimAndRun(i, Body, verifier);
            continue;
        }
        if (size_t i = nextOf(Signature, size); i < size) {
            claimAndRun(i, Signature, verifier);
            continue;
        }
        if (next_[Body].load() >= size) return;
        writer_.wait(writer);  // bodies beyond the window wait for the writer
    }
}

void KbImportChecks::readBody(size_t i, KbRecordPrecheck& out) const {
    const KbRecordData& record = records_[i];
    if (record.kind != "rev") return;
    // Whatever fails here is left undone: the writer then reads the body
    // itself and meets the failure where it would have met it anyway.
    try {
        auto deleted = record.fields.find("deleted");
        auto body = record.fields.find("body");
        if (deleted != record.fields.end() && deleted->second == "0" && body != record.fields.end() &&
            body->second.size() <= kMaxEarlyBody) {
            out.bodyValid = KbdRead(body->second, out.body, out.bodyError);
            if (out.bodyValid) {
                out.blobIds = KbdBlobIds(out.body);
                out.derived = KbDeriveContent(out.body);
                out.body = KbdDocument();
            }
            out.bodyRead = true;
        }
    } catch (const std::exception&) {
        out.bodyRead = false;
        out.bodyValid = false;
        out.bodyError.clear();
        out.body = KbdDocument();
        out.blobIds.clear();
        out.derived = KbDerivedContent();
    }
}

void KbImportChecks::checkSignature(size_t i, KbRecordPrecheck& out, IdentityVerifier& verifier) const {
    const KbRecordData& record = records_[i];
    try {
        out.fieldsValid = KbValidateRecordAlone(record, out.fieldsReason);
        out.fieldsChecked = true;
    } catch (const std::exception&) {
        out.fieldsChecked = false;  // the writer checks them itself
        out.fieldsReason.clear();
    }
    // Left undone on any failure: the writer then checks the signature
    // itself.
    try {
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
        const bool valid = verifier.verify(key, bytes, signature);
        out.signatureValid = valid;
        out.keyYieldsSigner = Identity::uuidFromPublicKey(key) == signer;
        out.signer = std::move(signer);
        out.key = std::move(key);
        out.bytes = std::move(bytes);
        out.signature = std::move(signature);
        out.signatureChecked = true;
    } catch (const std::exception&) {
        out.signatureChecked = false;
        out.signatureValid = false;
        out.keyYieldsSigner = false;
        out.signer.clear();
        out.key.clear();
        out.bytes.clear();
        out.signature.clear();
    }
}
