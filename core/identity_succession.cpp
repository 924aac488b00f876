// Identity successions: the record that hands over from an old identity to a
// new one, the check of the successions an identity file carries, and the
// earlier identities whose sealed private keys the file holds.
#include "core/crypto.h"
#include "core/crypto_secret.h"
#include "core/identity.h"
#include "core/identity_internal.h"
#include "core/kb_now.h"
#include "core/signing_bytes.h"
#include "core/uuid.h"

namespace {

// Both texts must stay byte-exact: they bind the sealed old keys to the
// file owner and to the old identity.
const char kPredecessorInfo[] = "Tavri-ID Vorgänger v1|";
const char kPredecessorAad[] = "Tavri-ID Vorgänger|";

}  // namespace

std::string Identity::successionBytes(const std::string& record, const std::string& oldIdentity,
                                      const std::string& newIdentity, const std::string& createdAt) {
    return KbSigningBytes("succ", "", record, {oldIdentity, newIdentity, createdAt});
}

bool Identity::succession(const Identity& oldIdentity, const Identity& newIdentity, IdentitySuccession& out,
                          std::string& err) {
    if (oldIdentity.identity.empty() || oldIdentity.private_key.empty() || newIdentity.identity.empty() ||
        newIdentity.private_key.empty()) {
        err = "Beide IDs müssen entsperrt sein";
        return false;
    }
    IdentitySuccession s;
    s.record = Uuid::generate().toString();
    s.old_identity = oldIdentity.identity;
    s.old_public_key = oldIdentity.public_key;
    s.old_name = oldIdentity.name;
    s.new_identity = newIdentity.identity;
    s.created_at = KbNow();
    const std::string bytes = successionBytes(s.record, s.old_identity, s.new_identity, s.created_at);
    if (!oldIdentity.sign(bytes, s.signature_old, err) || !newIdentity.sign(bytes, s.signature_new, err)) return false;
    out = s;
    return true;
}

bool CheckSuccessions(const std::string& ownIdentity, const std::string& ownPublicKey,
                      const std::vector<IdentitySuccession>& successions, std::string& failedOldIdentity) {
    // A file cannot carry a succession away from its own identity.
    for (const IdentitySuccession& s : successions) {
        if (s.old_identity == ownIdentity) {
            failedOldIdentity = ownIdentity;
            return false;
        }
    }
    for (const IdentitySuccession& p : successions) {
        // The new key: the file's own, or the old key of a later link of the
        // chain in the same file.
        std::string newKey = p.new_identity == ownIdentity ? ownPublicKey : std::string();
        for (const IdentitySuccession& q : successions)
            if (q.old_identity == p.new_identity) newKey = q.old_public_key;
        const std::string bytes = Identity::successionBytes(p.record, p.old_identity, p.new_identity, p.created_at);
        bool ok = Identity::uuidFromPublicKey(p.old_public_key) == p.old_identity && !newKey.empty() &&
                  Identity::verify(p.old_public_key, bytes, p.signature_old) &&
                  Identity::verify(newKey, bytes, p.signature_new);
        if (!ok) {
            failedOldIdentity = p.old_identity.empty() ? "?" : p.old_identity;
            return false;
        }
    }
    return true;
}

std::vector<Identity> Identity::predecessors() const {
    std::vector<Identity> result;
    if (private_key.size() != 32 || successions.empty()) return result;
    CryptoSecret key;
    if (!CryptoHkdf(private_key, "", kPredecessorInfo + identity, 32, key.bytes())) return result;
    for (auto it = successions.rbegin(); it != successions.rend(); ++it) {
        const IdentitySuccession& s = *it;
        if (s.old_private_key.empty() || s.old_identity == identity) continue;
        CryptoSecret opened;
        std::string publicKey, err;
        Identity earlier;
        if (CryptoOpenData(key.bytes(), kPredecessorAad + s.old_identity, s.old_private_key, opened.bytes()) &&
            Ed25519PublicFromPrivate(opened.bytes(), publicKey) && publicKey == s.old_public_key &&
            Identity::fromPrivateKey(s.old_name, opened.bytes(), earlier, err))
            result.push_back(earlier);
    }
    return result;
}
