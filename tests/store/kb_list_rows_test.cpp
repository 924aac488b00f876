// The list of all documents and the rows of large search results are
// assembled from whole-table reads and kept while the file is unchanged: their
// rows and order must be those of the common query, also after changes made
// through this connection, through another one, and in a rolled-back
// transaction, and whether or not the search rows carry their documents'
// list rowids.
#include "tests/store/store_docs_support.h"

#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char* const kAllCondition =
    "WHERE d.deleted = 0 AND NOT EXISTS (SELECT 1 FROM field_values dz WHERE dz.document_uuid = d.document_uuid"
    " AND dz.name_key = '$design')";

std::string Describe(const KbDocumentInfo& r) {
    std::string tags;
    for (const auto& path : r.tags) {
        tags += "[";
        for (const std::string& name : path) tags += name + ",";
        tags += "]";
    }
    return r.uuid + " " + r.revision + " title=" + r.title + " author=" + r.author + " changed=" + r.changed +
           " flags=" + std::to_string(r.deleted) + std::to_string(r.conflict) + std::to_string(r.favorite) +
           std::to_string(r.unread) + std::to_string(r.encrypted) + " size=" + std::to_string(r.size) + " tags=" + tags;
}

std::vector<std::string> Describe(const std::vector<KbDocumentInfo>& rows) {
    std::vector<std::string> out;
    for (const KbDocumentInfo& r : rows) out.push_back(Describe(r));
    return out;
}

// The plain query of the list of all documents, and of a search.
std::vector<std::string> PlainAll(KnowledgeBase& kb) {
    return Describe(KnowledgeBaseTestAccess::queryDocuments(kb, kAllCondition, {}));
}

std::vector<std::string> PlainSearch(KnowledgeBase& kb, const std::string& match) {
    return Describe(KnowledgeBaseTestAccess::queryDocuments(
        kb,
        std::string(kAllCondition) + " AND d.document_uuid IN (SELECT document_uuid FROM search_index"
                                     " WHERE search_index MATCH ?)",
        {match}));
}

// A search index in another form, as one built elsewhere: its rows no longer
// carry their documents' list rowids but those of other documents.
void ScrambleSearchRowids(KnowledgeBase& kb) {
    char* message = nullptr;
    const int rc =
        sqlite3_exec(TestDb(kb),
                     "DELETE FROM local_settings WHERE key = 'search_index';"
                     "CREATE TEMP TABLE kept AS SELECT rowid AS r, document_uuid, title, text FROM search_index;"
                     "DELETE FROM search_index;"
                     "INSERT INTO search_index (rowid, document_uuid, title, text)"
                     " SELECT (SELECT max(r) + min(r) FROM kept) - r, document_uuid, title, text FROM kept;"
                     "DROP TABLE kept;",
                     nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
}

class ListRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bert = TestIdentity("Bert");
        f.publish(bert);
        image = f.blob(std::string(3000, 'i'));
        // Titles that only NOCASE tells apart, equal titles, bytes above
        // ASCII, an empty title, titles equal up to a NUL byte (NOCASE stops
        // there, then the length decides), titles equal in their first
        // sixteen bytes.
        using namespace std::string_literals;
        for (const std::string& title :
             {"b"s, "A"s, "a"s, "a"s, "Ärger"s, "Zebra"s, ""s, "[x]"s, "_"s, "ä"s, "x\0b"s, "X\0a"s, "x\0"s, "x\0ab"s,
              "Sechzehn Zeichen"s, "sechzehn zeichen"s, "Sechzehn Zeichen und mehr"s, "sechzehn zeichen UND"s}) {
            KbdDocument d = TextDocument(title, "gemeinsam Wort");
            uuids.push_back(f.create(d));
        }
        KbdDocument tagged = TextDocument("Markiert", "gemeinsam");
        tagged.tags = {{"Reise", "Ägypten"}, {"Reise"}, {"Reise", "Ägypten"}, {"\"Zitat\""}, {"€uro", "😀", "a b"}};
        AddImage(tagged, image);
        uuids.push_back(f.create(tagged));
        // Rows share a set of tag paths only where they carry the same paths
        // in the same order.
        KbdDocument sameTags = TextDocument("Gleiche Tags", "gemeinsam");
        sameTags.tags = tagged.tags;
        uuids.push_back(f.create(sameTags));
        KbdDocument otherOrder = TextDocument("Andere Reihenfolge", "gemeinsam");
        otherOrder.tags = {{"Reise"}, {"Reise", "Ägypten"}};
        uuids.push_back(f.create(otherOrder));
        KbdDocument fewer = TextDocument("Weniger Tags", "gemeinsam");
        fewer.tags = {{"Reise", "Ägypten"}, {"Reise"}};
        uuids.push_back(f.create(fewer));
        KbdDocument archived = TextDocument("Archiviert", "gemeinsam");
        SetText(archived, "$ArchivedAuthor", "Clara Alt");
        SetText(archived, "$ArchivedChanged", "2020-05-06T07:08:09.000Z");
        uuids.push_back(f.create(archived));
        KbdDocument numbered = TextDocument("Zahl als Autor", "gemeinsam");
        numbered.fields.push_back(KbdField{"$ArchivedAuthor", "number", {nlohmann::json(7)}, nlohmann::json()});
        uuids.push_back(f.create(numbered));
        KbdDocument design = TextDocument("Maske", "gemeinsam");
        SetText(design, "$Design", "form");
        f.create(design);
        KbdDocument secret = TextDocument("Geheim", "gemeinsam");
        secret.recipients = {f.owner.identity, bert.identity};
        uuids.push_back(f.create(secret));
        const std::string trashed = f.create(TextDocument("Weg", "gemeinsam"));
        std::string err;
        EXPECT_TRUE(f.kb->deleteDocument(f.head(trashed), err)) << err;
        // A conflict: two saves on the same base.
        const std::string base = f.head(uuids[0]);
        f.save(base, TextDocument("b", "eins"));
        f.save(base, TextDocument("b", "zwei"));
        EXPECT_TRUE(f.kb->setFavorite(uuids[1], true, err)) << err;
        EXPECT_TRUE(f.kb->markRead({uuids[2], uuids[3]}, false, err)) << err;
        // The owner takes a new name: rows written under the old one show it.
        Identity renamed = f.owner;
        renamed.name = "Anna Neu";
        EXPECT_TRUE(f.kb->setIdentity(renamed, err)) << err;
        f.create(TextDocument("Nach dem Umbenennen", "gemeinsam"));
        // Bert writes under a name he never published.
        Identity ghost = bert;
        ghost.name = "Niemand";
        EXPECT_TRUE(f.kb->setIdentity(ghost, err)) << err;
        f.create(TextDocument("Von Niemand", "gemeinsam"));
        Identity owner = f.owner;
        owner.name = "Anna Neu";
        EXPECT_TRUE(f.kb->setIdentity(owner, err)) << err;
    }

    void ExpectSameRows(const char* when) {
        EXPECT_EQ(Describe(f.kb->documents(KnowledgeBase::View::All)), PlainAll(*f.kb)) << when;
        for (const char* term : {"gemeinsam", "wort", "agypt", "eins", "nichts"}) {
            const std::string match = std::string("\"") + term + "\"*";
            EXPECT_EQ(Describe(f.kb->search(term)), PlainSearch(*f.kb, match)) << when << ": " << term;
        }
    }

    DocsKb f;
    Identity bert;
    std::string image;
    std::vector<std::string> uuids;
};

TEST_F(ListRowsTest, AllDocumentsAndLargeSearchesGiveTheRowsOfThePlainQuery) {
    const auto rows = f.kb->documents(KnowledgeBase::View::All);
    ASSERT_GE(rows.size(), 15u);
    ExpectSameRows("first list");
    ExpectSameRows("kept list");

    // Changes through this connection.
    std::string err, uuid;
    ASSERT_TRUE(f.kb->setFavorite(uuids[4], true, err)) << err;
    ExpectSameRows("after a favourite");
    ASSERT_TRUE(f.kb->markRead({uuids[0]}, true, err)) << err;
    ExpectSameRows("after a read mark");
    f.save(f.head(uuids[5]), TextDocument("AAA", "gemeinsam neu"));
    ExpectSameRows("after a save");

    // A change made and rolled back while the list was asked for.
    {
        Transaction t(TestDb(*f.kb));
        const KbdDocument shortOne = TextDocument("Kurz", "gemeinsam");
        KnowledgeBaseTestAccess::insertRevision(*f.kb, "d0c00000-0000-4000-8000-0000000000ff", {}, &shortOne,
                                                std::string());
        KnowledgeBaseTestAccess::insertRevision(*f.kb, uuids[6], {f.head(uuids[6])}, nullptr, std::string());
        EXPECT_EQ(Describe(f.kb->documents(KnowledgeBase::View::All)), PlainAll(*f.kb)) << "inside";
    }
    ExpectSameRows("after a rollback");

    // A change through another connection to the same file.
    {
        auto other = OpenKb(f.path, f.owner);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->createDocument(TextDocument("Von nebenan", "gemeinsam"), uuid, err)) << err;
        ASSERT_TRUE(other->setFavorite(uuids[7], true, err)) << err;
    }
    ExpectSameRows("after another connection wrote");

    ScrambleSearchRowids(*f.kb);
    ExpectSameRows("with search rows in another form");
}

// A long list reads its revisions on connections of their own beside the
// other tables, each a part of the rowids: the same rows, with the same
// sizes, encryption and renamed authors, as the short list read by one
// connection; with rowids that documents purged for good left unused, with
// most of them unused, and with rowids too far apart for room made ahead.
TEST_F(ListRowsTest, LongListsReadTheirRevisionsBesideTheOtherTables) {
    std::vector<std::string> fillers;
    {
        Transaction t(TestDb(*f.kb));
        for (int i = 0; i < 1000; ++i) {
            const KbdDocument d = TextDocument("Füller " + std::to_string(i), std::string(i % 17, 'x'));
            fillers.push_back(KbNewUuid());
            KnowledgeBaseTestAccess::insertRevision(*f.kb, fillers.back(), {}, &d, std::string());
        }
        t.commit();
    }
    ExpectSameRows("long list");
    std::string err, uuid;
    {
        auto other = OpenKb(f.path, f.owner);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->createDocument(TextDocument("Von nebenan", "gemeinsam"), uuid, err)) << err;
    }
    ExpectSameRows("long list after another connection wrote");

    auto purge = [&](const std::vector<std::string>& documents, size_t from, size_t to) {
        std::vector<std::string> gone(documents.begin() + static_cast<std::ptrdiff_t>(from),
                                      documents.begin() + static_cast<std::ptrdiff_t>(to));
        for (const std::string& document : gone) ASSERT_TRUE(f.kb->deleteDocument(f.head(document), err)) << err;
        int purged = 0;
        ASSERT_TRUE(f.kb->purgeDocuments(gone, purged, err)) << err;
    };
    purge(fillers, 0, 50);
    purge(fillers, 500, 520);
    ExpectSameRows("long list with unused rowids");
    std::vector<std::string> later;
    {
        Transaction t(TestDb(*f.kb));
        for (int i = 0; i < 3000; ++i) {
            const KbdDocument d = TextDocument("Spätere " + std::to_string(i), "x");
            later.push_back(KbNewUuid());
            KnowledgeBaseTestAccess::insertRevision(*f.kb, later.back(), {}, &d, std::string());
        }
        t.commit();
    }
    purge(later, 0, 2900);
    ExpectSameRows("long list with most rowids unused");
    // Rowids so far apart that no room is made for the places between:
    // this connection reads the revisions alone.
    ASSERT_EQ(sqlite3_exec(TestDb(*f.kb),
                           "UPDATE revisions SET rowid = rowid + 1099511627776"
                           " WHERE rowid = (SELECT max(rowid) FROM revisions)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ExpectSameRows("long list with rowids far apart");
}

// The list with its filings and links, as the window reads it at an open:
// the rows of the list of all documents, and the filings and links of their
// own reads, each named by its row; a design or a document in the trash,
// filed or linked, gives no filing and no mark, yet its folders are among
// the folders. For the short list and for the long one, whose revisions,
// filings and links are read beside it, also of an encrypted file.
TEST_F(ListRowsTest, TheListWithItsFilingsAndLinksAgreesWithTheirOwnReads) {
    std::string err;
    auto folder = [&](const std::string& name) {
        std::string uuid;
        EXPECT_TRUE(f.kb->createFolder(name, "", uuid, err)) << err;
        return uuid;
    };
    auto file = [&](const std::string& folderUuid, const std::string& document) {
        EXPECT_TRUE(f.kb->addToFolder(folderUuid, document, err)) << err;
    };
    const std::string work = folder("Arbeit"), home = folder("Zuhause"), trashOnly = folder("Nur Weggeworfenes");
    KbdDocument design = TextDocument("Maske zwei", "x");
    SetText(design, "$Design", "form");
    AddLink(design, f.kb->databaseUuid, uuids[5]);
    const std::string designUuid = f.create(design);
    const std::string gone = f.create(TextDocument("Auch weg", "x"));
    KbdDocument linking = TextDocument("Verweist", "x");
    AddLink(linking, f.kb->databaseUuid, uuids[3]);
    AddLink(linking, f.kb->databaseUuid, gone);
    AddLink(linking, "d0c00000-0000-4000-8000-00000000abcd", uuids[4]);  // another knowledge base
    f.create(linking);
    file(home, uuids[1]);
    file(work, uuids[0]);
    file(work, uuids[1]);
    file(work, designUuid);
    file(home, gone);
    file(trashOnly, gone);
    ASSERT_TRUE(f.kb->deleteDocument(f.head(gone), err)) << err;

    auto expectSame = [&](const std::string& when) {
        const KnowledgeBase::DocumentList list = f.kb->documentList();
        const std::vector<KbDocumentInfo> rows = f.kb->documents(KnowledgeBase::View::All);
        EXPECT_EQ(Describe(list.rows), Describe(rows)) << when;
        EXPECT_EQ(Describe(list.rows), PlainAll(*f.kb)) << when;
        ASSERT_EQ(list.linked.size(), rows.size()) << when;
        std::vector<std::pair<std::string, std::string>> filings, expected;
        for (const auto& [row, place] : list.filings)
            filings.emplace_back(list.folders.at(place), rows.at(row).uuid.str());
        std::vector<std::string> folders;
        for (const auto& [folderUuid, document] : f.kb->folderFilings()) {
            if (std::find(folders.begin(), folders.end(), folderUuid) == folders.end()) folders.push_back(folderUuid);
            for (const KbDocumentInfo& row : rows)
                if (row.uuid == document) expected.emplace_back(folderUuid, document);
        }
        EXPECT_EQ(filings, expected) << when;
        EXPECT_EQ(list.folders, folders) << when;
        const std::vector<std::string> linked = f.kb->linkedDocuments();
        size_t marked = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool named = std::binary_search(linked.begin(), linked.end(), rows[i].uuid.str());
            EXPECT_EQ(list.linked[i] != 0, named) << when << ": " << rows[i].title;
            marked += named;
        }
        // Not a comparison of nothing: the linking document and the two it
        // names here; the filings of the two documents listed.
        EXPECT_EQ(marked, 3u) << when;
        EXPECT_EQ(expected.size(), 3u) << when;
        EXPECT_EQ(folders.size(), 3u) << when;
    };
    expectSame("short list");
    {
        Transaction t(TestDb(*f.kb));
        for (int i = 0; i < 1000; ++i) {
            const KbdDocument d = TextDocument("Füller " + std::to_string(i), "x");
            KnowledgeBaseTestAccess::insertRevision(*f.kb, KbNewUuid(), {}, &d, std::string());
        }
        t.commit();
    }
    expectSame("long list");
    // Without the key a connection of its own reads nothing of the file:
    // this one reads them all.
    Identity owner = f.owner;
    ASSERT_TRUE(owner.setPassword("geheim", err, IdentityKdf{64, 1, 1})) << err;
    ASSERT_TRUE(f.kb->setIdentity(owner, err)) << err;
    ASSERT_TRUE(f.kb->setEncrypted(true, err)) << err;
    expectSame("long list of an encrypted file");
}

// Every open reads the trash and the conflicts right after the list of all
// documents, which tells whether they are empty: a change after that list,
// through this connection, another one or inside a transaction, must show in
// them as in their plain queries.
TEST(KbListRowsTest, TrashAndConflictsAfterTheListOfAllDocuments) {
    auto trash = [](KnowledgeBase& kb, const std::string& uuid) {
        std::string err;
        EXPECT_TRUE(kb.deleteDocument(kb.heads(uuid).front(), err)) << err;
    };
    auto conflict = [](KnowledgeBase& kb, const std::string& uuid) {
        const std::string base = kb.heads(uuid).front();
        std::string err, revision;
        for (const char* text : {"eins", "zwei"})
            EXPECT_TRUE(kb.saveDocument(base, TextDocument("Plan", text), revision, err)) << err;
    };
    struct Case {
        const char* change;
        bool elsewhere;  // through another connection
        std::function<void(KnowledgeBase&, const std::string& uuid)> make;
    } cases[] = {
        {"nothing", false, [](KnowledgeBase&, const std::string&) {}},
        {"trashed", false, trash},
        {"conflict", false, conflict},
        {"trashed", true, trash},
        {"conflict", true, conflict},
    };
    for (const Case& c : cases) {
        // Another connection cannot write while this one holds a transaction.
        for (bool inTransaction : c.elsewhere ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
            DocsKb f;
            const std::string uuid = f.create(TextDocument("Plan", "Basis"));
            f.create(TextDocument("Anderes"));
            std::unique_ptr<Transaction> t;
            if (inTransaction) t = std::make_unique<Transaction>(TestDb(*f.kb));
            ASSERT_EQ(f.kb->documents(KnowledgeBase::View::All).size(), 2u) << c.change;
            c.make(c.elsewhere ? *OpenKb(f.path, f.owner) : *f.kb, uuid);
            for (const auto& [view, condition] : {std::pair{KnowledgeBase::View::Trash, "WHERE d.deleted <> 0"},
                                                  std::pair{KnowledgeBase::View::Conflicts, "WHERE d.conflict <> 0"}})
                EXPECT_EQ(Describe(f.kb->documents(view)),
                          Describe(KnowledgeBaseTestAccess::queryDocuments(*f.kb, condition, {})))
                    << c.change << (c.elsewhere ? " elsewhere" : "") << (inTransaction ? " in a transaction" : "")
                    << ", view " << static_cast<int>(view);
        }
    }
}

// Many matches: a search takes its rows from the list of all documents even
// before that list was asked for.
TEST(KbListRowsTest, LargeSearchResultsGiveTheRowsOfThePlainQuery) {
    DocsKb f;
    std::string err, uuid;
    {
        Transaction t(TestDb(*f.kb));
        for (int i = 0; i < 2100; ++i) {
            KbdDocument d = TextDocument(i % 7 == 0 ? "Gleich" : "Titel " + std::to_string(i % 300),
                                         i % 2 ? "ungerade viel" : "gerade viel");
            KnowledgeBaseTestAccess::insertRevision(*f.kb, KbNewUuid(), {}, &d, std::string());
        }
        t.commit();
    }
    // Many matches first (they build the kept list), then few.
    const std::pair<const char*, const char*> searches[] = {
        {"viel", "\"viel\"*"},     {"ungerade", "\"ungerade\"*"},      {"gerade", "\"gerade\"*"},
        {"titel", "\"titel\"*"},   {"titel 12", "\"titel\"* \"12\"*"}, {"gleich", "\"gleich\"*"},
        {"nichts", "\"nichts\"*"},
    };
    for (const auto& [text, match] : searches)
        EXPECT_EQ(Describe(f.kb->search(text)), PlainSearch(*f.kb, match)) << text;
    EXPECT_FALSE(f.kb->search("titel 12").empty());
    // The list kept for those searches is the list of all documents.
    EXPECT_EQ(Describe(f.kb->documents(KnowledgeBase::View::All)), PlainAll(*f.kb));
    ASSERT_TRUE(f.kb->createDocument(TextDocument("Neu", "viel"), uuid, err)) << err;
    EXPECT_EQ(Describe(f.kb->documents(KnowledgeBase::View::All)), PlainAll(*f.kb));
    EXPECT_EQ(Describe(f.kb->search("viel")), PlainSearch(*f.kb, "\"viel\"*"));
    ASSERT_TRUE(f.kb->setFavorite(uuid, true, err)) << err;
    EXPECT_EQ(Describe(f.kb->search("viel")), PlainSearch(*f.kb, "\"viel\"*"));
    EXPECT_EQ(Describe(f.kb->documents(KnowledgeBase::View::All)), PlainAll(*f.kb));

    ScrambleSearchRowids(*f.kb);
    for (const auto& [text, match] : searches)
        EXPECT_EQ(Describe(f.kb->search(text)), PlainSearch(*f.kb, match)) << text << " in another form";
}

// Whether the file holds a revision other than the heads of the listed
// documents is known from the last list of all documents while the file is
// unchanged: a window then skips looking for older versions to purge.
TEST(KbListRowsTest, TheListTellsWhetherEveryRevisionIsAHead) {
    DocsKb f;
    std::vector<std::string> uuids;
    {
        Transaction t(TestDb(*f.kb));
        for (int i = 0; i < 1200; ++i) {  // long enough for the revisions read beside
            const KbdDocument d = TextDocument("Nummer " + std::to_string(i), "x");
            uuids.push_back(KbNewUuid());
            KnowledgeBaseTestAccess::insertRevision(*f.kb, uuids.back(), {}, &d, std::string());
        }
        t.commit();
    }
    EXPECT_FALSE(f.kb->knownWithoutOldVersions()) << "before any list";
    (void)f.kb->documents(KnowledgeBase::View::All);
    EXPECT_TRUE(f.kb->knownWithoutOldVersions()) << "one revision each";
    (void)f.kb->documentList();
    EXPECT_TRUE(f.kb->knownWithoutOldVersions()) << "the window's list";

    f.save(f.head(uuids[7]), TextDocument("Nummer 7", "neu"));
    EXPECT_FALSE(f.kb->knownWithoutOldVersions()) << "changed since the list";
    (void)f.kb->documentList();
    EXPECT_FALSE(f.kb->knownWithoutOldVersions()) << "an older version";

    DocsKb g;
    const std::string kept = g.create(TextDocument("Bleibt", "x"));
    const std::string gone = g.create(TextDocument("Weg", "x"));
    (void)g.kb->documentList();
    EXPECT_TRUE(g.kb->knownWithoutOldVersions()) << "a short list";
    std::string err;
    ASSERT_TRUE(g.kb->deleteDocument(g.head(gone), err)) << err;
    (void)g.kb->documentList();
    EXPECT_FALSE(g.kb->knownWithoutOldVersions()) << "a head in the trash is no listed one";
    {
        auto other = OpenKb(g.path, g.owner);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->markRead({kept}, true, err)) << err;
    }
    EXPECT_FALSE(g.kb->knownWithoutOldVersions()) << "another connection wrote";

    // A purge stopped after its last document still has the search index
    // and the file to compact, though no older version is left.
    DocsKb h;
    h.create(TextDocument("Einzeln", "x"));
    Stmt(TestDb(*h.kb), "INSERT OR REPLACE INTO local_settings (key, value) VALUES ('only_current', 'steps')").run();
    (void)h.kb->documentList();
    EXPECT_FALSE(h.kb->knownWithoutOldVersions()) << "a purge stopped half-way";
}

}  // namespace
