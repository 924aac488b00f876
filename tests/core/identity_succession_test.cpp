// Identity successions: signing, the chain check of an identity file's
// successions, and the earlier identities opened from sealed old keys.
#include "core/crypto.h"
#include "core/identity.h"
#include "core/identity_internal.h"
#include "core/signing_bytes.h"

#include <gtest/gtest.h>

namespace {

// The checks are EXPECT because ASSERT returns without a value and so cannot stand in a function
// with a result; after a failed create the test goes on with the identity as it is.
Identity Fresh(const std::string& name) {
    Identity id;
    std::string err;
    EXPECT_TRUE(Identity::create(name, id, err)) << err;
    return id;
}

// Both identities must still hold their private keys here. The result carries no old private key;
// tests that need one add it with SealForOwner.
IdentitySuccession Link(const Identity& from, const Identity& to) {
    IdentitySuccession s;
    std::string err;
    EXPECT_TRUE(Identity::succession(from, to, s, err)) << err;
    return s;
}

// Seals an old private key for the file owner as the identity file carries it.
std::string SealForOwner(const Identity& owner, const Identity& old) {
    // The 32-byte sealing key comes from the owner's private key and a label naming the owner, so
    // the owner must be unlocked.
    std::string key, sealed;
    EXPECT_TRUE(CryptoHkdf(owner.private_key, "", "Tavri-ID Vorgänger v1|" + owner.identity, 32, key));
    // The old identity's UUID is part of the label, which ties the sealed key to one predecessor.
    EXPECT_TRUE(CryptoSealData(key, "Tavri-ID Vorgänger|" + old.identity, old.private_key, sealed));
    return sealed;
}

TEST(Succession, IsSignedByBothKeysOverTheSuccessionBytes) {
    Identity a = Fresh("alt"), b = Fresh("neu");
    IdentitySuccession s = Link(a, b);
    EXPECT_EQ(s.old_identity, a.identity);
    EXPECT_EQ(s.old_public_key, a.public_key);
    EXPECT_EQ(s.old_name, "alt");
    EXPECT_EQ(s.new_identity, b.identity);
    EXPECT_EQ(s.record.size(), 36u);
    // In the text form 8-4-4-4-12 the version digit stands at index 8+1+4+1 = 14; 4 marks a random
    // UUID.
    EXPECT_EQ(s.record[14], '4');
    EXPECT_TRUE(s.old_private_key.empty());
    // The bytes are rebuilt from the succession's own members, as a checker must do it. The old
    // name is not among them.
    const std::string bytes = Identity::successionBytes(s.record, s.old_identity, s.new_identity, s.created_at);
    EXPECT_EQ(bytes, KbSigningBytes("succ", "", s.record, {s.old_identity, s.new_identity, s.created_at}));
    // The database item is empty: four zero bytes after tag and kind.
    EXPECT_EQ(bytes.substr(18 + 8, 4), std::string(4, '\0'));
    EXPECT_TRUE(Identity::verify(a.public_key, bytes, s.signature_old));
    EXPECT_TRUE(Identity::verify(b.public_key, bytes, s.signature_new));
}

TEST(Succession, NeedsBothIdentitiesUnlocked) {
    Identity a = Fresh("a"), b = Fresh("b");
    // out starts as a valid succession, so the comparisons at the end show that the refused calls
    // left it alone.
    IdentitySuccession kept = Link(a, b), out = kept;
    Identity lockedA = a, lockedB = b;
    // Only the copies are wiped; a and b stay unlocked, so that each call below has just one side
    // locked.
    lockedA.wipe();
    lockedB.wipe();
    std::string err;
    EXPECT_FALSE(Identity::succession(lockedA, b, out, err));
    EXPECT_EQ(err, "Beide IDs müssen entsperrt sein");
    EXPECT_FALSE(Identity::succession(a, lockedB, out, err));
    EXPECT_EQ(err, "Beide IDs müssen entsperrt sein");
    EXPECT_FALSE(Identity::succession(a, Identity(), out, err));
    EXPECT_EQ(out.record, kept.record);
    EXPECT_EQ(out.signature_old, kept.signature_old);
}

TEST(SuccessionCheck, ChainsMustLeadToTheFileOwner) {
    Identity a = Fresh("a"), b = Fresh("b"), c = Fresh("c");
    IdentitySuccession ab = Link(a, b), bc = Link(b, c), ac = Link(a, c);
    struct Case {
        const char* what;
        const Identity* owner;
        std::vector<IdentitySuccession> list;
        std::string failed;  // empty: passes
    };
    // A succession passes when its new identity is the owner or leads there through others in the
    // list, in whatever order they stand. With owner c, {ab} ends at b and nothing leads on, so a
    // is reported. With owner b, ab arrives but bc leads away to c, so b is reported: the failure
    // names the old identity of the link.
    const Case cases[] = {
        {"none", &c, {}, ""},
        {"direct", &c, {ac}, ""},
        {"chain", &c, {ab, bc}, ""},
        {"chain in other order", &c, {bc, ab}, ""},
        {"link to a stranger", &c, {ab}, a.identity},
        {"away from the owner", &b, {ab, bc}, b.identity},
    };
    for (const Case& k : cases) {
        std::string failed;
        bool ok = CheckSuccessions(k.owner->identity, k.owner->public_key, k.list, failed);
        EXPECT_EQ(ok, k.failed.empty()) << k.what;
        if (!ok) {
            EXPECT_EQ(failed, k.failed) << k.what;
        }
    }
}

TEST(SuccessionCheck, SignedMembersCannotChangeButTheNameCan) {
    Identity a = Fresh("a"), b = Fresh("b");
    const IdentitySuccession good = Link(a, b);
    struct Case {
        const char* what;
        void (*change)(IdentitySuccession&);
        bool passes;
    };
    // Flipping the lowest bit is sure to change the byte. The last case passes because old_name is
    // not in the signed bytes. The old public key is not in them either, but the old signature
    // verifies only under the unchanged key.
    const Case cases[] = {
        {"created_at", [](IdentitySuccession& s) { s.created_at[3] ^= 1; }, false},
        {"record", [](IdentitySuccession& s) { s.record[0] ^= 1; }, false},
        {"old_identity", [](IdentitySuccession& s) { s.old_identity[0] ^= 1; }, false},
        {"new_identity", [](IdentitySuccession& s) { s.new_identity[0] ^= 1; }, false},
        {"old_public_key", [](IdentitySuccession& s) { s.old_public_key[0] ^= 1; }, false},
        {"signature_old", [](IdentitySuccession& s) { s.signature_old[0] ^= 1; }, false},
        {"signature_new", [](IdentitySuccession& s) { s.signature_new[0] ^= 1; }, false},
        {"old_name", [](IdentitySuccession& s) { s.old_name = "umbenannt"; }, true},
    };
    for (const Case& k : cases) {
        IdentitySuccession s = good;
        k.change(s);
        std::string failed;
        EXPECT_EQ(CheckSuccessions(b.identity, b.public_key, {s}, failed), k.passes) << k.what;
    }
    // Without an old identity there is no name to report, so the check gives a question mark in
    // its place.
    IdentitySuccession empty = good;
    empty.old_identity.clear();
    std::string failed;
    EXPECT_FALSE(CheckSuccessions(b.identity, b.public_key, {empty}, failed));
    EXPECT_EQ(failed, "?");
}

TEST(Predecessors, OpensSealedOldKeysNewestFirst) {
    Identity a = Fresh("a"), b = Fresh("b"), c = Fresh("c"), owner = Fresh("owner");
    for (const Identity* old : {&a, &b, &c}) {
        IdentitySuccession s = Link(*old, owner);
        // succession() leaves this member empty, so the sealed key is added before the entry joins
        // the owner's list.
        s.old_private_key = SealForOwner(owner, *old);
        // That is the 32-byte private key plus 28 bytes added by the sealing.
        EXPECT_EQ(s.old_private_key.size(), 60u);
        owner.successions.push_back(s);
    }
    // The entries were appended as a, b, c and come back as c, b, a. Each one is linked straight
    // to the owner, so the order follows the list and not a chain.
    std::vector<Identity> earlier = owner.predecessors();
    ASSERT_EQ(earlier.size(), 3u);
    EXPECT_EQ(earlier[0].identity, c.identity);
    EXPECT_EQ(earlier[1].identity, b.identity);
    EXPECT_EQ(earlier[2].identity, a.identity);
    EXPECT_EQ(earlier[2].name, "a");
    EXPECT_EQ(earlier[2].private_key, a.private_key);

    // Without the private key the sealing key cannot be derived. The result is then an empty list,
    // the same as for an identity without successions.
    Identity locked = owner;
    locked.wipe();
    EXPECT_TRUE(locked.predecessors().empty());
    EXPECT_TRUE(Fresh("x").predecessors().empty());
}

TEST(Predecessors, SkipsWhatDoesNotOpenOrDoesNotMatch) {
    Identity a = Fresh("a"), b = Fresh("b"), stranger = Fresh("s"), owner = Fresh("owner");
    IdentitySuccession sealedForStranger = Link(a, owner);
    // The succession itself is valid, but the key is sealed with one derived from the stranger's
    // private key, which the owner cannot derive.
    sealedForStranger.old_private_key = SealForOwner(stranger, a);
    IdentitySuccession wrongKey = Link(b, owner);
    Identity notB = a;
    notB.identity = b.identity;  // sealed under b's label, but holds a's key
    // This seal does open under the owner's key and b's label. Only a comparison of the opened key
    // with b's public key can show that it is the wrong one.
    wrongKey.old_private_key = SealForOwner(owner, notB);
    IdentitySuccession withoutKey = Link(stranger, owner);
    // One bad entry must not end the walk in an error: all three are passed over and the list
    // comes back empty.
    owner.successions = {sealedForStranger, wrongKey, withoutKey};
    EXPECT_TRUE(owner.predecessors().empty());
}

}  // namespace
