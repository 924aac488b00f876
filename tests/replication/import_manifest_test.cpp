// The import of a new knowledge base from a manifest: what it makes, what it
// refuses, and that a refused import leaves no file behind.
#include "replication/import_manifest.h"

#include "core/sha256.h"
#include "core/uuid.h"
#include "tests/replication/replication_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/support/test_support.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Document ids have to be in lower case with hyphens; RefusalsLeaveNoFileBehind shows the same
// form with capitals being refused.
const char kDoc1[] = "11111111-1111-4111-8111-111111111111";
const char kDoc2[] = "22222222-2222-4222-8222-222222222222";
// The store takes a time only in this full form, with milliseconds and the closing Z; a shorter
// one such as 2024-03-01 is refused.
const char kTime[] = "2024-03-01T10:00:00.000Z";

// Built explicitly: nested braces are ambiguous for the JSON library.
Json Path(const std::vector<std::string>& names) { return Json(names); }
// The braces of a call fill a vector first, so a single item also gives an array:
// List({Path({"A"})}) is [["A"]], not ["A"].
Json List(const std::vector<Json>& items) { return Json(items); }

// Parsed, because the manifest holds the document as a JSON object; the same text put in as a
// string is refused.
Json Kbd(const std::string& title) { return Json::parse(KbdText(title)); }

// With folders left at null the member is missing from the entry altogether, which the import
// takes as a document filed nowhere. An empty array is written out as an empty list instead.
Json Document(const std::string& uuid, const std::string& title, Json folders = nullptr) {
    Json d = {{"uuid", uuid}, {"kbd", Kbd(title)}, {"created_at", kTime}};
    if (!folders.is_null()) d["folders"] = folders;
    return d;
}

class ImportManifest : public ::testing::Test {
protected:
    // The id is computed from the very bytes written, so an entry with blobId and this path passes
    // the import's check of content against id. Tests that want a mismatch make up another id.
    void SetUp() override {
        fs::create_directory(dir.file("dateien"));
        WriteFileBytes(dir.file("dateien/bild.png"), png);
        blobId = "sha256:" + Sha256::hex(png);
    }
    // The smallest manifest that is accepted. Tests start from it and add, change or erase one
    // member, so that a refusal comes from that one change.
    Json Manifest(Json documents = Json::array()) {
        return {{"format", "Tavri-Import"}, {"version", 1}, {"documents", documents}};
    }
    // Writes the manifest into the test's folder, over the one before, and imports it to target.
    // Relative blob paths therefore start at dir, where SetUp made the folder dateien.
    bool Import(const Json& manifest, std::string& err, KbImportResult& result,
                std::function<void(const std::string&)> progress = {}) {
        WriteFileBytes(dir.file("m.json"), manifest.dump());
        return KbImportManifest(dir.file("m.json"), target, id, result, err, progress);
    }
    // Looks for the database and for the files SQLite keeps beside one: the write-ahead log, its
    // shared memory and the rollback journal.
    bool NothingLeft() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (fs::exists(target + suffix)) return false;
        return true;
    }

    TempDir dir;
    Identity id = TestIdentity();
    // Declared after dir because its initial value needs the folder. The stem of the file name,
    // Notizen, also becomes the name of a knowledge base whose manifest gives none.
    std::string target = dir.file("Notizen.kb");
    // The eight bytes of the PNG signature and then plain text, 20 bytes in all. Nothing here
    // decodes the picture; only its bytes, their hash and their number matter.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "kleines Bild";
    std::string blobId;
};

TEST_F(ImportManifest, BuildsBlobsFoldersAndDocuments) {
    Json m = Manifest(List({Document(kDoc1, "Erstes", List({Path({"Projekte", "2024"})})),
                            Document(kDoc2, "Zweites", List({Path({"Projekte"}), Path({"Projekte", "2024"})}))}));
    m["name"] = "Meine Notizen";
    Json blob = {{"id", blobId}, {"path", "dateien/bild.png"}};
    // The same entry twice: both are counted in the result, with their bytes, although the store
    // needs the content only once.
    m["blobs"] = List({blob, blob});
    // An empty path in this list makes no folder and is no error, unlike an empty path given as
    // the folder of a document, which is refused.
    m["folders"] = List({Path({"Projekte", "2024"}), Path({"Archiv"}), Path({})});
    // a documentlink into the same import, and one to another database
    Json link = {{"type", "documentlink"}, {"text", "siehe"}, {"database", ""}, {"document", kDoc1}};
    Json away = link;
    away["database"] = "33333333-3333-4333-8333-333333333333";
    m["documents"][1]["kbd"]["body"][0]["runs"] = List({link, away});

    // relative blob paths are taken from the manifest's folder, not the working one
    std::string cwd = fs::current_path();
    // From the root folder, dateien/bild.png would not be found, so the import succeeds only if it
    // resolves the path against the manifest.
    fs::current_path("/");
    KbImportResult result;
    std::string err;
    bool ok = Import(m, err, result);
    // Put back before the first ASSERT, which would leave the test on failure and hand the changed
    // working folder to later tests in this process.
    fs::current_path(cwd);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(result.documents, 2);
    EXPECT_EQ(result.blobs, 2);
    // Two entries of 20 bytes each, so 40.
    EXPECT_EQ(result.bytes, 2 * static_cast<int64_t>(png.size()));
    EXPECT_EQ(result.folders, 3);  // Projekte, 2024, Archiv: each path once

    auto kb = OpenKb(target, id);
    EXPECT_EQ(kb->name, "Meine Notizen");
    EXPECT_EQ(kb->databaseUuid, result.database);
    EXPECT_TRUE(kb->hasBlob(blobId));
    EXPECT_EQ(kb->folders().size(), 3u);
    // Filed in Projekte and also in its child 2024: a filing in the child does not replace the one
    // in the parent.
    EXPECT_EQ(kb->foldersOf(kDoc2).size(), 2u);
    EXPECT_EQ(kb->documentCreatedAt(kDoc1), kTime);
    KbdDocument doc;
    KbDocumentInfo info;
    ASSERT_TRUE(kb->loadDocument(kDoc2, doc, info, err)) << err;
    auto links = KbdDocumentLinks(doc);
    ASSERT_EQ(links.size(), 2u);
    // The link into the same import now names the id of the new database, which was not known when
    // the manifest was written. The link to the other database keeps its id.
    EXPECT_EQ(links[0], std::make_pair(result.database, std::string(kDoc1)));
    EXPECT_EQ(links[1].first, "33333333-3333-4333-8333-333333333333");
    EXPECT_TRUE(BadSignatures(*kb).empty());
}

TEST_F(ImportManifest, EmptyManifestMakesAnEmptyKnowledgeBaseNamedAfterTheFile) {
    KbImportResult result;
    std::string err;
    ASSERT_TRUE(Import(Manifest(), err, result)) << err;
    EXPECT_EQ(result.documents + result.blobs + result.folders, 0);
    EXPECT_EQ(OpenKb(target, id)->name, "Notizen");
}

TEST_F(ImportManifest, NeverOverwrites) {
    // Any file under the target's name stops the import, not just a knowledge base; its three
    // bytes must still be there afterwards.
    WriteFileBytes(target, "alt");
    KbImportResult result;
    std::string err;
    EXPECT_FALSE(Import(Manifest(), err, result));
    EXPECT_EQ(err, "Die Datenbank gibt es schon (der Import legt immer eine neue an): " + target);
    EXPECT_EQ(ReadFileBytes(target), "alt");
}

TEST_F(ImportManifest, RefusalsLeaveNoFileBehind) {
    // Format and version are judged together, and each fault in them gives this one text, also
    // when the top level is an array with no members at all.
    const std::string header = "Kein Import-Manifest (format \"Tavri-Import\", version 1)";
    Json noDocuments = Manifest();
    noDocuments.erase("documents");
    Json version2 = Manifest();
    version2["version"] = 2;
    Json version15 = Manifest();
    // A fraction must not be cut down to the valid 1.
    version15["version"] = 1.5;
    Json wrongFormat = Manifest();
    // The format name is compared with upper and lower case told apart.
    wrongFormat["format"] = "tavri-import";
    Json badBlob = Manifest();
    // The id has the right form, 64 hexadecimal digits, and the file exists. The refusal can thus
    // only come from comparing the hash of the content.
    badBlob["blobs"] = List({{{"id", "sha256:" + std::string(64, 'a')}, {"path", "dateien/bild.png"}}});
    Json missingBlob = Manifest();
    missingBlob["blobs"] = List({{{"id", blobId}, {"path", "dateien/fehlt.png"}}});
    Json caseFolders = Manifest();
    // Sibling names that differ only in case clash in the store; the message names the second one,
    // the one that could not be made.
    caseFolders["folders"] = List({Path({"Projekte"}), Path({"projekte"})});
    Json emptyFolder = Manifest(List({Document(kDoc1, "Titel", List({Path({})}))}));
    // The two titles differ so that the message shows which entry was refused: the later one,
    // Zwei.
    Json twice = Manifest(List({Document(kDoc1, "Eins"), Document(kDoc1, "Zwei")}));
    Json badTime = Manifest(List({Document(kDoc1, "Zeit")}));
    badTime["documents"][0]["created_at"] = "2024-03-01 10:00";
    std::string upper = "AAAAAAAA-1111-4111-8111-111111111111";
    Json upperUuid = Manifest(List({Document(upper, "Gross")}));
    Json badKbd = Manifest(List({Document(kDoc1, "x")}));
    badKbd["documents"][0]["kbd"]["format"] = "TXT";
    Json kbdAsString = Manifest(List({Document(kDoc1, "x")}));
    kbdAsString["documents"][0]["kbd"] = KbdText("x");
    Json notAnObject = Json::array();
    Json documentsObject = Manifest();
    documentsObject["documents"] = Json::object();
    Json pathAsText = Manifest();
    // A folder path has to be a list of names; here the element is a bare string.
    pathAsText["folders"] = List({"Projekte"});

    const struct {
        Json manifest;
        std::string error;  // empty: any text (the JSON library's own)
    } cases[] = {
        {noDocuments, ""},
        {documentsObject, ""},
        {pathAsText, ""},
        {version2, header},
        {version15, header},
        {wrongFormat, header},
        {notAnObject, header},
        {badBlob, "BLOB passt nicht zu seiner Kennung: " + dir.file("dateien/bild.png")},
        {missingBlob, dir.file("dateien/fehlt.png") + ": "},
        {caseFolders, "Ordner projekte: "},
        {emptyFolder, std::string("Dokument ") + kDoc1 + " in Ordner: "},
        {twice, std::string("Dokument ") + kDoc1 + " (Zwei): Dokument gibt es schon: " + kDoc1},
        {badTime, std::string("Dokument ") + kDoc1 +
                      " (Zeit): Zeitpunkt nicht im Format JJJJ-MM-TTThh:mm:ss.mmmZ: " + "2024-03-01 10:00"},
        {upperUuid,
         "Dokument " + upper + " (Gross): Ungültige Dokument-UUID (klein geschrieben, mit Bindestrichen): " + upper},
        {badKbd, std::string("Dokument ") + kDoc1 + ": kein KBD-Dokument"},
        {kbdAsString, std::string("Dokument ") + kDoc1 + ": "},
    };
    for (const auto& c : cases) {
        KbImportResult result;
        std::string err;
        EXPECT_FALSE(Import(c.manifest, err, result)) << c.manifest.dump();
        // The expected text is compared as a beginning only, since some messages go on with words
        // of the system or the JSON library. The next check asks for some text even where no
        // beginning is given.
        EXPECT_EQ(err.substr(0, c.error.size()), c.error) << err;
        EXPECT_FALSE(err.empty());
        // All cases share one target, so a file left by one would also make the next fail, with
        // the wrong message.
        EXPECT_TRUE(NothingLeft()) << c.manifest.dump();
    }

    WriteFileBytes(dir.file("kaputt.json"), "{\"format\": \"Tavri-Import\", ");
    KbImportResult result;
    std::string err;
    EXPECT_FALSE(KbImportManifest(dir.file("kaputt.json"), target, id, result, err, {}));
    EXPECT_TRUE(NothingLeft());
    EXPECT_FALSE(KbImportManifest(dir.file("fehlt.json"), target, id, result, err, {}));
    EXPECT_EQ(err, "Manifest nicht lesbar: " + dir.file("fehlt.json"));
}

// The manifest is read one document at a time, never built whole; what the
// JSON library says about a bad text or a member of the wrong type is what it
// says when the whole text is read, and a member given twice counts with its
// last value.
TEST_F(ImportManifest, ReadPieceByPieceAsIfReadWhole) {
    // Valid on its own, so that in the case where a 7 follows it the fault lies in the second
    // element alone.
    const std::string doc = Document(kDoc1, "Eins").dump();
    const struct {
        std::string text;
        std::function<void(const nlohmann::ordered_json&)> access;  // what the import asks of the whole
    } cases[] = {
        {R"({"format": "Tavri-Import", "version": 1})", [](const auto& m) { (void)m.at("documents"); }},
        {R"({"format": "Tavri-Import", "version": 1, "documents": {}})",
         [](const auto& m) { (void)m.at("documents").template get_ref<const nlohmann::ordered_json::array_t&>(); }},
        {R"({"format": 1, "version": 1, "documents": []})",
         [](const auto& m) { (void)m.at("format").template get<std::string>(); }},
        {R"({"format": "Tavri-Import", "version": 1, "documents": [)" + doc + R"(, 7]})",
         [](const auto& m) { (void)m.at("documents")[1].at("uuid"); }},
        {R"({"format": "Tavri-Import", "version": 1, "documents": []} x)", {}},
        {R"({"format": "Tavri-Import", "version": 1, "documents": [}})", {}},
        // Cut right after a member's name or its colon.
        {R"({"version": 1, "format")", {}},
        {R"({"version": 1, "format" )", {}},
        {R"({"version": 1, "format":)", {}},
        {"\xEF\xBB\xBF{\"format\": \"Tavri-Import\", \"version\": 1, \"folders\": [\"A\"], \"documents\": []}",
         [](const auto& m) { (void)m.at("folders")[0].template get<std::vector<std::string>>(); }},
    };
    for (const auto& c : cases) {
        // Stays in place if neither the parsing nor the access throws. No import error reads like
        // this, so a case that is not faulty after all shows up as a failure.
        std::string expected = "(no error)";
        try {
            auto whole = nlohmann::ordered_json::parse(c.text);
            // Repeats on the whole parsed value the one access that fails in the import. Cases
            // without an access fail in the parsing already.
            if (c.access) c.access(whole);
        } catch (const std::exception& e) {
            expected = e.what();
        }
        // Written as it stands and not through Import, which dumps a parsed value and so could not
        // carry broken text, a byte order mark or a member given twice.
        WriteFileBytes(dir.file("m.json"), c.text);
        KbImportResult result;
        std::string err;
        EXPECT_FALSE(KbImportManifest(dir.file("m.json"), target, id, result, err, {})) << c.text;
        EXPECT_EQ(err, expected) << c.text;
        EXPECT_TRUE(NothingLeft());
    }

    // The later of two "documents" counts; text around the members is no matter.
    WriteFileBytes(dir.file("m.json"),
                   " {\"documents\" :[7], \"format\":\"Tavri-Import\",\n\"version\" : 1 ,"
                   "\"documents\": [ " +
                       doc + " ,\t" + Document(kDoc2, "Zwei").dump() + " ] }\n");
    KbImportResult result;
    std::string err;
    ASSERT_TRUE(KbImportManifest(dir.file("m.json"), target, id, result, err, {})) << err;
    // The earlier list held only a 7, which has no uuid and would have stopped the import had it
    // counted. The two documents come from the later list.
    EXPECT_EQ(result.documents, 2);
}

// Documents go into the file in batches; what it holds is what the same
// store calls made one by one would give: the same records in the same order.
TEST_F(ImportManifest, BatchesGiveTheRecordsOfOneByOne) {
    Json m = Manifest();
    m["blobs"] = List({{{"id", blobId}, {"path", "dateien/bild.png"}}});
    m["folders"] = List({Path({"A"})});
    const int n = 1100;  // more than one batch
    std::vector<std::string> uuids;
    for (int i = 0; i < n; ++i) {
        uuids.push_back(Uuid::generate().toString());
        // Every seventh document is filed, the folders taking turns: 0 goes to A/B0, 7 to A/B1, 14
        // to A/B2, 21 to A/B0 again. The rest get no folders member.
        m["documents"].push_back(Document(uuids.back(), "D" + std::to_string(i),
                                          i % 7 ? Json() : List({Path({"A", "B" + std::to_string(i % 3)})})));
    }
    KbImportResult result;
    std::string err;
    ASSERT_TRUE(Import(m, err, result)) << err;

    // The second database repeats the import by single calls in the order of the manifest: blobs,
    // then listed folders, then documents. A changed order on either side would show in the log.
    auto byHand = KnowledgeBase::create(dir.file("hand.kb"), "Notizen", id, err, std::string(), false);
    ASSERT_TRUE(byHand) << err;
    KnowledgeBaseTestAccess::exec(*byHand, "PRAGMA synchronous = OFF");  // the records are the point here, not the disk
    std::string stored;
    ASSERT_TRUE(byHand->addBlobFromFile(dir.file("dateien/bild.png"), stored, err)) << err;
    std::map<std::string, std::string> folders;
    // The new folder's id is written straight into the map, where the calls below look it up as
    // the parent.
    ASSERT_TRUE(byHand->createFolder("A", "", folders["A"], err)) << err;
    for (int i = 0; i < n; ++i) {
        KbdDocument document;
        ASSERT_TRUE(KbdRead(Kbd("D" + std::to_string(i)).dump(), document, err)) << err;
        ASSERT_TRUE(byHand->importDocument(uuids[i], document, kTime, err)) << err;
        if (i % 7) continue;
        const std::string name = "B" + std::to_string(i % 3);
        if (!folders.count(name)) {
            // A std::map keeps references valid when an entry is added, so the id of A can be
            // passed along while folders[name] makes its own entry in the same call.
            ASSERT_TRUE(byHand->createFolder(name, folders["A"], folders[name], err)) << err;
        }
        // Document first, then its folder if it is new, then the filing: the import has to log
        // them in this same order, however it groups its writes.
        ASSERT_TRUE(byHand->addToFolder(folders[name], uuids[i], err)) << err;
    }
    auto imported = OpenKb(target, id);
    // Takes the kinds of the records in log order and leaves their contents out. A folder or
    // filing that a batch had moved ahead of its document would break the sequence.
    auto kinds = [](KnowledgeBase& kb) {
        std::vector<std::string> out;
        for (const KbLogEntry& e : kb.logEntries(0)) out.push_back(e.kind);
        return out;
    };
    EXPECT_EQ(kinds(*imported), kinds(*byHand));
    EXPECT_EQ(imported->documents(KnowledgeBase::View::All).size(), static_cast<size_t>(n));
    // Steps through the filed documents only, which are the multiples of seven.
    for (int i = 0; i < n; i += 7) EXPECT_EQ(imported->foldersOf(uuids[i]).size(), 1u) << i;
    EXPECT_TRUE(BadSignatures(*imported).empty());
    EXPECT_TRUE(KbConsistencyProblems(*imported).empty());
    // The same schema in the same order, every index holding its rows.
    const char schema[] = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid";
    EXPECT_EQ(TestRows(*imported, schema), TestRows(*byHand, schema));
    // SQLite answers with the single row ok when it finds no fault, and it also looks for rows
    // missing from an index. The bar is what TestRows puts after a column.
    EXPECT_EQ(TestRows(*imported, "PRAGMA integrity_check"), std::vector<std::string>{"ok|"});
}

// However the folders are shaped, the import leaves the folders, filings and
// records that the store's own calls give when each folder is made as it is
// first needed, in the same order; and its rows are those of the whole
// derivation.
TEST_F(ImportManifest, FolderShapesGiveTheFoldersAndFilingsOfOneByOne) {
    using Paths = std::vector<std::vector<std::string>>;
    const struct {
        const char* name;
        Paths listed;                         // the manifest's own folder paths
        std::function<Paths(int)> foldersOf;  // each document's
        int documents;
    } shapes[] = {
        {"one folder for all", {}, [](int) { return Paths{{"A"}}; }, 20},
        {"siblings",
         {},
         [](int i) {
             // Three folders under one parent, met in turn, so P has to be found again for each
             // new child.
             return Paths{{"P", "k" + std::to_string(i % 3)}};
         },
         20},
        {"one name under two parents",
         {},
         [](int i) {
             // Odd documents go to X/n, even ones to Y/n. A lookup by the last name alone would
             // put them all into one folder.
             return Paths{{i % 2 ? "X" : "Y", "n"}};
         },
         20},
        {"several folders, one named twice",
         {},
         [](int) {
             // A appears twice for the same document. Whatever the store's own calls make of the
             // second filing, the import has to leave the same records and rows.
             return Paths{{"A"}, {"B", "C"}, {"A"}};
         },
         10},
        {"listed paths met again",
         {{"L", "M"}, {"K"}},
         [](int i) {
             // L was made only as the parent of the listed L/M; the even documents must find it
             // there, and the odd ones add N below M.
             return i % 2 ? Paths{{"L", "M", "N"}} : Paths{{"L"}};
         },
         10},
        {"filed and unfiled in turn", {}, [](int i) { return i % 3 ? Paths{} : Paths{{"Z"}}; }, 20},
        {"new folders in later runs",
         {},
         [](int i) {
             // Whole-number division gives f0 to documents 0 to 199, f1 from 200 on, and f3 from
             // 600 on, so new folders turn up when many documents have already been handled.
             return Paths{{"R", "f" + std::to_string(i / 200)}};
         },
         700},
    };
    // The names used here hold no slash, so different paths cannot give the same text: X and n
    // become /X/n.
    auto joined = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& name : names) out += "/" + name;
        return out;
    };
    // Each folder by its path from the top, each filing as document and path.
    auto folderPaths = [](KnowledgeBase& kb) {
        // All folders are gathered before any path is built, so the result does not depend on
        // parents being listed ahead of their children.
        std::map<std::string, KbFolder> byUuid;
        for (const KbFolder& f : kb.folders()) byUuid[f.uuid] = f;
        std::map<std::string, std::string> out;
        for (const auto& [uuid, folder] : byUuid) {
            std::string path;
            // Climbs from the folder to the top and puts each name in front: for n under X first
            // /n, then /X/n. An empty parent ends the climb, and a parent that is not in the map
            // makes at() throw.
            for (std::string at = uuid; !at.empty(); at = byUuid.at(at).parent) path = "/" + byUuid.at(at).name + path;
            out[uuid] = path;
        }
        return out;
    };
    auto filings = [&](KnowledgeBase& kb, const std::vector<std::string>& documents) {
        const std::map<std::string, std::string> paths = folderPaths(kb);
        // A multiset, so that a document filed twice in one folder would differ from one filed
        // once.
        std::multiset<std::string> out;
        for (const std::string& document : documents)
            for (const std::string& folder : kb.foldersOf(document)) out.insert(document + " " + paths.at(folder));
        return out;
    };
    auto kinds = [](KnowledgeBase& kb) {
        std::vector<std::string> out;
        for (const KbLogEntry& e : kb.logEntries(0)) out.push_back(e.kind);
        return out;
    };
    int shapeNumber = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Each shape needs a free name, as the import does not overwrite. The hand-made file
        // carries the same number.
        target = dir.file("form" + std::to_string(++shapeNumber) + ".kb");
        Json m = Manifest();
        Json listed = Json::array();
        for (const auto& path : shape.listed) listed.push_back(Path(path));
        m["folders"] = listed;
        std::vector<std::string> uuids;
        for (int i = 0; i < shape.documents; ++i) {
            uuids.push_back(Uuid::generate().toString());
            // Starts as an array and not as null, so a document without paths gets an empty list,
            // the other way to say that it is filed nowhere.
            Json paths = Json::array();
            for (const auto& path : shape.foldersOf(i)) paths.push_back(Path(path));
            m["documents"].push_back(Document(uuids.back(), "D" + std::to_string(i), paths));
        }
        KbImportResult result;
        std::string err;
        ASSERT_TRUE(Import(m, err, result)) << err;

        auto byHand = KnowledgeBase::create(dir.file("hand" + std::to_string(shapeNumber) + ".kb"), "Notizen", id, err,
                                            std::string(), false);
        ASSERT_TRUE(byHand) << err;
        KnowledgeBaseTestAccess::exec(*byHand, "PRAGMA synchronous = OFF");
        std::map<std::string, std::string> made;  // path -> folder
        // Finds or makes the folder for a path by going through its beginnings from the top. For
        // L/M/N after the listed L/M, the keys /L and /L/M are found and only /L/M/N is made, with
        // M as parent. The id of the last folder is returned.
        auto folderOf = [&](const std::vector<std::string>& path) {
            std::string parent;
            for (size_t n = 1; n <= path.size(); ++n) {
                const std::string key = joined({path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n)});
                if (!made.count(key)) {
                    // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda
                    // has to give back an id.
                    EXPECT_TRUE(byHand->createFolder(path[n - 1], parent, made[key], err)) << err;
                }
                parent = made[key];
            }
            return parent;
        };
        for (const auto& path : shape.listed) folderOf(path);
        for (int i = 0; i < shape.documents; ++i) {
            KbdDocument document;
            ASSERT_TRUE(KbdRead(Kbd("D" + std::to_string(i)).dump(), document, err)) << err;
            ASSERT_TRUE(byHand->importDocument(uuids[i], document, kTime, err)) << err;
            // folderOf runs as an argument, before the filing itself, so a missing folder is
            // logged after its document and right before its first filing.
            for (const auto& path : shape.foldersOf(i)) ASSERT_TRUE(byHand->addToFolder(folderOf(path), uuids[i], err));
        }

        auto imported = OpenKb(target, id);
        // The map holds parents made on the way too: for the siblings P, k0, k1 and k2, so 4.
        EXPECT_EQ(result.folders, static_cast<int>(made.size()));
        EXPECT_EQ(kinds(*imported), kinds(*byHand));
        // Paths are compared in place of ids, as each database was made on its own.
        std::set<std::string> importedPaths, handPaths;
        for (const auto& [uuid, path] : folderPaths(*imported)) importedPaths.insert(path);
        for (const auto& [uuid, path] : folderPaths(*byHand)) handPaths.insert(path);
        EXPECT_EQ(importedPaths, handPaths);
        EXPECT_EQ(filings(*imported, uuids), filings(*byHand, uuids));
        const char* const derived[] = {"SELECT * FROM folders ORDER BY folder_uuid",
                                       "SELECT * FROM folder_documents ORDER BY folder_uuid, document_uuid"};
        std::vector<std::vector<std::string>> rows;
        // Read before the rebuild below replaces the rows; the fixed ORDER BY makes the two
        // readings comparable row by row.
        for (const char* sql : derived) rows.push_back(TestRows(*imported, sql));
        {
            Transaction t(TestDb(*imported));
            KnowledgeBaseTestAccess::rebuildFolders(*imported);
            t.commit();
        }
        for (size_t q = 0; q < rows.size(); ++q) EXPECT_EQ(TestRows(*imported, derived[q]), rows[q]) << derived[q];
        EXPECT_TRUE(BadSignatures(*imported).empty());
    }
}

// Nothing is written through a name that is taken, by a dangling link too;
// nothing that is not a regular file is read as a manifest or a blob, and a
// manifest has a size limit. None of it waits.
TEST_F(ImportManifest, OddFilesAreRefusedAtOnce) {
    fs::create_directory(dir.file("woanders"));
    // The link leads to a file that does not exist. A check that follows links would take the name
    // for free, and opening it would create the file in the other folder.
    fs::create_symlink(dir.file("woanders/ziel.kb"), target);
    KbImportResult result;
    std::string err;
    EXPECT_FALSE(Import(Manifest(), err, result));
    EXPECT_EQ(err, "Die Datenbank gibt es schon (der Import legt immer eine neue an): " + target);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_FALSE(fs::exists(dir.file("woanders/ziel.kb")));
    // The name has to be free again, or every case below would stop at the taken target.
    fs::remove(target);

    // Opening a pipe to read waits until someone opens it to write, which nobody does here. An
    // import that simply opened it would hang.
    ASSERT_EQ(mkfifo(dir.file("pipe.json").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("dateien/pipe.png").c_str(), 0600), 0);
    WriteFileBytes(dir.file("gross.json"), "");
    // One byte more than 1 GiB, the smallest size that is too large.
    fs::resize_file(dir.file("gross.json"), (uintmax_t(1) << 30) + 1);  // sparse: no disk used
    const struct {
        std::string manifest;
        std::string error;
    } cases[] = {
        {dir.file("pipe.json"), "Manifest ist keine Datei (Ordner, Gerät oder Pipe): " + dir.file("pipe.json")},
        {dir.file("dateien"), "Manifest ist keine Datei (Ordner, Gerät oder Pipe): " + dir.file("dateien")},
        {dir.file("gross.json"), "Manifest zu groß (höchstens 1 GiB): " + dir.file("gross.json")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(KbImportManifest(c.manifest, target, id, result, err, {}));
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(NothingLeft());
    }
    Json pipeBlob = Manifest();
    pipeBlob["blobs"] = List({{{"id", blobId}, {"path", "dateien/pipe.png"}}});
    EXPECT_FALSE(Import(pipeBlob, err, result));
    // rfind from position 0 matches only at the very beginning: the message must open with the
    // path, and what follows is left open.
    EXPECT_EQ(err.rfind(dir.file("dateien/pipe.png") + ": ", 0), 0u) << err;
    EXPECT_TRUE(NothingLeft());

    // A file that appears under the target's name while the import runs stays.
    Json many = Manifest();
    for (int i = 0; i < 100; ++i) many["documents"].push_back(Document(Uuid::generate().toString(), "D"));
    // With 100 documents progress is reported once, after the check at the start has passed. The
    // file written there can only be noticed when the finished database is to get its name.
    EXPECT_FALSE(Import(many, err, result, [&](const std::string&) { WriteFileBytes(target, "fremd"); }));
    EXPECT_EQ(err, "Die Datenbank gibt es schon (der Import legt immer eine neue an): " + target);
    EXPECT_EQ(ReadFileBytes(target), "fremd");
    // The folder the import built in has to be gone as well, though the import failed at its last
    // step.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".tavri-import-", 0), 0u) << e.path();
}

// The knowledge base is built beside the target and gets its name only when
// complete; what a killed import left there goes with the next import, what
// a running one builds stays.
TEST_F(ImportManifest, BuiltAsideAndLeftoversCleared) {
    fs::create_directory(dir.file(".tavri-import-tot"));
    WriteFileBytes(dir.file(".tavri-import-tot/Notizen.kb"), "halb");
    fs::create_directory(dir.file(".tavri-import-lebt"));
    // flock locks belong to the open file and not to the process. The import, though it runs in
    // this same process, finds the folder locked through its own descriptor and takes it for one
    // in use.
    const int running = open(dir.file(".tavri-import-lebt").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);

    KbImportResult result;
    std::string err;
    std::vector<std::string> seen;
    Json m = Manifest(List({Document(kDoc1, "Eins")}));
    // Together with the first document 101, so progress is reported exactly once, at 100, and the
    // listing in the callback is taken once. Counting build folders in seen would otherwise count
    // the same one again.
    for (int i = 0; i < 100; ++i) m["documents"].push_back(Document(Uuid::generate().toString(), "D"));
    ASSERT_TRUE(Import(m, err, result, [&](const std::string&) {
        // While the import runs, nothing carries the target's name.
        EXPECT_FALSE(fs::exists(target));
        for (const auto& e : fs::directory_iterator(dir.path())) seen.push_back(e.path().filename().string());
    })) << err;
    EXPECT_EQ(result.documents, 101);
    EXPECT_FALSE(fs::exists(dir.file(".tavri-import-tot")));
    EXPECT_TRUE(fs::exists(dir.file(".tavri-import-lebt")));
    // Held until both leftovers were checked, because closing the descriptor gives up the lock.
    close(running);
    int building = 0;
    for (const std::string& name : seen)
        if (name.rfind(".tavri-import-", 0) == 0 && name != ".tavri-import-lebt") ++building;
    // Exactly one folder besides the locked one: the import's own. The one from the killed import
    // was already cleared when progress came.
    EXPECT_EQ(building, 1);
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind(".tavri-import-", 0) != 0 || name == ".tavri-import-lebt") << name;
    }
    // Only its owner can read or write the new file.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(OpenKb(target, id)->documents(KnowledgeBase::View::All).size(), 101u);
}

// Folder paths of any depth, met under "folders" and in documents: each
// path element is made once under its parent, a path met again finds its
// folders, names are compared as the manifest gives them and refused by
// the store's rules; the tree comes out as recorded.
TEST_F(ImportManifest, DeepFolderPathsAreMadeOnceEach) {
    // The names a and o take turns down 3000 levels, so each recurs 1500 times on one path. Only
    // the name together with its parent tells the folders apart.
    std::vector<std::string> deep;
    for (int level = 0; level < 3000; ++level) deep.push_back(level % 2 ? "o" : "a");
    std::vector<std::string> half(deep.begin(), deep.begin() + 1500);
    std::vector<std::string> fork = half;
    // A branch at half depth: Zweig becomes a sibling of the a at which the long chain goes on.
    fork.push_back("Zweig");
    Json m = Manifest(
        List({Document(kDoc1, "Unten", List({Path(deep)})), Document(kDoc2, "Mitte", List({Path(half), Path(fork)}))}));
    m["folders"] = List({Path(half), Path(deep), Path({"b"})});
    KbImportResult result;
    std::string err;
    ASSERT_TRUE(Import(m, err, result)) << err;
    // The first half gives 1500 folders, the whole path 1500 more, b one, and the branch in the
    // second document one.
    EXPECT_EQ(result.folders, 3000 + 2);  // the chain, "b" and "Zweig"

    auto kb = OpenKb(target, id);
    std::map<std::string, KbFolder> byUuid;
    for (const KbFolder& f : kb->folders()) byUuid[f.uuid] = f;
    EXPECT_EQ(byUuid.size(), 3002u);
    auto pathOf = [&](std::string folder) {
        // Walks up from the folder and puts each name in front, so the list reads from the top
        // down like the path in the manifest.
        std::vector<std::string> names;
        for (; !folder.empty(); folder = byUuid.at(folder).parent) names.insert(names.begin(), byUuid.at(folder).name);
        return names;
    };
    ASSERT_EQ(kb->foldersOf(kDoc1).size(), 1u);
    EXPECT_EQ(pathOf(kb->foldersOf(kDoc1)[0]), deep);
    // A set, because the order in which the store lists a document's folders does not matter here.
    std::set<std::vector<std::string>> middle;
    for (const std::string& folder : kb->foldersOf(kDoc2)) middle.insert(pathOf(folder));
    EXPECT_EQ(middle, (std::set<std::vector<std::string>>{half, fork}));
    // The rows are those of the whole derivation.
    const std::vector<std::string> rows = TestRows(*kb, "SELECT * FROM folders ORDER BY folder_uuid");
    {
        Transaction t(TestDb(*kb));
        KnowledgeBaseTestAccess::rebuildFolders(*kb);
        t.commit();
    }
    EXPECT_EQ(TestRows(*kb, "SELECT * FROM folders ORDER BY folder_uuid"), rows);
    EXPECT_TRUE(BadSignatures(*kb).empty());

    // " o " is another path element than "o", but stored trimmed it meets
    // the "o" made before it.
    kb.reset();
    fs::remove(target);
    m["folders"] = List({Path({"a", "o"}), Path({"a", " o "})});
    EXPECT_FALSE(Import(m, err, result));
    // The message shows the name twice: as the manifest gives it, with its blanks, and as the
    // store trimmed it.
    EXPECT_EQ(err, "Ordner  o : Einen Ordner \"o\" gibt es hier schon");
    EXPECT_TRUE(NothingLeft());
}

TEST_F(ImportManifest, ProgressEvery200BlobsAnd100Documents) {
    Json m = Manifest();
    Json blob = {{"id", blobId}, {"path", "dateien/bild.png"}};
    for (int i = 0; i < 450; ++i) m["blobs"].push_back(blob);
    for (int i = 0; i < 250; ++i)
        m["documents"].push_back(Document(Uuid::generate().toString(), "Dokument " + std::to_string(i)));
    std::vector<std::string> progress;
    KbImportResult result;
    std::string err;
    ASSERT_TRUE(Import(m, err, result, [&progress](const std::string& text) { progress.push_back(text); })) << err;
    // Only full steps are reported: the last 50 blobs and the last 50 documents bring no line,
    // though the result counts them. Blobs come before documents.
    EXPECT_EQ(progress, (std::vector<std::string>{"200 Bilder und Anhänge", "400 Bilder und Anhänge", "100 Dokumente",
                                                  "200 Dokumente"}));
    EXPECT_EQ(result.blobs, 450);
    EXPECT_EQ(result.documents, 250);
}

// Entries are read ahead of the store, a run at a time and the next run
// while one is written: a fault in an entry read ahead counts only when the
// import comes to it, with the text and the progress of an import that reads
// one entry after the other.
TEST_F(ImportManifest, AFaultReadAheadCountsWhenItsTurnComes) {
    const int n = 600, k = 450;  // k lies in a run read while the one before it is written
    std::vector<std::string> uuids;
    for (int i = 0; i < n; ++i) uuids.push_back(Uuid::generate().toString());
    // Provokes the same failed read on a small value and takes the library's words from there, so
    // the expected text follows the library in use. Without an exception it returns an empty text,
    // which the check on c.error in the loop catches.
    auto libraryText = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const std::string u = uuids[k];
    const struct {
        const char* what;
        std::function<void(Json&)> breakIt;
        std::string error;
    } cases[] = {
        {"no uuid", [](Json& d) { d.erase("uuid"); }, libraryText([] { (void)Json::object().at("uuid"); })},
        {"no KBD", [](Json& d) { d["kbd"]["format"] = "TXT"; }, "Dokument " + u + ": kein KBD-Dokument"},
        {"no time", [](Json& d) { d.erase("created_at"); }, libraryText([] { (void)Json::object().at("created_at"); })},
        {"time refused by the store", [](Json& d) { d["created_at"] = "2024-03-01"; },
         "Dokument " + u + " (D450): Zeitpunkt nicht im Format JJJJ-MM-TTThh:mm:ss.mmmZ: 2024-03-01"},
        {"folders no list", [](Json& d) { d["folders"] = "A"; },
         libraryText([] { (void)Json("A").get_ref<const Json::array_t&>(); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json m = Manifest();
        for (int i = 0; i < n; ++i) m["documents"].push_back(Document(uuids[i], "D" + std::to_string(i)));
        // Only entry 450 is broken; those before and after it are valid, so the import must stop
        // there and for this reason.
        c.breakIt(m["documents"][k]);
        std::vector<std::string> progress;
        KbImportResult result;
        std::string err;
        EXPECT_FALSE(Import(m, err, result, [&progress](const std::string& text) { progress.push_back(text); }));
        EXPECT_EQ(err.substr(0, c.error.size()), c.error);
        EXPECT_FALSE(c.error.empty());
        // Entry 450 fails after 400 was reported. A line for 500 would mean that entries behind
        // the fault had counted, and a missing line that the fault was noticed too early.
        EXPECT_EQ(progress,
                  (std::vector<std::string>{"100 Dokumente", "200 Dokumente", "300 Dokumente", "400 Dokumente"}));
        EXPECT_TRUE(NothingLeft());
    }
}

}  // namespace
