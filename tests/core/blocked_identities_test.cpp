// Blocked identities: the settings reader and the process-wide set.
#include "core/blocked_identities.h"
#include "core/ini_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Both ids are lower case because lookups compare exactly, and the settings reader is expected to
// return that form.
const std::string kA = "0f4c7a1e-1111-8222-9333-444455556666";
const std::string kB = "aaaabbbb-cccc-8ddd-9eee-ffff00001111";

TEST(BlockedFromIni, ReadsNonBlankEntriesAsLowerCaseUuids) {
    IniFile ini;
    // The value is no on/off switch: "0" and "ja" both block kA, and its two entries collapse into
    // one. Blank values, a malformed key and keys from another section must drop out, leaving two
    // ids.
    ini.parse("[Gesperrt]\n" + kA + "=0\n" + kA + "=ja\n" + "AAAABBBB-CCCC-8DDD-9EEE-FFFF00001111=1\n" +
              "11111111-2222-8333-9444-555555555555= \t \n" + "66666666-2222-8333-9444-555555555555=\n" +
              "kein-uuid=1\n" + "{" + kA.substr(1) + "}=1\n" + "[Andere]\n" +
              "77777777-2222-8333-9444-555555555555=1\n");
    EXPECT_EQ(KbBlockedFromIni(ini), (std::set<std::string>{kA, kB}));
    EXPECT_TRUE(KbBlockedFromIni(IniFile()).empty());
}

TEST(BlockedSet, IsReplacedAndLookedUpExactly) {
    // The empty string is put in on purpose: looking it up below must still give false.
    KbSetBlockedIdentities({kA, ""});
    EXPECT_TRUE(KbIsBlockedIdentity(kA));
    EXPECT_FALSE(KbIsBlockedIdentity(kB));
    EXPECT_FALSE(KbIsBlockedIdentity(""));
    std::string upper = kA;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_FALSE(KbIsBlockedIdentity(upper));
    KbSetBlockedIdentities({kB});
    EXPECT_FALSE(KbIsBlockedIdentity(kA));
    EXPECT_TRUE(KbIsBlockedIdentity(kB));
    KbSetBlockedIdentities({});
    EXPECT_FALSE(KbIsBlockedIdentity(kB));
}

TEST(BlockedSet, LookupsWhileTheSetIsReplacedAreSafe) {
    // Without the lock a lookup would walk a tree being freed under it.
    std::atomic<bool> stop{false};
    std::atomic<long> lookups{0};
    std::thread reader([&] {
        while (!stop) {
            // A swap between the two calls can make both miss, so only hits are counted.
            if (KbIsBlockedIdentity(kA) || KbIsBlockedIdentity(kB)) ++lookups;
        }
    });
    // Running on until 1000 hits keeps the writer from finishing before the reader thread has
    // really started.
    for (int i = 0; i < 20000 || lookups < 1000; ++i)
        KbSetBlockedIdentities(i % 2 ? std::set<std::string>{kA} : std::set<std::string>{kB});
    stop = true;
    reader.join();
    EXPECT_GT(lookups.load(), 0);
    // The set outlives this test, so it is emptied for whichever runs next.
    KbSetBlockedIdentities({});
}

}  // namespace
