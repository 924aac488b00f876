// Empty local replicas of knowledge bases that another computer offers.
#include "core/files.h"
#include "net/replica.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

// The steps build on one another: the first replica's path and database id are what the later
// refusals are measured against, so it has to be made first.
TEST(Replica, CreatesAnEmptyReplicaThatReplicatesOverTheNetwork) {
    TempDir dir;
    Identity id = NewIdentity("Rizi");
    const std::string folder = dir.file("neu/tiefer");  // made on the way
    NetRemoteKb remote{"5b0d6f8e-4d43-4d1c-9e39-6f6d1c1e2a10", "r", "Projekt: A/B", ""};
    std::string path, err;
    ASSERT_TRUE(NetCreateReplica(id, folder, remote, path, err)) << err;
    // The colon and the slash each become an underscore in the file name, while the name stored
    // inside, checked below, keeps both.
    EXPECT_EQ(path, folder + "/Projekt_ A_B.kb");
    KnowledgeBase::Probe probe;
    ASSERT_TRUE(KnowledgeBase::probe(path, probe, err)) << err;
    EXPECT_EQ(probe.databaseUuid, remote.database);
    // The new file gets a replica id of its own instead of taking over the offered one.
    EXPECT_NE(probe.replicaUuid, "r");
    EXPECT_EQ(probe.name, "Projekt: A/B");
    EXPECT_TRUE(probe.netReplication);
    EXPECT_FALSE(probe.encrypted);

    struct Case {
        std::string what;
        NetRemoteKb remote;
        std::string error;
    } refused[] = {
        {"no database", {"", "r", "X", ""}, "Keine Datenbank-Id"},
        {"already here under another name", {remote.database, "r", "Anders", ""}, "Gibt es hier schon: " + path},
    };
    // "Anders" would give a different file name, so the second refusal can only come from the
    // database id already present in the folder.
    for (const auto& c : refused) {
        std::string p;
        EXPECT_FALSE(NetCreateReplica(id, folder, c.remote, p, err)) << c.what;
        EXPECT_EQ(err, c.error) << c.what;
    }
    // A file of the database that does not allow network replication counts too.
    Utf8CreateDirectories(dir.file("b"));
    auto other = MakeKb(dir.file("b/b.kb"), "B", id);
    ASSERT_TRUE(other->setNetReplication(false, err));
    // The id is copied before the reset, because other is null afterwards.
    NetRemoteKb b{other->databaseUuid, "r", "B", ""};
    other.reset();
    EXPECT_FALSE(NetCreateReplica(id, dir.file("b"), b, path, err));
    EXPECT_EQ(err, "Gibt es hier schon: " + dir.file("b/b.kb"));

    Identity locked = id;
    // Only the copy is wiped; id itself stays usable.
    locked.wipe();
    NetRemoteKb fresh{"0e6a7a3c-1d2b-4c5d-8e9f-a0b1c2d3e4f5", "r", "Neu", ""};
    EXPECT_FALSE(NetCreateReplica(locked, folder, fresh, path, err));
    EXPECT_EQ(err, "Ohne entsperrte ID kann keine Datenbank angelegt werden");
    // A refusal must not leave a half-made file behind.
    EXPECT_FALSE(Utf8FileExists(folder + "/Neu.kb"));
}
