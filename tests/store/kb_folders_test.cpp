// Folders: creating, renaming, moving and deleting folders with their name
// rules, filing and unfiling documents, and the tree derived from the folder
// records, which comes out the same whatever order the records arrived in.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

std::string Create(DocsKb& f, const std::string& name, const std::string& parent = std::string()) {
    std::string uuid, err;
    EXPECT_TRUE(f.kb->createFolder(name, parent, uuid, err)) << name << ": " << err;
    return uuid;
}

long long FolderRecords(DocsKb& f) { return QueryInt(TestDb(*f.kb), "SELECT count(*) FROM folder_revisions"); }

// uuid -> parent uuid and name, for comparing whole trees.
std::map<std::string, std::string> Tree(KnowledgeBase& kb) {
    std::map<std::string, std::string> out;
    for (const KbFolder& folder : kb.folders()) out[folder.uuid] = folder.parent + "/" + folder.name;
    return out;
}

TEST(KbFoldersTest, NameRules) {
    DocsKb f;
    const std::string projekte = Create(f, "projekte");
    const std::string archiv = Create(f, "  Archiv \t\r\n");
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
        std::string uuid, err;
        EXPECT_FALSE(f.kb->createFolder(c.name, c.parent, uuid, err)) << c.name;
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(FolderRecords(f), records);

    Create(f, std::string(200, 'x'));
    Create(f, "Projekte", archiv);  // another parent, another set of siblings
    // Only ASCII letters are folded: Ä and ä are different names.
    Create(f, "Ärger");
    Create(f, "ärger");

    std::string err;
    ASSERT_TRUE(f.kb->renameFolder(projekte, "PROJEKTE", err)) << err;
    ASSERT_TRUE(f.kb->renameFolder(projekte, "PROJEKTE", err)) << err;
    EXPECT_EQ(FolderRecords(f), records + 5) << "renaming to the current name writes nothing";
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
    for (const std::string& target : {top, middle, bottom}) {
        EXPECT_FALSE(f.kb->moveFolder(top, target, err));
        EXPECT_EQ(err, "Ein Ordner kann nicht in sich selbst oder einen seiner Unterordner");
    }
    EXPECT_FALSE(f.kb->moveFolder(top, "0d7e6b1a-5f36-4c51-9a4b-3c3f000000fd", err));
    EXPECT_EQ(err, "Zielordner nicht gefunden");
    ASSERT_TRUE(f.kb->moveFolder(top, "", err)) << err;
    EXPECT_EQ(FolderRecords(f), records);

    ASSERT_TRUE(f.kb->moveFolder(bottom, "", err)) << err;
    ASSERT_TRUE(f.kb->moveFolder(top, bottom, err)) << err;
    EXPECT_EQ(Tree(*f.kb)[top], bottom + "/Oben");
    EXPECT_EQ(Tree(*f.kb)[middle], top + "/Mitte");
}

TEST(KbFoldersTest, DeletingTakesTheSubtreeAndUnfilesItsDocuments) {
    DocsKb f;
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
    EXPECT_EQ(QueryColumn(TestDb(*f.kb), "SELECT folder_uuid FROM folder_revisions WHERE deleted = 1 ORDER BY rowid"),
              (std::vector<std::string>{a, b, c, d}));
    EXPECT_EQ(Tree(*f.kb), (std::map<std::string, std::string>{{keep, "/Bleibt"}}));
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
    std::string revision, folder, parent, name;
    int deleted;
    std::string time;
};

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
        s.bindText(5, kb.replicaUuid);
        s.bindText(6, r.time);
        s.bindInt(7, r.deleted);
        s.run();
        s.reset();
    }
    KnowledgeBaseTestAccess::rebuildFolders(kb);
    t.commit();
}

TEST(KbFoldersTest, EveryReplicaDerivesTheSameTreeFromTheSameRecords) {
    const std::string x = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a01", y = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a02";
    const std::string p = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a03", c = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a04";
    const std::string t = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a05", s = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000a06";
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
    const std::map<std::string, std::string> expected = {
        {x, y + "/X"}, {y, "/Y"}, {c, "/C"}, {t, "/T neu"}, {s, "/S"},
    };
    DocsKb first;
    Insert(*first.kb, records);
    EXPECT_EQ(Tree(*first.kb), expected);

    DocsKb second;
    std::vector<Frev> reversed(records.rbegin(), records.rend());
    Insert(*second.kb, reversed);
    EXPECT_EQ(Tree(*second.kb), expected);
}

}  // namespace
