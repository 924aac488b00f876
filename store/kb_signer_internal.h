// Signing records away from the writer's thread (kb_record_signer.cpp).
#pragma once

#include "core/openssl_owners.h"
#include "store/kb_types.h"

#include <string>

class Identity;

// Signs a record as writeRecord would, with a key object of its own: each
// thread of a pool holds one while the writer stores what they signed.
class KbRecordSigner {
public:
    KbRecordSigner(const Identity& identity, const std::string& databaseUuid);

    // Sets the record's "signature". False when the record has no signing
    // list or OpenSSL fails; the writer then writes it the ordinary way and
    // meets the same failure there.
    bool sign(KbRecordData& record);

private:
    EvpPkey key_;
    std::string databaseUuid_;
};
