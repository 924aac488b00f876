// Knowledge bases whose shape comes from outside (a peer, a mail, someone
// else's manifest): folders a hundred thousand levels deep, a chain of
// thousands of responses, and responses that answer in circles, with parents
// gone or trashed, filed here and there; the window opens them and counts,
// lists and files every document as it would in a small one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "controls/tree_list.h"
#include "replication/import_manifest.h"
#include "store/stmt.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

std::string NumberedUuid(char kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "5a000000-0000-4000-8000-%c%011d", kind, n);
    return text;
}

// The folder's settings and a window on the knowledge base at path.
std::unique_ptr<RecordingMainWindow> OpenWindow(const std::string& folder, const std::string& path,
                                                const Identity& identity) {
    WriteFile(folder + "/tavri.ini", "[KnowledgeBase]\nFolder=.\n");
    auto window = std::make_unique<RecordingMainWindow>();
    window->useSettings(folder + "/tavri.ini");
    A::identity(*window) = identity;
    EXPECT_TRUE(A::files(*window).openKnowledgeBase(path));
    return window;
}

std::set<std::string> Uuids(const std::vector<KbDocumentInfo>& documents) {
    std::set<std::string> out;
    for (const KbDocumentInfo& d : documents) out.insert(d.uuid);
    return out;
}

class ShapedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override { ASSERT_TRUE(Identity::create("Prüferin", identity, err)) << err; }

    Identity identity;
    std::string err;
};

// A chain of 100,000 folders (each folder record is small: a peer can send
// them) opens, its bottom folder is chosen by its path in the navigation and
// lists the document filed there; the folder's path names its last 1000
// folders, and the counts line stays far from the gigabytes its paths
// would fill.
TEST_F(ShapedData, FoldersAHundredThousandDeepOpenAndTheBottomIsChosenByPath) {
    const int depth = 100000;
    const std::string folder = FreshFolder("shaped_deep_folders");
    const std::string path = folder + "/tief.kb";
    const std::string bottom = NumberedUuid('a', depth - 1);
    {
        auto kb = KnowledgeBase::create(path, "Tief", identity, err);
        ASSERT_TRUE(kb) << err;
        {
            Transaction t(TestDb(*kb));
            Stmt insert(TestDb(*kb),
                        "INSERT INTO folder_revisions (revision_uuid, folder_uuid, parent_folder, name, author,"
                        " replica_uuid, created_at, deleted) VALUES (?, ?, ?, 'o', 'Fremd', ?, ?, 0)");
            for (int level = 0; level < depth; ++level) {
                insert.bindText(1, NumberedUuid('b', level));
                insert.bindText(2, NumberedUuid('a', level));
                insert.bindTextOrNull(3, level ? NumberedUuid('a', level - 1) : std::string());
                insert.bindText(4, kb->replicaUuid);
                insert.bindText(5, "2024-01-01T10:00:00.000Z");
                insert.run();
                insert.reset();
            }
            KnowledgeBaseTestAccess::rebuildFolders(*kb);
            t.commit();
        }
        KbdDocument document;
        document.title = "Ganz unten";
        std::string uuid;
        ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
        ASSERT_TRUE(kb->addToFolder(bottom, uuid, err)) << err;
    }
    LogLines log;
    auto window = OpenWindow(folder, path, identity);
    ASSERT_EQ(A::navigation(*window).folders().size(), static_cast<size_t>(depth));

    GuiTreeListCtrl* tree = A::navigationTree(*window);
    std::string itemPath = "Ordner";
    for (int level = 0; level < depth; ++level) itemPath += "/o";
    ASSERT_TRUE(tree->setValueText(itemPath));
    A::syncView(*window);
    EXPECT_EQ(A::navigation(*window).shownFolder(), bottom);
    ASSERT_EQ(A::rows(*window).size(), 1u);
    EXPECT_EQ(A::rows(*window)[0].info.title, "Ganz unten");
    EXPECT_EQ(tree->getItem(tree->current)->depth, depth);

    std::string last1000 = "o";
    for (int level = 1; level < 1000; ++level) last1000 += "/o";
    EXPECT_EQ(A::navigation(*window).folderPath(bottom), last1000);
    const std::vector<std::string> counts = log.starting("Anzahl: ");
    ASSERT_FALSE(counts.empty());
    EXPECT_LT(counts.back().size(), size_t(17) << 20);
    EXPECT_EQ(counts.back().substr(counts.back().size() - 5), ", \xE2\x80\xA6");

    window->runPass();
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "shaped_deep_folders");
}

// A chain of 5,000 responses, each answering the one before, its first
// document filed: every level nests in the list, and the folder counts and
// lists the whole chain while "Ohne Ordner" holds none of it.
TEST_F(ShapedData, ALongChainOfResponsesNestsAndCountsWhole) {
    const int length = 5000;
    const std::string folder = FreshFolder("shaped_response_chain");
    std::string manifest = R"({"format": "Tavri-Import", "version": 1, "documents": [)";
    for (int i = 0; i < length; ++i) {
        if (i) manifest += ",";
        manifest += R"({"uuid": ")" + NumberedUuid('c', i) + R"(", "created_at": "2024-03-04T08:15:00.000Z", )";
        if (i == 0) manifest += R"("folders": [["Kette"]], )";
        manifest += R"("kbd": {"format": "KBD", "version": 1, "body": [], "title": "Glied )" + std::to_string(i) + "\"";
        if (i) manifest += R"(, "fields": {"$Ref": {"type": "text", "values": [")" + NumberedUuid('c', i - 1) + "\"]}}";
        manifest += "}}";
    }
    manifest += "]}";
    WriteFile(folder + "/kette.json", manifest);
    KbImportResult result;
    ASSERT_TRUE(KbImportManifest(folder + "/kette.json", folder + "/kette.kb", identity, result, err, nullptr)) << err;

    auto window = OpenWindow(folder, folder + "/kette.kb", identity);
    A::countsMode(*window) = 1;
    A::refreshList(*window);
    const GuiTreeListCtrl* list = A::documentList(*window);
    ASSERT_EQ(list->visibleRowCount(), length);
    for (int row = 0; row < length; ++row) {
        const GuiTreeListCtrl::Item* item = list->getItem(list->getItemIndexAtRow(row));
        ASSERT_EQ(item->depth, row);
        ASSERT_EQ(item->cells[0], "Glied " + std::to_string(row));
    }
    EXPECT_EQ(NavigationText(*window, NavItem::FirstFolder), "Kette (5000)");
    EXPECT_EQ(NavigationText(*window, NavItem::Unfiled), "Ohne Ordner");
    const std::string kette = A::navigation(*window).folders().at(0).uuid;
    EXPECT_EQ(A::live(*window).folderDocuments(kette).size(), static_cast<size_t>(length));
}

// Responses as outside data can shape them: answers in a circle, a parent
// that is trashed or not there at all, a response filed beside its parent.
// A response counts and is listed in every folder a live ancestor of it is
// filed in (the members of a circle are each other's ancestors) and is
// unfiled only when neither it nor such an ancestor is filed.
TEST_F(ShapedData, ResponsesCountWhereTheirLiveAncestorsAreFiled) {
    const std::string folder = FreshFolder("shaped_responses");
    struct Doc {
        const char* name;
        const char* answers;  // the document it answers, "" none, "fehlt" one not there
        const char* filedIn;  // "" none
    } docs[] = {
        {"R", "", "F1"},    {"A", "R", ""},   {"B", "A", ""}, {"C", "B", ""},  // a chain below a filed root
        {"X", "Y", "F2"},   {"Y", "X", ""},   {"Z", "X", ""},                  // a circle, and one below it
        {"P", "", "F3"},    {"Q", "P", ""},                                    // P goes to the trash
        {"S", "", "F4"},    {"T", "S", "F4"},                                  // filed beside its parent
        {"V", "", ""},      {"W", "V", "F5"},                                  // filed, its parent not
        {"U", "fehlt", ""},                                                    // its parent is not there
    };
    std::map<std::string, std::string> uuid{{"fehlt", NumberedUuid('f', 999)}};
    int n = 0;
    for (const Doc& d : docs) uuid[d.name] = NumberedUuid('d', n++);
    std::string manifest = R"({"format": "Tavri-Import", "version": 1, "documents": [)";
    for (const Doc& d : docs) {
        if (d.name != std::string(docs[0].name)) manifest += ",";
        manifest += R"({"uuid": ")" + uuid[d.name] + R"(", "created_at": "2024-03-04T08:15:00.000Z", )";
        if (d.filedIn[0]) manifest += R"("folders": [[")" + std::string(d.filedIn) + "\"]], ";
        manifest += R"("kbd": {"format": "KBD", "version": 1, "body": [], "title": ")" + std::string(d.name) + "\"";
        if (d.answers[0])
            manifest += R"(, "fields": {"$Ref": {"type": "text", "values": [")" + uuid[d.answers] + "\"]}}";
        manifest += "}}";
    }
    manifest += "]}";
    WriteFile(folder + "/antworten.json", manifest);
    KbImportResult result;
    ASSERT_TRUE(KbImportManifest(folder + "/antworten.json", folder + "/antworten.kb", identity, result, err, nullptr))
        << err;
    {
        auto kb = KnowledgeBase::open(folder + "/antworten.kb", identity, err);
        ASSERT_TRUE(kb) << err;
        KbdDocument document;
        KbDocumentInfo info;
        ASSERT_TRUE(kb->loadDocument(uuid["P"], document, info, err) && kb->deleteDocument(info.revision, err)) << err;
    }

    auto window = OpenWindow(folder, folder + "/antworten.kb", identity);
    A::countsMode(*window) = 1;
    A::refreshList(*window);
    auto named = [&](std::initializer_list<const char*> names) {
        std::set<std::string> out;
        for (const char* name : names) out.insert(uuid[name]);
        return out;
    };
    const struct {
        const char* folder;
        std::set<std::string> listed;
        const char* label;
    } cases[] = {
        {"F1", named({"R", "A", "B", "C"}), "F1 (4)"}, {"F2", named({"X", "Y", "Z"}), "F2 (3)"}, {"F3", {}, "F3"},
        {"F4", named({"S", "T"}), "F4 (2)"},           {"F5", named({"W"}), "F5 (1)"},
    };
    std::map<std::string, std::string> folders;
    for (const KbFolder& f : A::navigation(*window).folders()) folders[f.name] = f.uuid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(Uuids(A::live(*window).folderDocuments(folders.at(c.folder))), c.listed);
        EXPECT_EQ(NavigationText(*window, A::folderItems(*window).at(folders.at(c.folder))), c.label);
    }
    EXPECT_EQ(Uuids(A::live(*window).viewList(KnowledgeBase::View::Unfiled)), named({"Q", "U", "V"}));
    EXPECT_EQ(NavigationText(*window, NavItem::Unfiled), "Ohne Ordner (3)");
}

}  // namespace
