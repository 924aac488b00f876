// Verification of stored records: the signature of a record checked against
// the key its signer published in this knowledge base.
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/blocked_identities.h"
#include "core/signing_bytes.h"
#include "store/stmt.h"

// A block replaces the remark about a missing password, and it is mentioned only for a valid
// signature; an invalid one reads the same whether or not the ID is blocked.
std::string KbSignatureInfo::text() const {
    switch (state) {
    case Valid:
        if (blocked) return "signiert von " + name + " (" + fingerprint + "), ID auf diesem Rechner gesperrt";
        return "signiert von " + name + " (" + fingerprint + ")" + (hasPassword ? "" : ", ID ohne Passwort");
    case Unsigned:
        return "unsigniert";
    case Invalid:
        return "Signatur ungültig";
    default:
        return "nicht gefunden";
    }
}

KbSignatureInfo KnowledgeBase::verifyRecord(const std::string& kind, const std::string& recordUuid) {
    return KbVerifyRecord(*this, kind, recordUuid, nullptr);
}

// Works on the stored row, not on the record as it arrived, so the record must be stored before
// the call. The signed bytes are rebuilt from its columns and checked against the signer's key. If
// there is no such row, info goes back untouched.
KbSignatureInfo KbVerifyRecord(KnowledgeBase& kb, const std::string& kind, const std::string& recordUuid,
                               const KbRecordPrecheck* precheck) {
    KbSignatureInfo info;
    try {
        // A succession carries two signatures over the same bytes, one by each identity, and both
        // must hold.
        if (kind == "succ") {
            std::string oldIdentity, newIdentity, createdAt, signatureOld, signatureNew;
            {
                Stmt s(KbConnection(kb),
                       "SELECT old_identity, new_identity, created_at, signature_old, signature_new "
                       "FROM identity_successions WHERE record_uuid = ?");
                s.bindText(1, recordUuid);
                if (!s.step()) return info;
                oldIdentity = s.text(0);
                newIdentity = s.text(1);
                createdAt = s.text(2);
                signatureOld = s.blob(3);
                signatureNew = s.blob(4);
            }
            const std::string bytes = Identity::successionBytes(recordUuid, oldIdentity, newIdentity, createdAt);
            // Set before the checks, so that a missing profile or a failed old signature, which
            // cut the condition below short, end as invalid.
            info.state = KbSignatureInfo::Invalid;
            std::string oldKey, newKey;
            // Takes what profileKey reports about the old identity, so that info describes the new
            // one.
            KbSignatureInfo scratch;
            if (kb.profileKey(oldIdentity, oldKey, scratch) && Identity::verify(oldKey, bytes, signatureOld) &&
                kb.profileKey(newIdentity, newKey, info))
                info.state =
                    Identity::verify(newKey, bytes, signatureNew) ? KbSignatureInfo::Valid : KbSignatureInfo::Invalid;
            info.blocked = KbIsBlockedIdentity(oldIdentity) || KbIsBlockedIdentity(newIdentity);
            return info;
        }

        std::vector<std::string> fields;
        std::string authorId, signature;
        if (!KbInternalSteps::recordFields(kb, kind, recordUuid, fields, authorId, signature)) return info;
        // With only one of the two present the record goes on to the check instead of passing as
        // unsigned.
        if (authorId.empty() && signature.empty()) {
            info.state = KbSignatureInfo::Unsigned;
            return info;
        }
        std::string key;
        bool usable;
        if (kind == "prof") {
            // A profile describes itself: its own key checks it.
            key = fields[1];
            // The key must belong to the identity that the profile claims; otherwise a profile
            // signed with any key would confirm itself. The indexes 1 to 3 (key, name, password
            // flag) depend on the order in which recordFields returns the columns.
            usable = Identity::uuidFromPublicKey(key) == authorId;
            info.identity = authorId;
            info.name = fields[2];
            info.hasPassword = fields[3] == "1";
            info.fingerprint = Identity::fingerprint(key);
        } else {
            // Without a usable profile of the signer the result is invalid, not unsigned, so a
            // signer's profile has to be stored before the records it signed are verified.
            usable = kb.profileKey(authorId, key, info);
        }
        bool valid = false;
        if (usable) {
            // The UUID of this knowledge base goes into the bytes, unlike those of a succession
            // above.
            const std::string bytes = KbSigningBytes(kind, kb.databaseUuid, recordUuid, fields);
            // A check made beforehand counts only for exactly these inputs.
            if (precheck && precheck->signatureChecked && precheck->key == key && precheck->bytes == bytes &&
                precheck->signature == signature)
                valid = precheck->signatureValid;
            else
                valid = Identity::verify(key, bytes, signature);
        }
        info.state = valid ? KbSignatureInfo::Valid : KbSignatureInfo::Invalid;
        // Kept apart from the state: a blocked signer does not make a valid signature invalid.
        info.blocked = KbIsBlockedIdentity(authorId);
    } catch (const std::exception&) {
        // Overrides whatever state was reached before the exception; the name and fingerprint may
        // already be filled in.
        info.state = KbSignatureInfo::Invalid;
    }
    return info;
}
