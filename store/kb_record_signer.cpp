// Records signed on the threads of a pool (kb_signer_internal.h).
#include "store/kb_signer_internal.h"

#include "store/kb_internal.h"

#include "core/identity.h"
#include "core/signing_bytes.h"

#include <openssl/evp.h>

#include <vector>

// Signs records in memory with a private key object made once at construction, from the same
// KbSigningBytes input as KnowledgeBase::signRecord, but reports failure by returning false rather
// than by throwing; without a key each sign call returns false.
KbRecordSigner::KbRecordSigner(const Identity& identity, const std::string& databaseUuid)
    : key_(identity.createPrivateKey()), databaseUuid_(databaseUuid) {}

bool KbRecordSigner::sign(KbRecordData& record) {
    std::vector<std::string> fields;
    std::string signer, given;
    if (!key_ || !KbSigningListOf(record, fields, signer, given)) return false;
    const std::string bytes = KbSigningBytes(record.kind, databaseUuid_, record.uuid, fields);
    EvpMdCtx ctx(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key_.get(), nullptr) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        length != 64)
        return false;
    // Set only after OpenSSL has delivered all 64 bytes, so a failed call leaves the record
    // unchanged.
    record.fields["signature"] = std::move(signature);
    return true;
}
