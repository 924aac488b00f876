// Identity::load on any file content. A refused file leaves the output as it
// was and gives a reason; an accepted identity is consistent (its UUID is that
// of its key, a protected one is locked) and survives being saved and loaded
// again unchanged.
#include "core/identity.h"
#include "fuzz/fuzz_support.h"

namespace {

bool SameSuccession(const IdentitySuccession& a, const IdentitySuccession& b) {
    return a.record == b.record && a.old_identity == b.old_identity && a.old_public_key == b.old_public_key &&
           a.old_name == b.old_name && a.new_identity == b.new_identity && a.created_at == b.created_at &&
           a.signature_old == b.signature_old && a.signature_new == b.signature_new &&
           a.old_private_key == b.old_private_key;
}

// Compares member by member, so a member added to Identity must be added here too, or its loss in
// save or load goes unnoticed.
bool SameIdentity(const Identity& a, const Identity& b) {
    if (a.identity != b.identity || a.name != b.name || a.created_at != b.created_at || a.public_key != b.public_key ||
        a.private_key != b.private_key || a.protection != b.protection || a.salt != b.salt || a.nonce != b.nonce ||
        a.ciphertext != b.ciphertext || a.successions.size() != b.successions.size())
        return false;
    // The key derivation costs are compared only under protection 1; for other values a difference
    // in them does not count as a change.
    if (a.protection == 1 &&
        (a.kdf.memcost != b.kdf.memcost || a.kdf.iterations != b.kdf.iterations || a.kdf.lanes != b.kdf.lanes))
        return false;
    // The sizes were found equal above, so the index is valid in both lists; the order of the
    // successions counts as well.
    for (size_t i = 0; i < a.successions.size(); ++i)
        if (!SameSuccession(a.successions[i], b.successions[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every run overwrites the same file, so the scratch folder does not grow with the number of
    // inputs.
    const std::string path = FuzzScratchDir() + "/eingabe.id";
    FuzzWriteFile(path, FuzzText(data, size));

    Identity loaded;
    // A marker that load must leave alone on refusal; without it, an output reset to its defaults
    // would look the same as an untouched one.
    loaded.name = "vorher";
    std::string err;
    if (!Identity::load(path, loaded, err)) {
        FuzzRequire(!err.empty(), "refused without a reason");
        FuzzRequire(loaded.name == "vorher" && loaded.identity.empty(), "a refused file changed the output");
        return 0;
    }
    FuzzRequire(loaded.public_key.size() == 32, "public key of another size");
    FuzzRequire(loaded.identity == Identity::uuidFromPublicKey(loaded.public_key), "UUID not that of the key");
    // With protection 0 the 32 key bytes must be there right after loading; with any other value
    // the private key must still be empty, since no password was given.
    FuzzRequire(loaded.protection == 0 ? loaded.private_key.size() == 32 : loaded.private_key.empty(),
                "private key does not match the protection");
    if (loaded.protection == 1)
        FuzzRequire(loaded.salt.size() == 16 && loaded.nonce.size() == 12 && loaded.ciphertext.size() == 48,
                    "protected key material of the wrong size");

    // A second path keeps the input file as it was, so the reload can only see what save wrote.
    const std::string copy = FuzzScratchDir() + "/kopie.id";
    FuzzRequire(loaded.save(copy, err), "a loaded identity cannot be saved: " + err);
    Identity again;
    FuzzRequire(Identity::load(copy, again, err), "a saved identity does not load: " + err);
    FuzzRequire(SameIdentity(loaded, again), "the identity changed on its way through a file");
    return 0;
}
