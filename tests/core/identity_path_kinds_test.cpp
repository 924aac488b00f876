// What stands at the identity file's path: a new identity is made only where
// nothing is; a file is loaded, through a link too, and saved through it; a
// link into nothing, a link loop, a folder or a pipe is refused with a reason
// and left as it was.
#include "core/files.h"
#include "core/identity.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// The entry at the path as lstat sees it; "" for none.
std::string KindAt(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "pipe";
    return S_ISREG(st.st_mode) ? "file" : "other";
}

TEST(IdentityPathKinds, ANewIdentityIsMadeOnlyWhereNothingIs) {
    TempDir dir;
    Identity existing;
    std::string err;
    ASSERT_TRUE(Identity::create("Anna", existing, err)) << err;
    const std::string stick = dir.file("stick");
    ASSERT_TRUE(Utf8CreateDirectories(stick));
    ASSERT_TRUE(existing.save(stick + "/anna.id", err)) << err;

    struct Kind {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool loads;          // the existing identity comes back
        bool created;        // a new identity is made
        std::string reason;  // after the path; empty when it loads
    } kinds[] = {
        {"nothing", [](const std::string&) {}, false, true, ""},
        {"a file", [&](const std::string& path) { ASSERT_TRUE(existing.save(path, err)) << err; }, true, false, ""},
        {"a link to a file", [&](const std::string& path) { fs::create_symlink(stick + "/anna.id", path); }, true,
         false, ""},
        {"a link to a stick that is not mounted",
         [&](const std::string& path) { fs::create_symlink(dir.file("fehlt/anna.id"), path); }, false, false,
         " (Verknüpfung ohne Ziel: " + dir.file("fehlt/anna.id") + ")"},
        {"a link loop",
         [&](const std::string& path) {
             fs::create_symlink(path, dir.file("schleife.id"));
             fs::create_symlink(dir.file("schleife.id"), path);
         },
         false, false, " (Verknüpfung im Kreis)"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, false, false, ""},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, false, ""},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = dir.file(std::string(kind.name) + ".id");
        kind.make(path);
        const std::string before = KindAt(path);
        Identity out;
        bool created = true;
        err.clear();
        const bool ok = Identity::loadOrCreate(path, "Neu", out, created, err);
        EXPECT_EQ(ok, kind.loads || kind.created) << err;
        EXPECT_EQ(created, kind.created);
        if (kind.loads) {
            EXPECT_EQ(out.identity, existing.identity);
            EXPECT_EQ(KindAt(path), before);
        } else if (kind.created) {
            EXPECT_EQ(KindAt(path), "file");
            EXPECT_EQ(out.name, "Neu");
        } else {
            // The folder and the pipe read as no identity file at all.
            const bool unreadable = !kind.reason.empty();
            EXPECT_EQ(err, (unreadable ? "ID-Datei nicht lesbar: " : "ID-Datei nicht gefunden: ") + path + kind.reason);
            EXPECT_EQ(KindAt(path), before) << "left as it was";
            EXPECT_TRUE(out.identity.empty());
        }
    }
    EXPECT_EQ(KindAt(dir.file("fehlt")), "") << "nothing made where the link points";
}

TEST(IdentityPathKinds, ASaveThroughALinkKeepsTheLink) {
    TempDir dir;
    Identity id;
    std::string err;
    ASSERT_TRUE(Identity::create("Anna", id, err)) << err;
    const std::string target = dir.file("stick.id");
    const std::string path = dir.file("default.id");
    ASSERT_TRUE(id.save(target, err)) << err;
    fs::create_symlink(target, path);

    id.name = "Anna Neu";
    ASSERT_TRUE(id.save(path, err)) << err;
    EXPECT_EQ(KindAt(path), "link to " + target);
    Identity loaded;
    ASSERT_TRUE(Identity::load(target, loaded, err)) << err;
    EXPECT_EQ(loaded.name, "Anna Neu");

    // Into nothing it writes nowhere.
    fs::remove(target);
    EXPECT_FALSE(id.save(path, err));
    EXPECT_EQ(err, "ID-Datei nicht geschrieben: " + path + " (Verknüpfung ohne Ziel: " + target + ")");
    EXPECT_EQ(KindAt(path), "link to " + target);
    EXPECT_EQ(KindAt(target), "");
}

}  // namespace
