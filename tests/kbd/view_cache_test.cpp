// The column-width cache: its path, what loads as a cache and what as empty,
// lookups against the layout text, and the exact file written through a
// ".neu" sibling.
#include "core/files.h"
#include "kbd/view_cache.h"
#include "tests/support/file_steps.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The bytes a save must produce: sorted keys, one space per level, non-ASCII letters as raw UTF-8
// and a newline at the end. Other tests compare whole files with it, so a change in the writer's
// format shows up in several places.
const std::string kOneEntry =
    "{\n"
    " \"databases\": {\n"
    "  \"db\": {\n"
    "   \"views\": {\n"
    "    \"v\": {\n"
    "     \"design\": \"$Title=300;F\xC3\xA4llig=100\",\n"
    "     \"widths\": [\n"
    "      120,\n"
    "      80\n"
    "     ]\n"
    "    }\n"
    "   }\n"
    "  }\n"
    " },\n"
    " \"format\": \"Tavri-Cache\",\n"
    " \"version\": 1\n"
    "}\n";

// The same text as "design" in kOneEntry, there spelled with byte escapes. Widths belong to this
// exact layout text.
const std::string kLayout = "$Title=300;Fällig=100";

// The folder part is kept as it was given, relative or absolute, and only the file name is
// swapped. An empty settings path gives an empty cache path, which leaves the cache in memory
// only.
TEST(ViewCache, PathNextToTheSettings) {
    EXPECT_EQ(ViewCache::pathFor("/home/u/tavri.ini"), "/home/u/cache.kbc");
    EXPECT_EQ(ViewCache::pathFor("tavri.ini"), "cache.kbc");
    EXPECT_EQ(ViewCache::pathFor("conf/tavri.ini"), "conf/cache.kbc");
    EXPECT_EQ(ViewCache::pathFor(""), "");
}

TEST(ViewCache, WritesTheExactFileThroughASibling) {
    TempDir dir;
    ViewCache cache;
    cache.setPath(dir.file("cache.kbc"));
    // With no file to load, the document is an empty object rather than null.
    EXPECT_TRUE(cache.document.is_object());
    ASSERT_TRUE(cache.setWidths("db", "v", kLayout, {120, 80}));
    EXPECT_EQ(ReadFileBytes(dir.file("cache.kbc")), kOneEntry);
    // The sibling has become the cache file through the rename, so it must not remain.
    EXPECT_FALSE(Utf8FileExists(dir.file("cache.kbc.neu")));

    // A second cache sees only what is on the disk, which shows that setWidths saved at once and
    // that the file loads again.
    ViewCache again;
    again.setPath(dir.file("cache.kbc"));
    // Filled beforehand with more entries than are stored: the lookup must replace the list, not
    // append to it or overwrite just its start.
    std::vector<int> widths = {1, 2, 3};
    ASSERT_TRUE(again.widths("db", "v", kLayout, widths));
    EXPECT_EQ(widths, (std::vector<int>{120, 80}));
}

TEST(ViewCache, ForeignFilesLoadEmptyAndAreReplacedOnSave) {
    const std::vector<std::string> foreign = {
        "",
        "not json",
        "[]",
        R"({"format":"Other","version":1,"databases":{}})",
        R"({"format":"Tavri-Cache","version":2,"databases":{}})",
        R"({"format":"Tavri-Cache","version":0.5,"databases":{}})",
        R"({"format":"Tavri-Cache","version":"1","databases":{}})",
        R"({"format":"Tavri-Cache","version":false,"databases":{}})",
        R"({"format":"Tavri-Cache","version":1})",
        R"({"format":"Tavri-Cache","version":1,"databases":[]})",
        R"({"format":7,"version":1,"databases":{}})",
        R"({"format":"Tavri-Cache","version":1,"databases":{"db":{"views":{"v":{"design":"$Title=300;Fällig=100","widths":[1]}}}},"x":)" +
            std::string(200, '[') + std::string(200, ']') + "}",
    };
    for (const std::string& text : foreign) {
        TempDir dir;
        WriteFileBytes(dir.file("cache.kbc"), text);
        ViewCache cache;
        cache.setPath(dir.file("cache.kbc"));
        EXPECT_EQ(cache.document, nlohmann::json::object()) << text.substr(0, 80);
        EXPECT_EQ(ReadFileBytes(dir.file("cache.kbc")), text);  // left alone until a save
        // Saving starts from the empty document, so nothing of the foreign text may survive in the
        // new file.
        ASSERT_TRUE(cache.setWidths("db", "v", kLayout, {120, 80}));
        EXPECT_EQ(ReadFileBytes(dir.file("cache.kbc")), kOneEntry) << text.substr(0, 80);
    }
}

// The counterpart to the refused versions: 1.5 is cut to 1 and true counts as 1, so both load like
// a plain 1.
TEST(ViewCache, VersionReadAsAnInteger) {
    for (const char* version : {"1", "1.5", "true"}) {
        TempDir dir;
        WriteFileBytes(dir.file("cache.kbc"),
                       std::string(R"({"format":"Tavri-Cache","version":)") + version +
                           R"(,"databases":{"db":{"views":{"v":{"design":"L","widths":[5]}}}}})");
        ViewCache cache;
        cache.setPath(dir.file("cache.kbc"));
        std::vector<int> widths;
        EXPECT_TRUE(cache.widths("db", "v", "L", widths)) << version;
    }
}

// A lookup needs the exact layout text ("L " is not "L") and a non-empty list of whole numbers
// that fit an int. One bad number drops the list: 120.5 spoils the 100 before it, and 3000000000
// is above 2147483647. Negative widths pass. A design that is missing or not a string reads as
// empty text and so matches the empty layout. Arrays in place of objects count as not found.
TEST(ViewCache, LookupsNeedTheSameLayoutAndWholeNumbers) {
    TempDir dir;
    WriteFileBytes(dir.file("cache.kbc"), R"({"format":"Tavri-Cache","version":1,"databases":{
      "db":{"views":{
        "ok":{"design":"L","widths":[100,-3]},
        "frac":{"design":"L","widths":[100,120.5]},
        "wide":{"design":"L","widths":[3000000000]},
        "empty":{"design":"L","widths":[]},
        "nowidths":{"design":"L"},
        "nodesign":{"widths":[7]},
        "baddesign":{"design":5,"widths":[8]},
        "notobject":[1]}},
      "flat":[]}})");
    ViewCache cache;
    cache.setPath(dir.file("cache.kbc"));
    struct Case {
        const char* database;
        const char* view;
        const char* layout;
        std::vector<int> widths;  // empty: no widths
    };
    const std::vector<Case> cases = {
        {"db", "ok", "L", {100, -3}}, {"db", "ok", "M", {}},       {"db", "ok", "L ", {}},
        {"db", "frac", "L", {}},      {"db", "wide", "L", {}},     {"db", "empty", "L", {}},
        {"db", "nowidths", "L", {}},  {"db", "nodesign", "", {7}}, {"db", "baddesign", "", {8}},
        {"db", "notobject", "", {}},  {"db", "none", "L", {}},     {"flat", "ok", "L", {}},
        {"none", "ok", "L", {}},
    };
    for (const Case& c : cases) {
        // The 99 must be gone after a miss too: a failed lookup leaves an empty list, not the
        // caller's old values.
        std::vector<int> widths = {99};
        EXPECT_EQ(cache.widths(c.database, c.view, c.layout, widths), !c.widths.empty()) << c.view;
        EXPECT_EQ(widths, c.widths) << c.view;
    }
}

// Forgetting something in an unknown database succeeds without a write, so no file appears for it.
// Once the database is known, a save follows even if the view is not.
TEST(ViewCache, ForgetWritesOnlyWhenTheDatabaseIsKnown) {
    TempDir dir;
    const std::string path = dir.file("cache.kbc");
    ViewCache cache;
    cache.setPath(path);
    EXPECT_TRUE(cache.forget("db", "v"));
    EXPECT_FALSE(Utf8FileExists(path));

    ASSERT_TRUE(cache.setWidths("db", "v", kLayout, {120, 80}));
    ASSERT_TRUE(cache.setWidths("db", "w", "x", {1}));
    // With the file removed, its return shows that forget has written.
    Utf8Remove(path);
    EXPECT_TRUE(cache.forget("db", "unbekannt"));  // rewritten, unchanged
    ASSERT_TRUE(Utf8FileExists(path));
    EXPECT_TRUE(cache.forget("db", "w"));
    // Only view "w" is gone; "v" keeps its design and widths, which gives the one-entry file
    // again.
    EXPECT_EQ(ReadFileBytes(path), kOneEntry);
    std::vector<int> widths;
    EXPECT_FALSE(cache.widths("db", "w", "x", widths));
}

// An empty database or view name is refused before anything is saved.
TEST(ViewCache, EmptyKeysAndEmptyPath) {
    TempDir dir;
    ViewCache cache;
    cache.setPath(dir.file("cache.kbc"));
    EXPECT_FALSE(cache.setWidths("db", "", kLayout, {1}));
    EXPECT_FALSE(cache.setWidths("", "v", kLayout, {1}));
    EXPECT_FALSE(Utf8FileExists(dir.file("cache.kbc")));

    // Without a path there is nothing to save, and that counts as success: the widths can be
    // looked up as long as the path is not set again.
    ViewCache memoryOnly;
    EXPECT_TRUE(memoryOnly.setWidths("db", "v", "L", {5}));
    std::vector<int> widths;
    EXPECT_TRUE(memoryOnly.widths("db", "v", "L", widths));
    memoryOnly.setPath("");
    EXPECT_FALSE(memoryOnly.widths("db", "v", "L", widths));  // a new path discards the old cache
}

TEST(ViewCache, FailedSaveKeepsTheOldFileAndRemovesTheSibling) {
    TempDir dir;
    // The target is a folder: the sibling can be written, the rename fails.
    const std::string path = dir.file("cache.kbc");
    // A file cannot be renamed onto a folder, so this fails the last step after the sibling has
    // been written, and the sibling has to be cleaned up.
    ASSERT_TRUE(Utf8CreateDirectories(path));
    ViewCache cache;
    cache.setPath(path);
    EXPECT_FALSE(cache.setWidths("db", "v", "L", {5}));
    EXPECT_FALSE(Utf8FileExists(path + ".neu"));
    std::vector<int> widths;
    EXPECT_TRUE(cache.widths("db", "v", "L", widths));  // the change stays in memory

    // The sibling is "cache.kbc.neu": where it cannot be made, nothing changes.
    TempDir other;
    const std::string kept = other.file("cache.kbc");
    WriteFileBytes(kept, kOneEntry);
    // A folder under the sibling's name keeps the file from being opened for writing, so the save
    // ends before it touches the target.
    ASSERT_TRUE(Utf8CreateDirectories(kept + ".neu"));
    ViewCache blocked;
    blocked.setPath(kept);
    EXPECT_FALSE(blocked.setWidths("db", "v", kLayout, {1, 2}));
    EXPECT_EQ(ReadFileBytes(kept), kOneEntry);

    // The folder "fehlt" does not exist, and a save does not create it but fails.
    ViewCache nowhere;
    nowhere.setPath(dir.file("fehlt/cache.kbc"));
    EXPECT_FALSE(nowhere.setWidths("db", "v", "L", {5}));
}

// The widths are on the disk before the rename makes them the file; a sync
// that fails leaves the old file and no sibling.
TEST(ViewCache, SavesReachTheDiskBeforeTheRename) {
    TempDir dir;
    const std::string path = dir.file("cache.kbc");
    ViewCache cache;
    cache.setPath(path);
    {
        // The inner scope ends this watch before the next one starts.
        FileSteps watch;
        ASSERT_TRUE(cache.setWidths("db", "v", kLayout, {120, 80}));
        // The order matters: a rename before the sync could leave a file with missing content
        // after a crash. The folder is synced last because the new name is an entry in the folder.
        EXPECT_EQ(watch.steps, (std::vector<std::string>{"write " + path + ".neu", "sync " + path + ".neu",
                                                         "rename " + path, "folder sync " + dir.path()}));
    }
    {
        // Here the sync step fails, so the rename must not follow and the widths 120 and 80 stay
        // in the file.
        FileSteps watch("sync");
        EXPECT_FALSE(cache.setWidths("db", "v", kLayout, {1, 2}));
    }
    EXPECT_EQ(ReadFileBytes(path), kOneEntry);
    EXPECT_FALSE(Utf8FileExists(path + ".neu"));
}

}  // namespace
