// Identities in a knowledge base: publishing the open identity's profile,
// looking up published keys, recording and following successions, moving a
// file to another identity of the user, forgetting rejections of identities
// that are no longer blocked, and the per-file settings that belong to the
// file's identity (network replication, replica uuid).
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/blocked_identities.h"
#include "store/stmt.h"

#include <algorithm>
#include <set>

namespace {

const char* const kBlockedPrefix = "ID auf diesem Rechner gesperrt: ";

int64_t DataVersion(sqlite3* db) {
    Stmt s(db, "PRAGMA data_version");
    return s.step() ? s.int64(0) : -1;
}

}  // namespace

bool KnowledgeBase::ProfileProof::matches(const Identity& id) const {
    return identity == id.identity && name == id.name && publicKey == id.public_key &&
           protection == (id.protection != 0) && unlocked == !id.private_key.empty();
}

void KnowledgeBase::keepProfileProof(const Transaction& committed) {
    std::optional<ProfileProof> pending = std::move(profilePending_);
    profilePending_.reset();
    if (!pending || committed.nested || !committed.committed) return;
    pending->changes = sqlite3_total_changes64(db);
    profileProof_ = std::move(pending);
}

void KnowledgeBase::ensureProfile() {
    requireWritable();
    // Saves come one after another: when nothing was written since the last
    // one proved the profile current, it still is.
    ProfileProof seen;
    seen.identity = identity.identity;
    seen.name = identity.name;
    seen.publicKey = identity.public_key;
    seen.protection = identity.protection != 0;
    seen.unlocked = !identity.private_key.empty();
    seen.dataVersion = DataVersion(db);
    if (profileProof_ && profileProof_->matches(identity) && profileProof_->dataVersion == seen.dataVersion &&
        profileProof_->changes == sqlite3_total_changes64(db)) {
        profilePending_ = std::move(seen);
        return;
    }
    profilePending_.reset();
    const std::string hasPassword = identity.protection != 0 ? "1" : "0";
    bool current = false;
    std::string newest;
    {
        Stmt s(db,
               "SELECT name, has_password, created_at FROM identity_profiles WHERE identity_uuid = ? "
               "ORDER BY created_at DESC, record_uuid DESC LIMIT 1");
        s.bindText(1, identity.identity);
        if (s.step()) {
            current = s.text(0) == identity.name && (s.int64(1) != 0) == (identity.protection != 0);
            newest = s.text(2);
        }
    }
    if (!current) {
        const std::string record = KbNewUuid();
        // Every replica takes the newest profile by time, then by record
        // uuid: one written in the millisecond of the one before (a rename
        // right after another) would win only by chance. It is dated after
        // it, even when the clock stands still or goes back.
        std::string createdAt = KbNow();
        if (!newest.empty() && createdAt <= newest) {
            const std::string after = KbMillisecondAfter(newest);
            if (after > newest) createdAt = after;
        }
        writeRecord(KbRecord("prof", record,
                             {{"identity_uuid", identity.identity},
                              {"public_key", identity.public_key},
                              {"name", identity.name},
                              {"has_password", hasPassword},
                              {"created_at", createdAt}}));
    }
    // Also when the profile is current: a profile written before the key
    // existed (by an older version, or a save that failed in between) would
    // otherwise leave the author unable to encrypt for good. The key check
    // writes nothing when the newest key is the identity's own.
    ensureEncryptionKey();
    profilePending_ = std::move(seen);
}

bool KnowledgeBase::announceIdentity(std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        ensureProfile();
        t.commit();
        return true;
    });
}

bool KnowledgeBase::profileKey(const std::string& identityUuid, std::string& publicKey, KbSignatureInfo& info) {
    try {
        Stmt s(db,
               "SELECT public_key, name, has_password FROM identity_profiles WHERE identity_uuid = ? "
               "ORDER BY created_at DESC, record_uuid DESC LIMIT 1");
        s.bindText(1, identityUuid);
        if (!s.step()) return false;
        std::string key = s.blob(0);
        // A profile whose key does not yield its identity is not trusted.
        if (Identity::uuidFromPublicKey(key) != identityUuid) return false;
        publicKey = key;
        info.identity = identityUuid;
        info.name = s.text(1);
        info.hasPassword = s.int64(2) != 0;
        info.fingerprint = Identity::fingerprint(key);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void KnowledgeBase::insertSuccession(const IdentitySuccession& s) {
    if (hasRecord("succ", s.record)) return;
    storeRecord(KbRecord("succ", s.record,
                         {{"old_identity", s.old_identity},
                          {"new_identity", s.new_identity},
                          {"created_at", s.created_at},
                          {"signature_old", s.signature_old},
                          {"signature_new", s.signature_new}}));
}

void KnowledgeBase::insertSuccessions(const Identity& id) {
    auto hasProfile = [this](const std::string& identityUuid) {
        Stmt s(db, "SELECT 1 FROM identity_profiles WHERE identity_uuid = ? LIMIT 1");
        s.bindText(1, identityUuid);
        return s.step();
    };
    // Only successions between identities known here: a succession whose
    // identities have no profile could never be checked on any replica.
    for (const IdentitySuccession& s : id.successions) {
        if (hasRecord("succ", s.record) || !hasProfile(s.old_identity)) continue;
        if (s.new_identity == identity.identity) {
            ensureProfile();
            insertSuccession(s);
        } else if (hasProfile(s.new_identity)) {
            insertSuccession(s);
        }
    }
}

std::string KnowledgeBase::latestIdentity(const std::string& identityUuid) {
    std::string current = identityUuid;
    std::set<std::string> visited = {identityUuid};
    try {
        for (;;) {
            std::vector<std::string> candidates;
            {
                Stmt s(db,
                       "SELECT record_uuid, new_identity FROM identity_successions WHERE old_identity = ? "
                       "ORDER BY created_at, record_uuid");
                s.bindText(1, current);
                std::vector<std::pair<std::string, std::string>> rows;
                while (s.step()) rows.emplace_back(s.text(0), s.text(1));
                for (const auto& row : rows) {
                    if (KbIsBlockedIdentity(row.second)) continue;
                    if (std::find(candidates.begin(), candidates.end(), row.second) != candidates.end()) continue;
                    if (verifyRecord("succ", row.first).state != KbSignatureInfo::Valid) continue;
                    candidates.push_back(row.second);
                }
            }
            if (candidates.empty()) break;
            if (candidates.size() > 1) {
                // Several successors: only the open identity is a choice that
                // needs no guessing.
                if (std::find(candidates.begin(), candidates.end(), identity.identity) != candidates.end())
                    current = identity.identity;
                break;
            }
            if (!visited.insert(candidates.front()).second) break;
            current = candidates.front();
        }
    } catch (const std::exception&) {
    }
    return current;
}

bool KnowledgeBase::switchIdentity(const Identity& newIdentity, const IdentitySuccession& succession,
                                   SwitchReport& report, std::string& err) {
    report = SwitchReport();
    if (!KbIdentityUnlocked(newIdentity)) {
        err = "Die neue ID ist nicht entsperrt";
        return false;
    }
    const Identity old = identity;
    try {
        requireWritable();
        if (newIdentity.identity == old.identity) return setIdentity(newIdentity, err);

        std::vector<Reseal> plan = resealPlan({old.identity}, newIdentity.identity, report.unreadable);
        {
            Transaction t(db);
            ensureProfile();
            identity = newIdentity;
            ensureProfile();
            bool stored;
            {
                Stmt s(db, "SELECT 1 FROM identity_successions WHERE old_identity = ? AND new_identity = ? LIMIT 1");
                s.bindText(1, old.identity);
                s.bindText(2, newIdentity.identity);
                stored = s.step();
            }
            if (!stored && succession.old_identity == old.identity && succession.new_identity == newIdentity.identity)
                insertSuccession(succession);
            rebuildPersonal();
            t.commit();
        }
        report.resealed = applyReseal(plan);
        return rekey(newIdentity, err);
    } catch (const std::exception& e) {
        err = e.what();
        // Once documents were re-sealed for the new identity, only it can
        // read them while the file stays open.
        if (identity.identity == newIdentity.identity && report.resealed == 0) identity = old;
        return false;
    }
}

bool KnowledgeBase::adoptPredecessors(const Identity& id, SwitchReport& report, std::string& err) {
    report = SwitchReport();
    try {
        requireWritable();
        if (id.identity != identity.identity)
            throw std::runtime_error("Die Datenbank ist mit einer anderen ID geöffnet");
        {
            Transaction t(db);
            insertSuccessions(id);
            rebuildPersonal();
            t.commit();
        }
        predecessors = id.predecessors();
        std::set<std::string> old;
        for (const Identity& p : predecessors) old.insert(p.identity);
        std::vector<Reseal> plan = resealPlan(old, identity.identity, report.unreadable);
        report.resealed = applyReseal(plan);
        predecessors.clear();
        return rekey(identity, err);
    } catch (const std::exception& e) {
        predecessors.clear();
        err = e.what();
        return false;
    }
}

void KnowledgeBase::forgetLiftedBlocks() {
    try {
        const std::string prefix = kBlockedPrefix;
        std::vector<std::string> lifted;
        {
            Stmt s(db, "SELECT DISTINCT reason FROM rejected_records WHERE reason LIKE ?");
            s.bindText(1, prefix + "%");
            while (s.step()) {
                std::string reason = s.text(0);
                // LIKE ignores ASCII case; the reason text is exact.
                if (reason.compare(0, prefix.size(), prefix) != 0) continue;
                if (!KbIsBlockedIdentity(reason.substr(prefix.size()))) lifted.push_back(reason);
            }
        }
        if (lifted.empty()) return;
        Transaction t(db);
        {
            Stmt s(db, "DELETE FROM rejected_records WHERE reason = ?");
            for (const std::string& reason : lifted) {
                s.bindText(1, reason);
                s.run();
                s.reset();
            }
        }
        // Records that were refused only because their parent was refused
        // come back with it; reading every partner's log again fetches them.
        exec(
            "DELETE FROM rejected_records WHERE reason = 'Vorgänger abgelehnt';"
            "UPDATE replication_partners SET cursor_seq = 0, cursor_record = NULL;");
        t.commit();
    } catch (const std::exception&) {
    }
}

bool KnowledgeBase::netReplication() {
    try {
        Stmt s(db, "SELECT value FROM local_settings WHERE key = 'net_replication'");
        return s.step() && s.text(0) == "1";
    } catch (const std::exception&) {
        return false;
    }
}

bool KnowledgeBase::setNetReplication(bool allowed, std::string& err) {
    return CatchReason(err, [&] {
        Stmt s(db, "INSERT OR REPLACE INTO local_settings (key, value) VALUES ('net_replication', ?)");
        s.bindText(1, allowed ? "1" : "0");
        s.run();
        return true;
    });
}

bool KnowledgeBase::renewReplicaUuid(std::string& err) {
    return CatchReason(err, [&] {
        requireWritable();
        const std::string fresh = KbNewUuid();
        Stmt s(db, "UPDATE metadata SET value = ? WHERE key = 'replica_uuid'");
        s.bindText(1, fresh);
        s.run();
        replicaUuid = fresh;
        return true;
    });
}
