// Verification of stored records: the signature of a record checked against
// the key its signer published in this knowledge base.
#include "store/knowledge_base.h"

#include "core/blocked_identities.h"
#include "core/signing_bytes.h"

std::string KbSignatureInfo::text() const
{
    switch (state) {
    case Valid:
        if (blocked)
            return "signiert von " + name + " (" + fingerprint + "), ID auf diesem Rechner gesperrt";
        return "signiert von " + name + " (" + fingerprint + ")" + (hasPassword ? "" : ", ID ohne Passwort");
    case Unsigned:
        return "unsigniert";
    case Invalid:
        return "Signatur ungültig";
    default:
        return "nicht gefunden";
    }
}

KbSignatureInfo KnowledgeBase::verifyRecord(const std::string& kind, const std::string& recordUuid)
{
    KbSignatureInfo info;
    try {
        if (kind == "succ") {
            std::string oldIdentity, newIdentity, createdAt, signatureOld, signatureNew;
            {
                Stmt s(db,
                       "SELECT old_identity, new_identity, created_at, signature_old, signature_new "
                       "FROM identity_successions WHERE record_uuid = ?");
                s.bindText(1, recordUuid);
                if (!s.step())
                    return info;
                oldIdentity = s.text(0);
                newIdentity = s.text(1);
                createdAt = s.text(2);
                signatureOld = s.blob(3);
                signatureNew = s.blob(4);
            }
            const std::string bytes = Identity::successionBytes(recordUuid, oldIdentity, newIdentity, createdAt);
            info.state = KbSignatureInfo::Invalid;
            std::string oldKey, newKey;
            KbSignatureInfo scratch;
            if (profileKey(oldIdentity, oldKey, scratch) && Identity::verify(oldKey, bytes, signatureOld) &&
                profileKey(newIdentity, newKey, info))
                info.state = Identity::verify(newKey, bytes, signatureNew) ? KbSignatureInfo::Valid
                                                                           : KbSignatureInfo::Invalid;
            info.blocked = KbIsBlockedIdentity(oldIdentity) || KbIsBlockedIdentity(newIdentity);
            return info;
        }

        std::vector<std::string> fields;
        std::string authorId, signature;
        if (!recordFields(kind, recordUuid, fields, authorId, signature))
            return info;
        if (authorId.empty() && signature.empty()) {
            info.state = KbSignatureInfo::Unsigned;
            return info;
        }
        std::string key;
        bool usable;
        if (kind == "prof") {
            // A profile describes itself: its own key checks it.
            key = fields[1];
            usable = Identity::uuidFromPublicKey(key) == authorId;
            info.identity = authorId;
            info.name = fields[2];
            info.hasPassword = fields[3] == "1";
            info.fingerprint = Identity::fingerprint(key);
        } else {
            usable = profileKey(authorId, key, info);
        }
        info.state = usable && Identity::verify(key, KbSigningBytes(kind, databaseUuid, recordUuid, fields), signature)
                         ? KbSignatureInfo::Valid
                         : KbSignatureInfo::Invalid;
        info.blocked = KbIsBlockedIdentity(authorId);
    } catch (const std::exception&) {
        info.state = KbSignatureInfo::Invalid;
    }
    return info;
}
