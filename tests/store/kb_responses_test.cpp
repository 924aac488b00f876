// Responses: the trees of documents that answer others through "$Ref",
// walked breadth first live and in the trash, cut by the trash and safe from
// cycles.
#include "store/stmt.h"
#include "tests/store/store_docs_support.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

// Responses: "$Ref" holds the answered document's UUID in its first value.
struct Responses : DocsKb {
    // Creates a document that answers parent. When refs is given it replaces the parent
    // altogether: with {a, b} the field holds both and the first one decides.
    std::string answer(const std::string& parent, const std::string& title, std::vector<nlohmann::json> refs = {}) {
        KbdDocument document = TextDocument(title);
        if (refs.empty()) refs.push_back(parent);
        KbdSetField(document, "$Ref", "text", refs);
        return create(document);
    }
    // An assertion needs a function that returns void, and its failure leaves only this helper,
    // not the calling test.
    void trash(const std::string& uuid) {
        std::string err;
        ASSERT_TRUE(kb->deleteDocument(head(uuid), err)) << err;
    }
};

std::string Upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(KbResponsesTest, TreesAreWalkedBreadthFirstAndCutByTheTrash) {
    Responses f;
    const std::string a = f.create(TextDocument("A"));
    const std::string b = f.answer(a, "B", {Upper(a)});
    const std::string c = f.answer(b, "C");
    const std::string d = f.answer(a, "D", {a, b});  // only the first value counts
    const std::string self = f.answer(a, "selbst");
    {
        // A document naming itself is nobody's response.
        KbdDocument document = TextDocument("eigen");
        // The UUID is known only after the document exists, so the reference to itself needs a
        // second save.
        const std::string uuid = f.create(document);
        KbdSetField(document, "$Ref", "text", {uuid});
        f.save(f.head(uuid), document);
        EXPECT_EQ(f.kb->responseParents().count(uuid), 0u);
    }

    std::vector<std::string> underA = f.kb->responsesOf(a);
    // The order among siblings is left open, so the first three are sorted before comparing. C
    // lies one level deeper, below B, and must therefore come last, at index 3.
    std::vector<std::string> firstLevel(underA.begin(), underA.begin() + 3);
    std::sort(firstLevel.begin(), firstLevel.end());
    std::vector<std::string> expected{b, d, self};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(firstLevel, expected);
    ASSERT_EQ(underA.size(), 4u);
    EXPECT_EQ(underA[3], c);
    EXPECT_EQ(f.kb->responsesOf(b), std::vector<std::string>{c});

    // B in the trash cuts the live tree; C stays live below it.
    f.trash(b);
    // A tree can be asked for even when its root is in the trash.
    EXPECT_EQ(f.kb->responsesOf(b), std::vector<std::string>{c});
    underA = f.kb->responsesOf(a);
    EXPECT_EQ(std::count(underA.begin(), underA.end(), c), 0);
    // The flag limits the result to responses trashed no earlier than the parent. A is live and
    // has no such time, so both calls give B.
    EXPECT_EQ(f.kb->trashedResponsesOf(a, false), std::vector<std::string>{b});
    EXPECT_EQ(f.kb->trashedResponsesOf(a, true), std::vector<std::string>{b}) << "a live parent takes every one";
}

TEST(KbResponsesTest, RestoreTakesOnlyResponsesTrashedWithOrAfterTheParent) {
    Responses f;
    const std::string a = f.create(TextDocument("A"));
    const std::string early = f.answer(a, "früh");
    const std::string late = f.answer(a, "spät");
    // One response goes before the parent, one after it; only the second belongs to the parent's
    // deletion.
    f.trash(early);
    f.trash(a);
    f.trash(late);
    // Times to the millisecond can tie; make the order plain.
    KnowledgeBaseTestAccess::exec(
        *f.kb, ("UPDATE documents SET changed_at = '2024-01-01T00:00:01.000Z' WHERE document_uuid = '" + early +
                "';"
                "UPDATE documents SET changed_at = '2024-01-01T00:00:02.000Z' WHERE document_uuid = '" +
                a +
                "';"
                "UPDATE documents SET changed_at = '2024-01-01T00:00:02.000Z' WHERE document_uuid = '" +
                late + "';")
                   .c_str());
    // The late response has the same time as A, second 2, and is taken, so the comparison includes
    // equal times. The early one, at second 1, was trashed on its own before and stays out.
    EXPECT_EQ(f.kb->trashedResponsesOf(a, true), std::vector<std::string>{late});
    std::vector<std::string> all = f.kb->trashedResponsesOf(a, false);
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected{early, late};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST(KbResponsesTest, ACycleDoesNotLoop) {
    Responses f;
    KbdDocument first = TextDocument("eins");
    const std::string a = f.create(first);
    const std::string b = f.answer(a, "zwei");
    KbdSetField(first, "$Ref", "text", {b});
    f.save(f.head(a), first);
    // A answers B and B answers A. Each walk ends when it meets its starting document again and
    // does not list it.
    EXPECT_EQ(f.kb->responsesOf(a), std::vector<std::string>{b});
    EXPECT_EQ(f.kb->responsesOf(b), std::vector<std::string>{a});
}

}  // namespace
