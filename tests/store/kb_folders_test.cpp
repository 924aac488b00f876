// Folders: creating, renaming, moving and deleting folders with their name
// rules, filing and unfiling documents, and the tree derived from the folder
// records, which comes out the same whatever order the records arrived in.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace {

// Tests folders through the public calls of a knowledge base and through rows written straight
// into its tables. Changes are recorded in folder_revisions, and the folder tree is derived from
// those records: Insert() plants records as several replicas could leave them and has the tree
// rebuilt, while Tree() and DerivedRows() read the result for comparison. Row counts in the record
// tables show that a refused or needless change writes nothing. The later tests hold the derived
// tree against a written-out expectation, a full rebuild and a second derivation done in the test
// itself.
std::string Create(DocsKb& f, const std::string& name, const std::string& parent = std::string()) {
    std::string uuid, err;
    EXPECT_TRUE(f.kb->createFolder(name, parent, uuid, err)) << name << ": " << err;
    return uuid;
}

// Counts all rows of folder_revisions, deletions and superseded revisions included, so an
// unchanged number shows that a call recorded nothing.
long long FolderRecords(DocsKb& f) { return QueryInt(TestDb(*f.kb), "SELECT count(*) FROM folder_revisions"); }

// uuid -> parent uuid and name, for comparing whole trees.
std::map<std::string, std::string> Tree(KnowledgeBase& kb) {
    std::map<std::string, std::string> out;
    // A folder at the top has an empty parent and so reads "/Name"; one below another reads
    // "<parent uuid>/Name".
    for (const KbFolder& folder : kb.folders()) out[folder.uuid] = folder.parent + "/" + folder.name;
    return out;
}

TEST(KbFoldersTest, NameRules) {
    DocsKb f;
    // Stored in lower case, so that "Projekte" below clashes with it only if the case of ASCII
    // letters is ignored.
    const std::string projekte = Create(f, "projekte");
    const std::string archiv = Create(f, "  Archiv \t\r\n");
    // Archiv was created second and is listed first, so folders() does not go by the order of
    // creation.
    EXPECT_EQ(f.kb->folders().front().name, "Archiv") << "names are stored trimmed";
    struct Case {
        std::string name, parent, message;
    } refused[] = {
        {"Projekte", "", "Einen Ordner \"Projekte\" gibt es hier schon"},
        {" \t ", "", "Der Ordner braucht einen Namen"},
        {"a/b", "", "Ein Ordnername darf kein \"/\" enthalten"},
        {std::string(201, 'x'), "", "Ordnername zu lang"},
        {"Neu", "0d7e6b1a-5f36-4c51-9a4b-3c3f000000ff", "Übergeordneter Ordner fehlt"},
    };
    const long long records = FolderRecords(f);
    for (const Case& c : refused) {
        // Both strings are fresh for each case, so a message left by an earlier refusal cannot
        // satisfy the comparison.
        std::string uuid, err;
        EXPECT_FALSE(f.kb->createFolder(c.name, c.parent, uuid, err)) << c.name;
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(FolderRecords(f), records);

    // The length limit from its accepted side: 200 letters pass where 201 were refused above.
    Create(f, std::string(200, 'x'));
    Create(f, "Projekte", archiv);  // another parent, another set of siblings
    // Only ASCII letters are folded: Ä and ä are different names.
    Create(f, "Ärger");
    Create(f, "ärger");

    std::string err;
    // The new name differs from the folder's current one only in case, so the search for a
    // clashing sibling must leave out the folder itself.
    ASSERT_TRUE(f.kb->renameFolder(projekte, "PROJEKTE", err)) << err;
    ASSERT_TRUE(f.kb->renameFolder(projekte, "PROJEKTE", err)) << err;
    // Four folders created since the count was taken and the first of the two renames make five
    // records; the second rename adds none.
    EXPECT_EQ(FolderRecords(f), records + 5) << "renaming to the current name writes nothing";
    // Renaming is held to the same sibling rule as creating: "archiv" clashes with the stored
    // "Archiv", and the message quotes the name asked for, not the stored one.
    EXPECT_FALSE(f.kb->renameFolder(projekte, "archiv", err));
    EXPECT_EQ(err, "Einen Ordner \"archiv\" gibt es hier schon");
    EXPECT_FALSE(f.kb->renameFolder("0d7e6b1a-5f36-4c51-9a4b-3c3f000000fe", "x", err));
    EXPECT_EQ(err, "Ordner nicht gefunden");
}

TEST(KbFoldersTest, MovesRefuseCyclesAndSkipNoOps) {
    DocsKb f;
    const std::string top = Create(f, "Oben");
    const std::string middle = Create(f, "Mitte", top);
    const std::string bottom = Create(f, "Unten", middle);
    const long long records = FolderRecords(f);
    std::string err;
    // The folder itself, its child and its grandchild: a check that looked only at the target and
    // its direct parent would let the last one through and close a cycle.
    for (const std::string& target : {top, middle, bottom}) {
        EXPECT_FALSE(f.kb->moveFolder(top, target, err));
        EXPECT_EQ(err, "Ein Ordner kann nicht in sich selbst oder einen seiner Unterordner");
    }
    EXPECT_FALSE(f.kb->moveFolder(top, "0d7e6b1a-5f36-4c51-9a4b-3c3f000000fd", err));
    EXPECT_EQ(err, "Zielordner nicht gefunden");
    // Oben is at the top already, so this move succeeds without a record. The count after it
    // covers the refused moves as well.
    ASSERT_TRUE(f.kb->moveFolder(top, "", err)) << err;
    EXPECT_EQ(FolderRecords(f), records);

    // The order matters: once Unten has left the subtree of Oben it is a valid target, and the
    // chain turns from Oben > Mitte > Unten into Unten > Oben > Mitte.
    ASSERT_TRUE(f.kb->moveFolder(bottom, "", err)) << err;
    ASSERT_TRUE(f.kb->moveFolder(top, bottom, err)) << err;
    EXPECT_EQ(Tree(*f.kb)[top], bottom + "/Oben");
    EXPECT_EQ(Tree(*f.kb)[middle], top + "/Mitte");
}

TEST(KbFoldersTest, DeletingTakesTheSubtreeAndUnfilesItsDocuments) {
    DocsKb f;
    // A holds B and C, and D lies in B, so the subtree is three levels deep and has a branch.
    const std::string a = Create(f, "A");
    const std::string b = Create(f, "B", a);
    const std::string c = Create(f, "C", a);
    const std::string d = Create(f, "D", b);
    const std::string keep = Create(f, "Bleibt");
    const std::string doc = f.create(TextDocument("Abgelegt"));
    std::string err;
    ASSERT_TRUE(f.kb->addToFolder(d, doc, err)) << err;
    EXPECT_TRUE(f.kb->documents(KnowledgeBase::View::Unfiled).empty());

    ASSERT_TRUE(f.kb->deleteFolder(a, err)) << err;
    // Rows in rowid order show the order of writing: A, then its children B and C, then D. A walk
    // that finished B's subtree first would put D before C.
    EXPECT_EQ(QueryColumn(TestDb(*f.kb), "SELECT folder_uuid FROM folder_revisions WHERE deleted = 1 ORDER BY rowid"),
              (std::vector<std::string>{a, b, c, d}));
    EXPECT_EQ(Tree(*f.kb), (std::map<std::string, std::string>{{keep, "/Bleibt"}}));
    // The document outlives the folders. It was filed in D alone, so with D gone it counts as
    // unfiled again.
    EXPECT_EQ(Titles(f.kb->documents(KnowledgeBase::View::Unfiled)), std::vector<std::string>{"Abgelegt"});
    EXPECT_FALSE(f.kb->deleteFolder(a, err));
    EXPECT_EQ(err, "Ordner nicht gefunden");
}

TEST(KbFoldersTest, FilingAndUnfiling) {
    DocsKb f;
    const std::string zeta = Create(f, "zeta");
    const std::string alpha = Create(f, "Alpha");
    const std::string doc = f.create(TextDocument("Brief"));
    std::string err;
    ASSERT_TRUE(f.kb->addToFolder(zeta, doc, err)) << err;
    ASSERT_TRUE(f.kb->addToFolder(zeta, doc, err)) << err;
    ASSERT_TRUE(f.kb->addToFolder(alpha, doc, err)) << err;
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM folder_entries"), 2) << "filing twice writes one entry";
    // Alpha comes first although zeta was created first and the document was filed there first, so
    // the list does not follow the order of filing.
    EXPECT_EQ(f.kb->foldersOf(doc), (std::vector<std::string>{alpha, zeta}));
    EXPECT_EQ(Titles(f.kb->documentsInFolder(zeta)), std::vector<std::string>{"Brief"});

    const std::string unknown = "0d7e6b1a-5f36-4c51-9a4b-3c3f000000fc";
    EXPECT_FALSE(f.kb->addToFolder(zeta, unknown, err));
    EXPECT_EQ(err, "Dokument nicht gefunden: " + unknown);
    EXPECT_FALSE(f.kb->addToFolder(unknown, doc, err));
    EXPECT_EQ(err, "Ordner nicht gefunden");

    // Unfiling something not filed succeeds and writes no record.
    ASSERT_TRUE(f.kb->removeFromFolder(zeta, unknown, err)) << err;
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM folder_entry_removals"), 0);
    // A real unfiling is recorded as a row of its own in folder_entry_removals; it is not just an
    // entry that disappears.
    ASSERT_TRUE(f.kb->removeFromFolder(zeta, doc, err)) << err;
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM folder_entry_removals"), 1);
    EXPECT_EQ(f.kb->foldersOf(doc), std::vector<std::string>{alpha});
    EXPECT_TRUE(f.kb->documentsInFolder(zeta).empty());

    // A trashed document can be filed, and is not listed while trashed.
    ASSERT_TRUE(f.kb->deleteDocument(f.head(doc), err)) << err;
    ASSERT_TRUE(f.kb->addToFolder(zeta, doc, err)) << err;
    EXPECT_TRUE(f.kb->documentsInFolder(zeta).empty());
    EXPECT_TRUE(f.kb->documents(KnowledgeBase::View::Unfiled).empty());
    EXPECT_EQ(Titles(f.kb->documents(KnowledgeBase::View::Trash)), std::vector<std::string>{"Brief"});
}

// Folder records as they could arrive from several replicas.
struct Frev {
    // Several records may carry the same folder uuid; the revision uuid tells them apart and
    // decides between equal times. An empty parent stands for the top level.
    std::string revision, folder, parent, name;
    int deleted;
    // Times are text of one fixed width with the largest unit first, so comparing them as strings
    // compares them in time.
    std::string time;
};

// Writes past the public calls, so their checks do not apply and cycles, missing parents and
// self-references can be stored. Records and the tree derived from them are committed together.
void Insert(KnowledgeBase& kb, const std::vector<Frev>& records) {
    Transaction t(TestDb(kb));
    Stmt s(TestDb(kb),
           "INSERT INTO folder_revisions (revision_uuid, folder_uuid, parent_folder, name, author, replica_uuid,"
           " created_at, deleted) VALUES (?, ?, ?, ?, 'X', ?, ?, ?)");
    for (const Frev& r : records) {
        s.bindText(1, r.revision);
        s.bindText(2, r.folder);
        s.bindTextOrNull(3, r.parent);
        s.bindText(4, r.name);
        // All rows carry this knowledge base's own replica uuid, even where they stand for records
        // of several replicas; the conflicts are set up through times and revision uuids.
        s.bindText(5, kb.replicaUuid);
        s.bindText(6, r.time);
        s.bindInt(7, r.deleted);
        s.run();
        // SQLite takes no new bindings on a statement that has been stepped until it is reset, so
        // the next record depends on this.
        s.reset();
    }
    // The inserts touch only the records. Without this call the derived tree would not take them
    // into account.
    KnowledgeBaseTestAccess::rebuildFolders(kb);
    t.commit();
}

TEST(KbFoldersTest, EveryReplicaDerivesTheSameTreeFromTheSameRecords) {
    const std::string x = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a01", y = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a02";
    const std::string p = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a03", c = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a04";
    const std::string t = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a05", s = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a06";
    // Pads to two digits, so that the uuids keep one length and sort as their numbers do: 09 comes
    // before 10.
    auto rev = [](int n) {
        return "0d7e6b1a-5f36-4c51-9a4b-3c3f00000b" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    };
    const std::vector<Frev> records = {
        {rev(1), x, "", "X", 0, "2024-01-01T10:00:00.000Z"},
        {rev(2), y, "", "Y", 0, "2024-01-01T10:00:00.000Z"},
        // One replica moves X under Y, the other (later) Y under X.
        {rev(3), x, y, "X", 0, "2024-01-02T10:00:00.000Z"},
        {rev(4), y, x, "Y", 0, "2024-01-02T11:00:00.000Z"},
        // P is deleted on one replica while C is created inside it on another.
        {rev(5), p, "", "P", 0, "2024-01-01T10:00:00.000Z"},
        {rev(6), p, "", "P", 1, "2024-01-03T10:00:00.000Z"},
        {rev(7), c, p, "C", 0, "2024-01-03T09:00:00.000Z"},
        // Two revisions of T at the same time: the larger revision uuid counts.
        {rev(8), t, "", "T alt", 0, "2024-01-04T10:00:00.000Z"},
        {rev(9), t, "", "T neu", 0, "2024-01-04T10:00:00.000Z"},
        // S names itself as parent: a cycle of one.
        {rev(10), s, s, "S", 0, "2024-01-04T10:00:00.000Z"},
    };
    // In the cycle Y has the later record (11:00 against 10:00), so Y goes to the top and X stays
    // below it. The deletion is P's latest record, so P is missing and C, left without a parent,
    // moves to the top. For T, revision 09 beats 08 at the same time. S is a cycle of one and can
    // only be cut at itself.
    const std::map<std::string, std::string> expected = {
        {x, y + "/X"}, {y, "/Y"}, {c, "/C"}, {t, "/T neu"}, {s, "/S"},
    };
    DocsKb first;
    Insert(*first.kb, records);
    EXPECT_EQ(Tree(*first.kb), expected);

    DocsKb second;
    // With the order turned round, a derivation that simply took the row inserted last would bring
    // back P and show "T alt".
    std::vector<Frev> reversed(records.rbegin(), records.rend());
    Insert(*second.kb, reversed);
    EXPECT_EQ(Tree(*second.kb), expected);
}

}  // namespace

namespace {

// Flattens both derived tables into one list. Each query sorts by uuid, so two lists differ only
// where the contents do, and the prefix keeps filings apart from folders.
std::vector<std::string> DerivedRows(KnowledgeBase& kb) {
    std::vector<std::string> rows =
        TestRows(kb, "SELECT folder_uuid, parent_folder, name FROM folders ORDER BY folder_uuid");
    for (const std::string& row :
         TestRows(kb, "SELECT folder_uuid, document_uuid FROM folder_documents ORDER BY folder_uuid, document_uuid"))
        rows.push_back("filed " + row);
    return rows;
}

// Each change of one folder writes only the rows it changes; they must be
// what deriving the whole tree again from all records gives: on a tree as
// recorded, beside a folder whose parent is gone and beside a cycle (where
// a change can move the cut), and where the change's revision ties with
// one from a clock far ahead and loses or wins.
TEST(KbFoldersTest, EachChangeLeavesWhatTheWholeDerivationGives) {
    const std::string gone = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000c01", orphan = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000c02";
    const std::string p = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000c03", q = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000c04";
    const std::string ahead = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000c05";
    // The records a case starts from: the folders made by ordinary calls, and beside them either
    // nothing, a folder whose parent was deleted, two folders that name each other as parent, or a
    // folder stamped far in the future whose revision uuid will win or lose a tie.
    enum Setup { AsRecorded, Orphan, Cycle, TieLost, TieWon };
    using Folders = std::map<std::string, std::string>;
    using Change = std::function<bool(KnowledgeBase&, Folders&, std::string&)>;
    // These helpers only describe a change. Folders are named by key and looked up when the change
    // runs, because each case builds its own knowledge base with new uuids. An empty parent stands
    // for the top level.
    auto create = [](const char* name, const char* parent) -> Change {
        return [=](KnowledgeBase& kb, Folders& ids, std::string& err) {
            std::string uuid;
            return kb.createFolder(name, parent[0] ? ids.at(parent) : "", uuid, err);
        };
    };
    auto rename = [](const char* folder, const char* name) -> Change {
        return [=](KnowledgeBase& kb, Folders& ids, std::string& err) {
            return kb.renameFolder(ids.at(folder), name, err);
        };
    };
    auto move = [](const char* folder, const char* parent) -> Change {
        return [=](KnowledgeBase& kb, Folders& ids, std::string& err) {
            // at() throws on a key the setup did not provide; operator[] would hand over an empty
            // uuid, which as a target means the top level.
            return kb.moveFolder(ids.at(folder), parent[0] ? ids.at(parent) : "", err);
        };
    };
    auto remove = [](const char* folder) -> Change {
        return [=](KnowledgeBase& kb, Folders& ids, std::string& err) { return kb.deleteFolder(ids.at(folder), err); };
    };
    struct Case {
        const char* what;
        Setup setup;
        Change change;
    } cases[] = {
        {"create at the top", AsRecorded, create("Neu", "")},
        {"create deep", AsRecorded, create("Neu", "C")},
        {"rename", AsRecorded, rename("B", "Bee")},
        {"move up", AsRecorded, move("C", "")},
        {"move below another", AsRecorded, move("A", "X")},
        {"delete a subtree with filings", AsRecorded, remove("A")},
        {"delete a leaf", AsRecorded, remove("C")},
        {"create beside an orphan", Orphan, create("Neu", "X")},
        {"rename the orphan", Orphan, rename("orphan", "Waise")},
        {"rename beside an orphan", Orphan, rename("B", "Bee")},
        {"move the orphan", Orphan, move("orphan", "X")},
        {"move beside an orphan", Orphan, move("C", "X")},
        {"delete beside an orphan", Orphan, remove("A")},
        {"rename in a cycle", Cycle, rename("q", "Q2")},
        {"rename the other in a cycle", Cycle, rename("p", "P2")},
        {"move beside a cycle", Cycle, move("B", "X")},
        {"move out of a cycle", Cycle, move("q", "X")},
        {"delete beside a cycle", Cycle, remove("A")},
        {"delete in a cycle", Cycle, remove("p")},
        {"rename that ties and loses", TieLost, rename("ahead", "Neu")},
        {"move that ties and loses", TieLost, move("ahead", "A")},
        {"delete that ties and loses", TieLost, remove("ahead")},
        {"delete a subtree where one ties and loses", TieLost, remove("X")},
        {"rename that ties and wins", TieWon, rename("ahead", "Neu")},
        {"move that ties and wins", TieWon, move("ahead", "A")},
        {"delete that ties and wins", TieWon, remove("ahead")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocsKb f;
        Folders ids;
        ids["A"] = Create(f, "A");
        ids["B"] = Create(f, "B", ids["A"]);
        ids["C"] = Create(f, "C", ids["B"]);
        ids["X"] = Create(f, "X");
        std::string err;
        // One document goes into B and two go into C, so deleting A has three filings to drop,
        // spread over two folders of its subtree.
        for (const char* folder : {"B", "C", "C"}) {
            const std::string doc = f.create(TextDocument(folder));
            ASSERT_TRUE(f.kb->addToFolder(ids[folder], doc, err)) << err;
        }
        std::vector<Frev> others;
        for (int i = 0; i < 300; ++i) {
            char folder[40], revision[40];
            // A letter and eleven digits fill the last group of the uuid: for i = 7 it is
            // e00000000007. The letters e and f keep folder and revision uuids apart, and the 36
            // characters and their terminator fit into 40 bytes.
            std::snprintf(folder, sizeof folder, "0d7e6b1a-5f36-4c51-9a4b-e%011d", i);
            std::snprintf(revision, sizeof revision, "0d7e6b1a-5f36-4c51-9a4b-f%011d", i);
            others.push_back({revision, folder, "", "Weiterer " + std::to_string(i), 0, "2024-01-01T09:00:00.000Z"});
        }
        Insert(*f.kb, others);
        const std::string later = "2024-01-02T10:00:00.000Z", earlier = "2024-01-01T10:00:00.000Z";
        switch (c.setup) {
        case AsRecorded:
            break;
        case Orphan:
            // The deletion is a day later than the creation, so the parent is gone, while the
            // record of Waise goes on naming it. The derivation has to show Waise at the top.
            Insert(*f.kb, {{"0d7e6b1a-5f36-4c51-9a4b-3c3f00000d01", gone, "", "Weg", 0, earlier},
                           {"0d7e6b1a-5f36-4c51-9a4b-3c3f00000d02", gone, "", "Weg", 1, later},
                           {"0d7e6b1a-5f36-4c51-9a4b-3c3f00000d03", orphan, gone, "Waise", 0, earlier}});
            ids["orphan"] = orphan;
            break;
        case Cycle:
            // Q has the later record, so the cut falls on Q, which stands at the top with P below
            // it. Renaming P gives P the newer record, and the cut can move there, changing the
            // row of a folder the call never named.
            Insert(*f.kb, {{"0d7e6b1a-5f36-4c51-9a4b-3c3f00000d04", p, q, "P", 0, earlier},
                           {"0d7e6b1a-5f36-4c51-9a4b-3c3f00000d05", q, p, "Q", 0, later}});
            ids["p"] = p;
            ids["q"] = q;
            break;
        // With equal times the revision uuid decides. No uuid is greater than the one made of f
        // digits, so there the change's own revision loses; the other is the smallest a random
        // uuid can be, so there it wins.
        case TieLost:
        case TieWon:
            // Below X, so that deleting X writes a revision for it too.
            Insert(*f.kb, {{c.setup == TieLost ? "ffffffff-ffff-4fff-bfff-ffffffffffff"
                                               : "00000000-0000-4000-8000-000000000000",
                            ahead, ids["X"], "Voraus", 0, "2999-01-01T00:00:00.000Z"}});
            ids["ahead"] = ahead;
            break;
        }
        // sqlite3_total_changes counts from the opening of the connection, so the setup's inserts
        // are in this number and only the growth after it belongs to the change.
        const int before = sqlite3_total_changes(TestDb(*f.kb));
        // The call must report success even where its revision loses the tie: the record is
        // written, but the older one stays the current one.
        ASSERT_TRUE(c.change(*f.kb, ids, err)) << err;
        // On a tree as recorded the change writes its records and its own
        // rows, not the 300 other folders again.
        if (c.setup == AsRecorded) {
            EXPECT_LT(sqlite3_total_changes(TestDb(*f.kb)) - before, 40);
        }
        // Has to be read before the rebuild below, which replaces what the change itself left in
        // the derived tables.
        const std::vector<std::string> changed = DerivedRows(*f.kb);
        {
            Transaction t(TestDb(*f.kb));
            KnowledgeBaseTestAccess::rebuildFolders(*f.kb);
            t.commit();
        }
        EXPECT_EQ(changed, DerivedRows(*f.kb));
    }
}

// The derivation of the tree from any set of records, against the rules
// followed to the letter (a scan that starts again after every cut):
// random parents, self-references, cycles of every length, deletions and
// equal times, hundreds of folders.
TEST(KbFoldersTest, DerivationFollowsTheRulesOnAnyRecords) {
    // A fixed seed gives the same records on every run, so a failing round can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Grows from 40 folder numbers in the first round to 370 in the last, with twice as many
        // records.
        const int count = 40 + round * 30;
        // Zero padding makes the text order of the uuids the order of their numbers; the kind
        // keeps folders and revisions apart.
        auto uuid = [](int n, char kind) {
            char text[40];
            std::snprintf(text, sizeof text, "0d7e6b1a-5f36-4c51-9a4b-%c%011d", kind, n);
            return std::string(text);
        };
        std::vector<Frev> records;
        // With two records per folder number on average, some folders get several revisions and
        // others may get none. A parent drawn from the latter is as unknown as one of the five
        // numbers past the end, 40 to 44 in the first round.
        for (int i = 0; i < count * 2; ++i) {
            const int folder = static_cast<int>(random() % count);
            const int parent = static_cast<int>(random() % (count + 5));  // some name no folder
            char time[32];
            // Only nine different times occur, so revisions of one folder often share one and the
            // revision uuid has to decide.
            std::snprintf(time, sizeof time, "2024-01-%02dT10:00:00.000Z", static_cast<int>(1 + random() % 9));
            // A braced list is evaluated from left to right, so the draws for the top level and
            // for the deletion come in a fixed order and the records stay repeatable.
            records.push_back({uuid(i, 'b'), uuid(folder, 'a'), random() % 6 == 0 ? "" : uuid(parent, 'a'),
                               "F" + std::to_string(folder), random() % 7 == 0 ? 1 : 0, time});
        }
        // The rules: the current revision of each folder, the live ones,
        // orphans to the top, then of each cycle found by a scan in uuid
        // order the latest member to the top, the scan starting again.
        std::map<std::string, const Frev*> current;
        for (const Frev& r : records) {
            // Refers to the slot inside the map, which starts as null for a folder not met before,
            // so assigning to it stores the winner. The pointers stay valid because records is not
            // changed after this.
            const Frev*& best = current[r.folder];
            if (!best || std::tie(r.time, r.revision) > std::tie(best->time, best->revision)) best = &r;
        }
        std::map<std::string, std::string> parent, order;
        // Only the current revision counts: a folder whose deletion is current drops out, and an
        // older live revision does not bring it back.
        for (const auto& [folder, r] : current)
            if (!r->deleted) {
                parent[folder] = r->parent;
                // Time and revision joined in one string compare like the pair itself, because all
                // times have the same length.
                order[folder] = r->time + " " + r->revision;
            }
        // Clearing a parent takes no folder out of the map, so one pass finds all orphans, and the
        // children of an orphan keep their place below it.
        for (auto& [folder, up] : parent)
            if (!up.empty() && !parent.count(up)) up.clear();
        // Each turn that cuts clears one parent and nothing sets one again, so the loop ends; the
        // last turn is the one that finds no cycle.
        for (bool cut = true; cut;) {
            cut = false;
            for (const auto& [start, ignored] : parent) {
                std::vector<std::string> path{start};
                // After the orphan pass each parent that is not empty is itself a key, so these
                // lookups add nothing to the map the outer loop is walking.
                while (!parent[path.back()].empty()) {
                    const std::string up = parent[path.back()];
                    auto seen = std::find(path.begin(), path.end(), up);
                    if (seen != path.end()) {
                        // The walk may enter a cycle it did not start in. From a with a > b > c >
                        // b, seen points at b, so only b and c are compared and a keeps its
                        // parent.
                        std::string latest = *seen;
                        for (auto it = seen; it != path.end(); ++it)
                            if (order[*it] > order[latest]) latest = *it;
                        // Only the member with the latest record loses its parent; the others keep
                        // theirs, so the cycle becomes a chain below it.
                        parent[latest].clear();
                        cut = true;
                        break;
                    }
                    path.push_back(up);
                }
                if (cut) break;
            }
        }
        std::map<std::string, std::string> expected;
        // Built in the form Tree() returns, so the two maps can be compared directly.
        for (const auto& [folder, up] : parent) expected[folder] = up + "/" + current[folder]->name;

        DocsKb f;
        Insert(*f.kb, records);
        EXPECT_EQ(Tree(*f.kb), expected);
    }
}

// A chain of 5,000 folders: deleting its top takes every folder below, in
// order, each found once.
TEST(KbFoldersTest, DeletingTheTopOfALongChainTakesItAll) {
    DocsKb f;
    std::vector<Frev> records;
    for (int i = 0; i < 5000; ++i) {
        char folder[40], parent[40], revision[40];
        std::snprintf(folder, sizeof folder, "0d7e6b1a-5f36-4c51-9a4b-a%011d", i);
        // For i = 0 this formats -1, which is not used: the first folder is given an empty parent
        // below.
        std::snprintf(parent, sizeof parent, "0d7e6b1a-5f36-4c51-9a4b-a%011d", i - 1);
        std::snprintf(revision, sizeof revision, "0d7e6b1a-5f36-4c51-9a4b-b%011d", i);
        // All folders share one name, which is no clash because each has a different parent.
        records.push_back({revision, folder, i ? parent : "", "o", 0, "2024-01-01T10:00:00.000Z"});
    }
    Insert(*f.kb, records);
    // Stands beside the chain at the top level and must be the only folder left after the
    // deletion.
    const std::string keep = Create(f, "Bleibt");
    std::string err;
    ASSERT_TRUE(f.kb->deleteFolder(records.front().folder, err)) << err;
    EXPECT_EQ(Tree(*f.kb), (std::map<std::string, std::string>{{keep, "/Bleibt"}}));
    const std::vector<std::string> deleted =
        QueryColumn(TestDb(*f.kb), "SELECT folder_uuid FROM folder_revisions WHERE deleted = 1 ORDER BY rowid");
    // A folder found twice would show up here as a surplus row. The check stops the test, so the
    // indexing below stays within both lists.
    ASSERT_EQ(deleted.size(), records.size());
    // The records were made from the top down, so equal positions mean that each parent was
    // deleted before its child. ASSERT stops at the first mismatch instead of reporting thousands.
    for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(deleted[i], records[i].folder);
}

}  // namespace
