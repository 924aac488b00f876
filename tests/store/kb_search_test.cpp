// Document lists and search: full-text search by word prefixes without
// regard to case or diacritics, the built-in views and who belongs in which,
// folders, tags and backlinks, list order and the members of a list row.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The uuids a search names, sorted.
std::vector<std::string> SearchIds(KnowledgeBase& kb, const std::string& text) {
    const KbIdList list = kb.searchIdList(text);
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
    return Sorted(out);
}

TEST(KbSearchTest, TermsMatchWordPrefixesIgnoringCaseAndDiacritics) {
    DocsKb f;
    f.create(TextDocument("Über Wissen", "Ein Text über das Lernen."));
    f.create(TextDocument("Forschung", "Wissenschaft und Uber-Fahrten"));
    f.create(TextDocument("Kochbuch", "Rezepte: ab\"cd und abcd"));
    KbdDocument tagged = TextDocument("Markiert");
    tagged.tags = {{"Reise", "Ägypten"}};
    SetText(tagged, "Ort", "Kairo");
    f.create(tagged);

    struct Case {
        std::string text;
        std::vector<std::string> titles;
    } cases[] = {
        {"uber", {"Forschung", "Über Wissen"}},
        {"ÜBER", {"Forschung", "Über Wissen"}},
        {"Wiss", {"Forschung", "Über Wissen"}},
        {"wiss lern", {"Über Wissen"}},
        {"  \t\n ", {}},
        {"lernen kochen", {}},
        {"ab\"cd", {"Kochbuch"}},  // one phrase: ab followed by a word beginning with cd
        {"agyp", {"Markiert"}},    // tags are searchable
        {"kairo", {"Markiert"}},   // and field values
        {"!!!", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Sorted(Titles(f.kb->search(c.text))), c.titles) << c.text;
}

// A knowledge base with one document of every kind the views tell apart.
struct Views : DocsKb {
    std::string plain = create(TextDocument("Einfach"));
    std::string favorite = create(TextDocument("Liebling"));
    std::string design = create(designDocument());
    std::string trashed = create(TextDocument("Weg"));
    std::string linker, linked, foreignLinker, filed, conflicted;

    static KbdDocument designDocument() {
        KbdDocument document = TextDocument("Maske Ticket");
        SetText(document, "$Design", "form");
        document.tags = {{"Design"}};
        return document;
    }

    Views() {
        std::string err;
        EXPECT_TRUE(kb->setFavorite(favorite, true, err)) << err;
        EXPECT_TRUE(kb->deleteDocument(head(trashed), err)) << err;
        linked = create(TextDocument("Ziel"));
        KbdDocument withLink = TextDocument("Verweist");
        AddLink(withLink, kb->databaseUuid, linked);
        linker = create(withLink);
        KbdDocument outward = TextDocument("Nach draußen");
        AddLink(outward, "0d7e6b1a-5f36-4c51-9a4b-3c3f0000dddd", plain);
        foreignLinker = create(outward);
        filed = create(TextDocument("Abgelegt"));
        std::string folder;
        EXPECT_TRUE(kb->createFolder("Ablage", "", folder, err)) << err;
        EXPECT_TRUE(kb->addToFolder(folder, filed, err)) << err;
        EXPECT_TRUE(kb->addToFolder(folder, design, err)) << err;
        conflicted = create(TextDocument("Streit"));
        const std::string base = head(conflicted);
        save(base, TextDocument("Streit", "a"));
        save(base, TextDocument("Streit", "b"));
    }
};

TEST(KbSearchTest, EachViewHoldsItsDocuments) {
    Views f;
    using V = KnowledgeBase::View;
    struct Case {
        V view;
        std::vector<std::string> titles;
    } cases[] = {
        {V::All, {"Abgelegt", "Einfach", "Liebling", "Nach draußen", "Streit", "Verweist", "Ziel"}},
        {V::Trash, {"Weg"}},
        {V::Conflicts, {"Streit"}},
        {V::Favorites, {"Liebling"}},
        // Not unlinked: a link source (also into another knowledge base) or the
        // target of a link inside this one.
        {V::Unlinked, {"Abgelegt", "Einfach", "Liebling", "Streit"}},
        {V::Unfiled, {"Einfach", "Liebling", "Nach draußen", "Streit", "Verweist", "Ziel"}},
        {V::Designs, {"Maske Ticket"}},
        {static_cast<V>(7), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Titles(f.kb->documents(c.view)), c.titles) << static_cast<int>(c.view);

    EXPECT_EQ(Titles(f.kb->backlinks(f.linked)), std::vector<std::string>{"Verweist"});
    EXPECT_TRUE(f.kb->backlinks(f.plain).empty()) << "a link into another knowledge base is no backlink";
    EXPECT_TRUE(f.kb->search("Maske").empty()) << "designs are not searched";
    EXPECT_TRUE(f.kb->documentsWithTag({"Design"}).empty());
    EXPECT_EQ(f.kb->tags(), (std::vector<std::vector<std::string>>{{"Design"}}));
    EXPECT_EQ(Sorted(Titles(f.kb->documentsInFolder(f.kb->folders().front().uuid))),
              (std::vector<std::string>{"Abgelegt", "Maske Ticket"}));

    // The link source in the trash has no links rows: its target is unlinked.
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(f.linker), err)) << err;
    const std::vector<std::string> unlinked = Titles(f.kb->documents(V::Unlinked));
    EXPECT_NE(std::find(unlinked.begin(), unlinked.end(), "Ziel"), unlinked.end());
}

// The window filters the rows it holds by their rowids or uuids alone:
// they must be exactly those of the rows search gives, in both forms of the
// index.
TEST(KbSearchTest, SearchIdsNameTheDocumentsSearchLists) {
    Views f;
    auto uuidsOf = [](const std::vector<KbDocumentInfo>& rows) {
        std::vector<std::string> out;
        for (const KbDocumentInfo& row : rows) out.push_back(row.uuid);
        return Sorted(out);
    };
    auto rowidsOf = [](const std::vector<KbDocumentInfo>& rows) {
        std::vector<int64_t> out;
        for (const KbDocumentInfo& row : rows) out.push_back(row.rowid);
        std::sort(out.begin(), out.end());
        return out;
    };
    const char* const words[] = {"Einfach", "Maske", "Weg", "Streit", "e", "  ", "fehlt"};
    for (bool followsListRows : {true, false}) {
        if (!followsListRows)
            KnowledgeBaseTestAccess::exec(*f.kb,
                                          "DELETE FROM search_index;"
                                          "INSERT INTO search_index (rowid, document_uuid, title, text)"
                                          " SELECT 1000 - rowid, document_uuid, title, '' FROM documents;"
                                          "INSERT INTO search_index (rowid, document_uuid, title, text)"
                                          " SELECT 2000 - rowid, document_uuid, title, '' FROM documents;"
                                          "DELETE FROM local_settings WHERE key = 'search_index';");
        for (const char* word : words) {
            const std::vector<std::string> ids = SearchIds(*f.kb, word);
            EXPECT_EQ(ids, uuidsOf(f.kb->search(word))) << word << ", follows list rows: " << followsListRows;
            EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << word << ": each uuid once";
            EXPECT_EQ(f.kb->searchRowids(word), rowidsOf(f.kb->search(word)))
                << word << ", follows list rows: " << followsListRows;
        }
    }
    EXPECT_TRUE(SearchIds(*f.kb, "Maske").empty()) << "designs are not searched";
    EXPECT_TRUE(SearchIds(*f.kb, "Weg").empty()) << "nor the trash";
    EXPECT_TRUE(f.kb->searchRowids("Maske").empty());
    EXPECT_TRUE(f.kb->searchRowids("Weg").empty());
}

// A broad search reads the matching rows in one walk, a narrow one by
// lookups: both leave out designs and trashed documents that match too.
TEST(KbSearchTest, SearchIdsLeaveOutDesignsAndTrashBroadOrNarrow) {
    DocsKb f;
    std::vector<std::string> notes;
    for (int i = 0; i < 6; ++i) notes.push_back(f.create(TextDocument("Notiz " + std::to_string(i), "gemeinsam")));
    KbdDocument design = TextDocument("Maske", "gemeinsam");
    SetText(design, "$Design", "form");
    f.create(design);
    const std::string trashed = f.create(TextDocument("Weg", "gemeinsam"));
    f.create(TextDocument("Anders", "allein"));
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(trashed), err)) << err;

    struct Case {
        const char* word;
        std::vector<std::string> uuids;
    } cases[] = {
        {"gemeinsam", Sorted(notes)},
        {"Notiz 3", {notes[3]}},
        {"Maske", {}},
        {"Weg", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchIds(*f.kb, c.word), c.uuids) << c.word;
        const KbIdList packed = f.kb->searchIdList(c.word);
        ASSERT_EQ(packed.size(), c.uuids.size()) << c.word;
        for (size_t i = 0; i < packed.size(); ++i)
            EXPECT_NE(std::find(c.uuids.begin(), c.uuids.end(), packed[i]), c.uuids.end()) << c.word;
    }
}

// Counts the statements of a connection whose bound text holds `part`.
struct BoundTexts {
    std::string part;
    int count = 0;
    static int seen(unsigned, void* self, void* stmt, void*) {
        auto* texts = static_cast<BoundTexts*>(self);
        char* bound = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        if (bound && std::string(bound).find(texts->part) != std::string::npos) ++texts->count;
        sqlite3_free(bound);
        return 0;
    }
};

// A word that begins very many words of the index is searched in parts on
// several connections at once, without the whole prefix as one query; the
// parts must find what that query finds. A word of the index that goes on
// with another byte than a letter or digit after the prefix, and a word
// that is no plain ASCII word, are searched in one query.
TEST(KbSearchTest, BroadWordsFoundInPartsAsInOneQuery) {
    DocsKb f;
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Each document's words go on with one letter or digit of its own after
    // the prefix: a part left out loses documents.
    for (int d = 0; d < 72; ++d) {
        std::string text;
        for (int w = 0; w < 17; ++w) text += " Pr" + alphabet.substr(d % 36, 1) + std::to_string(d * 17 + w);
        f.create(TextDocument("Dokument " + std::to_string(d), text));
    }
    f.create(TextDocument("Nur pr", "pr"));
    f.create(TextDocument("Anders", "ohne"));
    KbdDocument design = TextDocument("Maske", "pra1");
    SetText(design, "$Design", "form");
    f.create(design);
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(f.create(TextDocument("Weg", "pra2"))), err)) << err;

    auto rowidsOf = [](const std::vector<KbDocumentInfo>& rows) {
        std::vector<int64_t> out;
        for (const KbDocumentInfo& row : rows) out.push_back(row.rowid);
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* text;
        const char* query;  // as one query
        bool inParts;
    } cases[] = {
        {"pr", "\"pr\"*", true},
        {" PR\t", "\"PR\"*", true},
        {"pra", "\"pra\"*", false},             // a few words only
        {"pr pra", "\"pr\"* \"pra\"*", false},  // two words
        {"prä", "\"prä\"*", false},             // not ASCII
        {"\"pr\"", "\"\"\"pr\"\"\"*", false},   // a quote
    };
    sqlite3* db = KnowledgeBaseTestAccess::db(*f.kb);
    for (bool withOtherByte : {false, true}) {
        if (withOtherByte) f.create(TextDocument("Straße", "prß"));
        for (const Case& c : cases) {
            BoundTexts whole{c.query};
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, BoundTexts::seen, &whole);
            const std::vector<int64_t> rowids = f.kb->searchRowids(c.text);
            sqlite3_trace_v2(db, 0, nullptr, nullptr);
            EXPECT_EQ(rowids, rowidsOf(f.kb->search(c.text))) << c.text << ", other byte: " << withOtherByte;
            EXPECT_EQ(whole.count == 0, c.inParts && !withOtherByte) << c.text << ", other byte: " << withOtherByte;
        }
    }
    EXPECT_EQ(f.kb->searchRowids("pr").size(), 74u);
}

TEST(KbSearchTest, TagListsTakeTheExactPath) {
    DocsKb f;
    KbdDocument a = TextDocument("A");
    a.tags = {{"Reise"}, {"Reise", "Ägypten"}};
    f.create(a);
    KbdDocument b = TextDocument("B");
    b.tags = {{"Reise", "Ägypten", "Kairo"}};
    f.create(b);
    EXPECT_EQ(Titles(f.kb->documentsWithTag({"Reise"})), std::vector<std::string>{"A"});
    EXPECT_EQ(Titles(f.kb->documentsWithTag({"Reise", "Ägypten"})), std::vector<std::string>{"A"});
    // Ordered by the stored JSON text, byte by byte: "," sorts before "]".
    EXPECT_EQ(f.kb->tags(),
              (std::vector<std::vector<std::string>>{{"Reise", "Ägypten", "Kairo"}, {"Reise", "Ägypten"}, {"Reise"}}));
    std::vector<KbDocumentInfo> rows = f.kb->documentsWithTag({"Reise"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tags, a.tags);
}

TEST(KbSearchTest, ListsSortByTitleFoldingAsciiOnly) {
    DocsKb f;
    f.create(TextDocument("b"));
    const std::string upper = f.create(TextDocument("A"));
    const std::string lower = f.create(TextDocument("a"));
    f.create(TextDocument("Ärger"));
    f.create(TextDocument("Zebra"));
    std::vector<std::string> firstTwo =
        upper < lower ? std::vector<std::string>{"A", "a"} : std::vector<std::string>{"a", "A"};
    std::vector<std::string> expected = firstTwo;
    expected.insert(expected.end(), {"b", "Zebra", "Ärger"});
    EXPECT_EQ(Titles(f.kb->documents(KnowledgeBase::View::All)), expected);
}

TEST(KbSearchTest, RowMembers) {
    DocsKb f;
    const std::string image = f.blob(std::string(1000, 'i'));
    KbdDocument document = TextDocument("Mit Bild", "Text");
    AddImage(document, image);
    const std::string uuid = f.create(document);
    KbdDocument archived = TextDocument("Archiviert");
    SetText(archived, "$ArchivedAuthor", "Clara Alt");
    SetText(archived, "$ArchivedChanged", "2020-05-06T07:08:09.000Z");
    const std::string old = f.create(archived);

    std::string err;
    ASSERT_TRUE(f.kb->markRead({uuid}, false, err)) << err;
    // The list of all documents is assembled apart from the other lists.
    for (KnowledgeBase::View view : {KnowledgeBase::View::All, KnowledgeBase::View::Unfiled})
        for (const KbDocumentInfo& row : f.kb->documents(view))
            EXPECT_EQ(std::to_string(row.rowid),
                      QueryText(TestDb(*f.kb), "SELECT rowid FROM documents WHERE document_uuid = '" + row.uuid + "'"))
                << row.title << " in view " << static_cast<int>(view);
    for (const KbDocumentInfo& row : f.kb->documents(KnowledgeBase::View::All)) {
        const std::string body =
            QueryText(TestDb(*f.kb), "SELECT body FROM revisions WHERE revision_uuid = '" + row.revision + "'");
        if (row.uuid == uuid) {
            EXPECT_EQ(row.size, static_cast<int64_t>(body.size()) + 1000);
            EXPECT_TRUE(row.unread);
            EXPECT_EQ(row.author, "Anna");
            EXPECT_FALSE(row.encrypted);
        } else {
            EXPECT_EQ(row.uuid, old);
            EXPECT_EQ(row.size, static_cast<int64_t>(body.size()));
            EXPECT_FALSE(row.unread);
            EXPECT_EQ(row.author, "Clara Alt");
            EXPECT_EQ(row.changed, "2020-05-06T07:08:09.000Z");
        }
    }
}

}  // namespace
