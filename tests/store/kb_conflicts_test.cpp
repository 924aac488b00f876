// Conflicts: the versions of a document in conflict, the revision that joins
// them, and the refusals when it must not.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A document with two heads: base, then "links" and "rechts" both on base.
struct Conflicted : DocsKb {
    // Members are initialised in declaration order, after the DocsKb base, so each line may use
    // the ones above it. Reordering them would read strings that are not yet constructed.
    std::string uuid = create(TextDocument("Plan", "Basis"));
    std::string base = head(uuid);
    std::string left = save(base, TextDocument("Plan", "links"));
    // Saving on base again, and not on left, is what splits the history. A save on left would only
    // continue that line.
    std::string right = save(base, TextDocument("Plan", "rechts"));
};

TEST(KbConflictsTest, VersionsListEveryHeadNewestFirstWithItsContent) {
    Conflicted f;
    std::vector<KbConflictVersion> versions;
    std::string err;
    ASSERT_TRUE(f.kb->conflictVersions(f.uuid, versions, err)) << err;
    ASSERT_EQ(versions.size(), 2u);
    // The order of heads is the reference, and versions must match it index by index.
    const std::vector<std::string> heads = f.kb->heads(f.uuid);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(versions[i].info.revision, heads[i]);
        EXPECT_EQ(versions[i].info.parents, std::vector<std::string>{f.base});
        // The expected text is chosen by revision, so the check holds whichever of the two heads
        // comes first.
        EXPECT_EQ(KbdPlainText(versions[i].document), versions[i].info.revision == f.left ? "links\n" : "rechts\n");
    }
    EXPECT_EQ(Titles(f.kb->documents(KnowledgeBase::View::Conflicts)), std::vector<std::string>{"Plan"});
}

TEST(KbConflictsTest, ResolvingJoinsTheSeenHeadsOnly) {
    Conflicted f;
    std::string err;
    // A third head arrives after the dialog was filled with the first two.
    const std::string third = f.save(f.base, TextDocument("Plan", "dritte"));
    KbdDocument kept = TextDocument("Plan", "zusammengeführt");
    ASSERT_TRUE(f.kb->resolveConflict(f.uuid, &kept, {f.left, f.right}, err)) << err;
    // The joined revision replaces left and right while third stays, which makes two heads, and
    // the document still counts as in conflict.
    std::vector<std::string> heads = f.kb->heads(f.uuid);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(std::find(heads.begin(), heads.end(), third), heads.end());
    EXPECT_EQ(f.kb->conflictCount(), 1);

    // An empty seen list joins every current head.
    ASSERT_TRUE(f.kb->resolveConflict(f.uuid, &kept, {}, err)) << err;
    EXPECT_EQ(f.kb->heads(f.uuid).size(), 1u);
    EXPECT_EQ(f.kb->conflictCount(), 0);
    EXPECT_TRUE(f.kb->documents(KnowledgeBase::View::Conflicts).empty());
}

TEST(KbConflictsTest, KeepingATombstoneTrashesInOneStep) {
    Conflicted f;
    std::string err;
    // The deletion adds a tombstone on top of left only, so right remains a head beside it.
    ASSERT_TRUE(f.kb->deleteDocument(f.left, err)) << err;
    std::vector<KbConflictVersion> versions;
    ASSERT_TRUE(f.kb->conflictVersions(f.uuid, versions, err)) << err;
    ASSERT_EQ(versions.size(), 2u) << "deleting one head leaves the other in place";
    // If neither version were deleted this would pick versions[1], and the next check would fail.
    const KbConflictVersion& tombstone = versions[0].info.deleted ? versions[0] : versions[1];
    EXPECT_TRUE(tombstone.info.deleted);
    EXPECT_EQ(KbdPlainText(tombstone.document), "links\n") << "a tombstone shows the content before its deletion";

    // Null content keeps the deletion: the heads are joined into one that is itself deleted, so
    // the document moves to the trash instead of staying in conflict.
    ASSERT_TRUE(f.kb->resolveConflict(f.uuid, nullptr, {}, err)) << err;
    EXPECT_EQ(f.kb->heads(f.uuid).size(), 1u);
    EXPECT_EQ(f.kb->conflictCount(), 0);
    EXPECT_EQ(Titles(f.kb->documents(KnowledgeBase::View::Trash)), std::vector<std::string>{"Plan"});
}

TEST(KbConflictsTest, RefusedResolutionsWriteNothing) {
    Conflicted f;
    const std::string other = f.create(TextDocument("Anderes"));
    // This is a real revision, so its refusal below comes from belonging to another document and
    // not from being unknown.
    const std::string otherHead = f.head(other);
    const std::string single = f.create(TextDocument("Allein"));
    KbdDocument kept = TextDocument("Plan", "x");
    KbdDocument newer = kept;
    // Only the version differs from kept, so the first case can fail for no other reason.
    newer.version = 2;

    std::string err;
    // The last case names base, which belongs to the document but stopped being a head with the
    // first save on it. It stands for a caller whose list of versions is out of date.
    struct Case {
        std::string document;
        const KbdDocument* content;
        std::vector<std::string> seen;
        std::string message;
    } cases[] = {
        {f.uuid, &newer, {}, "Dokument aus einer neueren Version kann nicht gespeichert werden"},
        {single, &kept, {}, "Dokument hat keinen Konflikt (mehr)"},
        {f.uuid, &kept, {f.left, otherHead}, "Fassung gehört nicht zu diesem Dokument: " + otherHead},
        {f.uuid, &kept, {f.base}, "Der Konflikt wurde inzwischen anderswo gelöst"},
    };
    // Counted after the extra documents are created, so that a revision written by one of the
    // refused calls would show as a difference at the end.
    const long long revisions = QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions");
    for (const Case& c : cases) {
        err.clear();
        EXPECT_FALSE(f.kb->resolveConflict(c.document, c.content, c.seen, err)) << c.message;
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions"), revisions);
}

}  // namespace
