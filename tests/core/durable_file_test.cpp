// The sibling a replacing write goes through: beside its target, within the
// file-name limit however long the target's legal name, never the target
// itself; and a write through it that replaces a file of the longest name.
#include "core/durable_file.h"

#include "core/files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

size_t NameBytes(const std::string& path) { return path.size() - path.rfind('/') - 1; }

TEST(SiblingPath, StaysBesideItsTargetWithinTheNameLimit) {
    const std::string tag = ".tavri-0123abcd.tmp";  // 19 bytes
    const std::string ae = "\xC3\xA4";              // ä
    struct Case {
        const char* name;
        std::string file;
        std::string sibling;  // its name
    } cases[] = {
        {"kurz", "Bericht.pdf", "Bericht.pdf" + tag},
        {"passt genau", std::string(236, 'a'), std::string(236, 'a') + tag},
        {"ein Byte zu lang", std::string(237, 'a'), std::string(236, 'a') + tag},
        {"der längste Name", std::string(255, 'a'), std::string(236, 'a') + tag},
        {"nie mitten im Zeichen", std::string(235, 'a') + ae + "b.pdf", std::string(235, 'a') + tag},
        {"Endung wie der Anhang", std::string(251, 'a') + ".neu", std::string(250, 'a') + ".neu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tagged = c.sibling.ends_with(".neu") ? ".neu" : tag;
        const std::string sibling = SiblingPath("/daten/ordner/" + c.file, tagged);
        EXPECT_EQ(sibling, "/daten/ordner/" + c.sibling);
        EXPECT_LE(NameBytes(sibling), kMostFileNameBytes);
        EXPECT_NE(sibling, "/daten/ordner/" + c.file);
    }
    // Without a folder the name is the whole path.
    EXPECT_EQ(SiblingPath(std::string(240, 'b'), ".neu"), std::string(240, 'b') + ".neu");
    EXPECT_EQ(SiblingPath(std::string(255, 'b'), ".neu"), std::string(251, 'b') + ".neu");
}

TEST(DurableWriteFile, ReplacesAFileOfTheLongestName) {
    TempDir dir;
    const std::string path = dir.file(std::string(250, 'n') + ".ini");
    WriteFileBytes(path, "alt");
    ASSERT_EQ(DurableWriteFile(path, ".neu", "neu", true), DurableWriteResult::ok);
    EXPECT_EQ(ReadFileBytes(path), "neu");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no sibling left behind";
}

}  // namespace
