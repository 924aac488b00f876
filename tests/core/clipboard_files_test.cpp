// Clipboard texts that name files.
#include "core/clipboard_files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

class ClipboardFiles : public ::testing::Test {
protected:
    void SetUp() override {
        a = dir.file("a.txt");
        spaced = dir.file("Bericht 2026.pdf");
        WriteFileBytes(a, "a");
        WriteFileBytes(spaced, "b");
        WriteFileBytes(dir.file("100%.txt"), "c");
    }
    TempDir dir;
    std::string a, spaced;
};

TEST_F(ClipboardFiles, AcceptsTheThreeForms) {
    const std::string d = dir.path();
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"file://" + d + "/Bericht%202026.pdf\n", {spaced}},
        {"file://localhost" + a, {a}},
        {"x-special/nautilus-clipboard\ncopy\nfile://" + a, {a}},
        {"x-special/nautilus-clipboard\ncut\nfile://" + a + "\nfile://" + d + "/Bericht%202026.pdf", {a, spaced}},
        {"x-special/nautilus-clipboard\nfile://" + a, {a}},  // no verb: the URI is the first entry
        {"# kommentar\r\n\r\nfile://" + a + "\r\n  \r\nfile://" + d + "/100%25.txt\r\n", {a, d + "/100%.txt"}},
        {a + "\n", {a}},
        {"\"" + a + "\"", {a}},
        {"  " + spaced + " \t\r\n", {spaced}},
        {"file://" + d + "/%61.TXT", {}},  // decoded, but no such file
        {"file://" + d + "/%61%2etxt", {a}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths = {"alt"};
        EXPECT_EQ(KbClipboardFiles(c.text, paths), !c.paths.empty()) << c.text;
        EXPECT_EQ(paths, c.paths) << c.text;
    }
}

TEST_F(ClipboardFiles, AnythingElseIsOrdinaryText) {
    const std::string d = dir.path();
    const std::vector<std::string> refused = {
        "",
        "\n\n# nur Kommentar\n",
        "x-special/nautilus-clipboard\ncut",
        "x-special/nautilus-clipboard",
        "file://server" + a,
        "file://" + d + "/a%2",
        "file://" + d + "/a%zz",
        "FILE://" + a,
        d.substr(1) + "/a.txt",  // relative
        "Hallo Welt",
        "\"\"",
        a + "\n" + spaced + "\n" + d,  // a folder among files
        a + "\n" + d + "/fehlt.txt",
        // A zero byte would make the path name another file than it says.
        "file://" + a + "%00.exe",
        a + std::string(2, '\0'),
    };
    for (const std::string& text : refused) {
        std::vector<std::string> paths = {"alt"};
        EXPECT_FALSE(KbClipboardFiles(text, paths)) << text;
        EXPECT_TRUE(paths.empty()) << text;
    }
}

// Pasting into a document takes only file URIs: a text that is just a path
// stays text, so copying a path never attaches that file.
TEST_F(ClipboardFiles, UrisOnlyModeTakesNoPlainPaths) {
    const std::string d = dir.path();
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"file://" + a, {a}},
        {"x-special/nautilus-clipboard\ncopy\nfile://" + a + "\nfile://" + d + "/Bericht%202026.pdf", {a, spaced}},
        {"# kommentar\r\nfile://" + a + "\r\n", {a}},
        {a, {}},
        {"\"" + a + "\"", {}},
        {"file://" + a + "\n" + spaced, {}},  // one plain path refuses the whole list
        {"x-special/nautilus-clipboard\ncopy\n" + a, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths = {"alt"};
        EXPECT_EQ(KbClipboardFiles(c.text, paths, KbClipboardFileMode::UrisOnly), !c.paths.empty()) << c.text;
        EXPECT_EQ(paths, c.paths) << c.text;
    }
}

}  // namespace
