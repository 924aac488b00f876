// The work of an import that depends on each record alone - reading a
// revision's body with what it gives the derived rows, and checking a
// signature - done for the records of a batch on every core while the one
// writer walks the batch in order.
//
// The pool decides nothing. The writer still takes every decision in the
// batch's order, against the file as it stands at that record; it only takes
// an outcome from the pool where the pool worked on exactly the inputs the
// writer has then (the same body, or the same key, signing bytes and
// signature), and works itself otherwise. So a record whose signer's profile
// comes later in the batch, or was refused, is refused as before, although
// the pool checked its signature with that profile's key long before.
#pragma once

#include "core/identity.h"
#include "kbd/kbd.h"
#include "store/kb_derived_batch.h"
#include "store/kb_types.h"
#include "store/kb_workers.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The outcome of the record-only work for one record.
struct KbRecordPrecheck {
    bool fieldsChecked = false;  // KbValidateRecordAlone ran: valid, or the reason
    bool fieldsValid = false;
    std::string fieldsReason;
    // The revision's body was read; a valid one gives `blobIds` and
    // `derived`, and is let go at once by the thread that read it (`body`
    // stays empty): the writer needs nothing else of it.
    bool bodyRead = false;
    bool bodyValid = false;
    std::string bodyError;
    KbdDocument body;
    std::vector<std::string> blobIds;  // KbdBlobIds
    KbDerivedContent derived;
    bool signatureChecked = false;  // `signature` was checked against `key` over `bytes`
    std::string signer;             // the identity whose key `key` is meant to be
    bool keyYieldsSigner = false;   // `key` is the key of that identity
    std::string key;
    std::string bytes;
    std::string signature;
    bool signatureValid = false;
};

class KbImportChecks {
public:
    // `keys`: for each signer, the public key its records are expected to be
    // signed with (a profile stored already or one in the batch). `threads`
    // may be 0: the writer then does everything itself as it comes.
    KbImportChecks(const std::vector<KbRecordData>& records, const std::string& databaseUuid,
                   std::map<std::string, std::string> keys, size_t threads);
    ~KbImportChecks();
    KbImportChecks(const KbImportChecks&) = delete;
    KbImportChecks& operator=(const KbImportChecks&) = delete;

    // The writer has come to record i: the pool may read bodies up to a
    // bounded number of records ahead of it.
    void reached(size_t i);
    // Record i's outcome. A part no thread of the pool has begun is worked out
    // here, and so is one a thread has not finished shortly: on a busy
    // machine that thread may not run again for a time slice (milliseconds)
    // while the part costs the writer a fraction of one. For the writer only,
    // once per record; the outcome holds until the next call.
    KbRecordPrecheck& at(size_t i);

    // Threads for a pool: the cores this process may run on, less the one the
    // writer runs on; or the number fixed by setThreads.
    static size_t poolThreads();
    // Fixes the number of threads for the imports that follow, for tests and
    // measurements; negative gives the machine's number back. With 0 the
    // writer works as it comes to each record, without a pool.
    static void setThreads(int threads);

    // How far the pool reads bodies ahead of the writer, in records: it
    // bounds the bodies held read at a time. A signature check holds only
    // the few hundred bytes it signed, so the pool checks signatures across
    // the whole batch and keeps doing so while the writer waits on the file.
    static constexpr size_t kAhead = 64;
    // Every this many records the writer wakes threads that wait for the
    // window to move.
    static constexpr size_t kWakeStep = 16;
    // A larger body is read by the writer when it comes to it.
    static constexpr size_t kMaxEarlyBody = 1 << 20;

private:
    // The two parts of a record's work, each claimed once: by a thread of the
    // pool or by the writer. They fill disjoint members of the outcome: the
    // body, and the record's own fields with its signature.
    enum Part { Body = 0, Signature = 1 };
    struct Slot {
        std::atomic<int> state[2] = {0, 0};  // per part: 0 open, 1 being worked on, 2 done
        KbRecordPrecheck outcome;
    };
    void work();
    // Claims part of record i for the calling thread and does it, checking
    // with that thread's verifier; false when another thread had claimed it.
    bool claimAndRun(size_t i, Part part, IdentityVerifier& verifier);
    void readBody(size_t i, KbRecordPrecheck& out) const;
    void checkSignature(size_t i, KbRecordPrecheck& out, IdentityVerifier& verifier) const;
    // The next open record for a part below `end`, claimed from its
    // counter; `end` or above when there is none.
    size_t nextOf(Part part, size_t end);

    const std::vector<KbRecordData>& records_;
    const std::string databaseUuid_;
    const std::map<std::string, std::string> keys_;
    std::unique_ptr<Slot[]> slots_;
    // The writer's own outcome of a record whose part a thread still works on.
    KbRecordPrecheck writerOutcome_;
    IdentityVerifier writerVerifier_;
    std::atomic<size_t> next_[2] = {0, 0};
    std::atomic<size_t> writer_{0};
    std::atomic<bool> stop_{false};
    std::optional<KbWorkers> workers_;
};
