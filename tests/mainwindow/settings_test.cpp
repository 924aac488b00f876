// The main window's settings and shared helpers: display values, side files,
// the unreadable settings file, times, trimming and file URLs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/files.h"
#include "gui/menu.h"
#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Checks how the main window reads, fills in and saves its settings, then the free helpers for
// trimming, file URLs, times and ticks. Each fixture test starts with a new window and a folder
// from FreshFolder; path only names the settings file there, and no test has one until it writes
// it. Tests about the file write it first and then call useSettings, which ties the window to that
// path. Tests about display values skip the file: they put texts straight into the window's
// settings and call readDisplaySettings. The HelperTest cases need no window.
class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        folder = FreshFolder("settings");
        path = folder + "/tavri.ini";
    }
    void TearDown() override { window.reset(); }
    std::unique_ptr<RecordingMainWindow> window;
    std::string folder, path;
};

// Each row sets one key and checks all the display values, so a key that disturbed another would
// show. The columns a row doesn't aim at hold the starting values: counts 3, red, 2000, true,
// true.
TEST_F(SettingsTest, DisplayValuesTakeValidTextsAndKeepThePreviousValueOtherwise) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        int counts;
        SDL_Color colour;
        int delay;
        bool fit;
        bool bold;
    };
    const SDL_Color red{192, 0, 0, 255};
    // The delay is given in seconds and kept in milliseconds: "0.5" becomes 500 and "0" is valid,
    // while "2s", "-1" and "3600" are refused and leave 2000. PreviewFitImage takes "0" but not
    // the word "false".
    const Case cases[] = {
        {"Navigation", "Counts", "Unread", 2, red, 2000, true, true},
        {"Navigation", "Counts", "TOTAL", 1, red, 2000, true, true},
        {"Navigation", "Counts", "none", 0, red, 2000, true, true},
        {"Navigation", "Counts", "einige", 3, red, 2000, true, true},
        {"Navigation", "UnreadColor", "#c0c0c0", 3, {192, 192, 192, 255}, 2000, true, true},
        {"Navigation", "UnreadColor", "c0c0c0", 3, red, 2000, true, true},
        {"Navigation", "UnreadColor", "#c0c0c", 3, red, 2000, true, true},
        {"Navigation", "UnreadColor", "#c0c0cg", 3, red, 2000, true, true},
        {"Documents", "PreviewMarksReadAfter", "0.5", 3, red, 500, true, true},
        {"Documents", "PreviewMarksReadAfter", "2s", 3, red, 2000, true, true},
        {"Documents", "PreviewMarksReadAfter", "0", 3, red, 0, true, true},
        {"Documents", "PreviewMarksReadAfter", "3600", 3, red, 2000, true, true},
        {"Documents", "PreviewMarksReadAfter", "-1", 3, red, 2000, true, true},
        {"Documents", "PreviewMarksReadAfter", "bald", 3, red, 2000, true, true},
        {"Documents", "PreviewFitImage", "false", 3, red, 2000, true, true},
        {"Documents", "PreviewFitImage", "0", 3, red, 2000, false, true},
        {"Documents", "UnreadBold", "0", 3, red, 2000, true, false},
        {"Documents", "UnreadBold", "nein", 3, red, 2000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // A refused text keeps the value from before, so rows sharing a window would affect each
        // other: "einige" after "none" would find 0, not the 3 expected here.
        window = std::make_unique<RecordingMainWindow>();
        A::settings(*window).set(c.section, c.key, c.value);
        A::readDisplaySettings(*window);
        EXPECT_EQ(A::countsMode(*window), c.counts);
        EXPECT_EQ(A::unreadColor(*window).r, c.colour.r);
        EXPECT_EQ(A::unreadColor(*window).g, c.colour.g);
        EXPECT_EQ(A::unreadColor(*window).b, c.colour.b);
        // The texts carry only red, green and blue; the colour must stay opaque whether the text
        // was taken or refused.
        EXPECT_EQ(A::unreadColor(*window).a, 255);
        EXPECT_EQ(A::markReadDelay(*window), c.delay);
        EXPECT_EQ(A::fitImages(*window), c.fit);
        EXPECT_EQ(A::fitImagesItem(*window)->checked, c.fit);
        EXPECT_EQ(A::unreadBold(*window), c.bold);
    }
}

// The empty fallback passed to get makes a key that was not filled in show up as "". The texts
// match the starting values of the table above: "both" is mode 3, "#C00000" is 192, 0, 0 and "2"
// is 2000 ms.
TEST_F(SettingsTest, MissingDisplayKeysAreFilledInWithTheirDefaults) {
    A::readDisplaySettings(*window);
    EXPECT_EQ(A::settings(*window).get("Navigation", "Counts", ""), "both");
    EXPECT_EQ(A::settings(*window).get("Navigation", "UnreadColor", ""), "#C00000");
    EXPECT_EQ(A::settings(*window).get("Documents", "PreviewMarksReadAfter", ""), "2");
}

// The second half compares the whole file, so with Port present the start may add nothing at all,
// not even the other keys the file lacks.
TEST_F(SettingsTest, StartWritesPortAutoOnlyWhenTheKeyIsMissing) {
    WriteFile(path, "[Window]\nAttachments=false\n");
    window->useSettings(path);
    EXPECT_NE(ReadFile(path).find("Port=auto"), std::string::npos);
    EXPECT_FALSE(A::attachmentsShown(*window));  // a boolean word, unlike PreviewFitImage
    EXPECT_TRUE(A::settingsWarning(*window).empty());

    window = std::make_unique<RecordingMainWindow>();
    WriteFile(path, "[Network]\nPort=7780\n");
    window->useSettings(path);
    EXPECT_EQ(ReadFile(path), "[Network]\nPort=7780\n");
}

TEST_F(SettingsTest, SideFilesAndDerivedPathsFollowTheSettingsFolder) {
    std::filesystem::create_directories(folder + "/kbs");
    WriteFile(folder + "/eine-datei", "x");
    // Relative entries are resolved against the settings file's folder. The test creates neither
    // kbs/a.kb nor ich.id, so those two paths are expected whether or not a file is there.
    WriteFile(path,
              "[Network]\nPort=auto\n[KnowledgeBase]\nFolder=kbs\nDirectory=eine-datei\nLast=kbs/a.kb\n"
              "[Identity]\nFile=ich.id\n");
    window->useSettings(path);
    EXPECT_EQ(A::replication(*window).log().path(), folder + "/replikation.log");
    EXPECT_EQ(A::list(*window).viewCache().path, folder + "/cache.kbc");
    EXPECT_EQ(A::kbDirectory(*window), folder + "/kbs");
    EXPECT_EQ(A::fallbackFolder(*window), folder + "/kbs");  // Directory names a file: the kb folder instead
    EXPECT_EQ(A::lastKnowledgeBasePath(*window), folder + "/kbs/a.kb");
    EXPECT_EQ(window->identityPath(), folder + "/ich.id");
    EXPECT_EQ(A::servedDirectory(*window), folder + "/kbs");
}

// useSettings is not called here, so the toggle, which otherwise saves at once, has no file to
// save to and must still work.
TEST_F(SettingsTest, WithoutASettingsPathNothingIsWritten) {
    A::preview(*window).toggleFitImages();
    EXPECT_TRUE(window->identityPath().empty());
    EXPECT_TRUE(A::replication(*window).log().path().empty());
    EXPECT_FALSE(Utf8FileExists(folder + "/tavri.ini"));
}

// The file is read back after each command while the window is still open, so a save put off until
// closing would fail here.
TEST_F(SettingsTest, FitImagesFollowsTheMenuAndIsSavedEachTime) {
    WriteFile(path, "[Network]\nPort=auto\n");
    window->useSettings(path);
    ASSERT_TRUE(A::fitImagesItem(*window)->checkable);
    EXPECT_TRUE(A::fitImagesItem(*window)->checked);
    window->handleCommand(MainAppWindow, CmdFitImages);
    EXPECT_FALSE(A::fitImages(*window));
    EXPECT_FALSE(A::fitImagesItem(*window)->checked);
    EXPECT_NE(ReadFile(path).find("PreviewFitImage=0"), std::string::npos);
    window->handleCommand(MainAppWindow, CmdFitImages);
    EXPECT_TRUE(A::fitImagesItem(*window)->checked);
    EXPECT_NE(ReadFile(path).find("PreviewFitImage=1"), std::string::npos);
}

// A settings file that is there but cannot be read must survive the run
// untouched: saving the defaults over it would lose the user's settings.
TEST_F(SettingsTest, AnUnreadableSettingsFileIsNeverSavedOver) {
    // PreviewFitImage starts as 1, so a save after the toggle below would change the text and be
    // noticed.
    const std::string original = "[Network]\nPort=7780\n[Documents]\nPreviewFitImage=1\n";
    WriteFile(path, original);
    chmod(path.c_str(), 0);
    bool root = geteuid() == 0;
    if (root) {
        // Root reads anything: read as nobody, the folders open to all.
        for (std::filesystem::path p = folder; p != p.root_path(); p = p.parent_path()) chmod(p.c_str(), 0755);
        ASSERT_EQ(seteuid(65534), 0);
    }
    window->useSettings(path);
    if (root) {
        // Root's rights come back before the command runs. Otherwise a failed write alone could
        // keep the file intact, and the test would not show that the window itself holds back.
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_NE(A::settingsWarning(*window).find(path), std::string::npos);
    window->handleCommand(MainAppWindow, CmdFitImages);
    // Without read permission restored, an ordinary user could not read the file back for the
    // comparison.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_FALSE(Utf8FileExists(path + ".neu"));
}

// Escaping works on UTF-8 bytes, so "Ä" becomes %C3%84, and a percent sign itself becomes %25.
// Slash, colon, dot, dash, underscore and tilde stay as they are.
TEST(HelperTest, TrimSpaceAndFileUrls) {
    EXPECT_EQ(TrimSpace(" \t\r\n"), "");
    EXPECT_EQ(TrimSpace("\t a  b \n"), "a  b");
    EXPECT_EQ(TrimSpace(""), "");
    EXPECT_EQ(FileUrlOf("/tmp/a b/Ä-x_~.png:1"), "file:///tmp/a%20b/%C3%84-x_~.png:1");
    EXPECT_EQ(FileUrlOf("/ä%"), "file:///%C3%A4%25");
}

// The two March rows are one second apart in UTC but jump from 01:59:59 to 03:00:00, as summer
// time begins between them. Fractions of a second are dropped, and texts that aren't full
// timestamps come back unchanged, a bare date included.
TEST(HelperTest, StoredTimesShowInLocalTime) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2024-01-15T12:34:56.789Z", "2024-01-15 13:34:56"},
        {"2024-07-15T23:30:00Z", "2024-07-16 01:30:00"},  // summer time crosses the day
        {"2024-03-31T00:59:59Z", "2024-03-31 01:59:59"},
        {"2024-03-31T01:00:00Z", "2024-03-31 03:00:00"},
        {"gestern", "gestern"},
        {"2024-01-15", "2024-01-15"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoToLocalText(c.in), c.out) << c.in;
    }
    // TZ belongs to the whole process, and tzset makes the change take effect; later tests in the
    // same run see UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(IsoToLocalText("2024-01-15T12:34:56Z"), "2024-01-15 12:34:56");
}

// The rows fit a 32-bit difference now - due that may wrap, reached when below 0x80000000: 5 -
// 0xFFFFFFF0 wraps to 21, so reached, while 0xFFFFFFF0 - 5 is -21 when read as signed, so not yet.
// A plain now >= due would get both wrong.
TEST(HelperTest, DueTimesWorkAcrossTheTickWrap) {
    struct Case {
        uint32_t now, due;
        bool reached;
    } cases[] = {
        {1000, 1000, true},      {999, 1000, false},
        {1001, 1000, true},      {5, 0xFFFFFFF0u, true},  // the counter wrapped after the due time was set
        {0xFFFFFFF0u, 5, false},                          // due after the wrap, not yet
        {0x80000000u, 0, false},                          // half the range apart counts as not yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickReached(c.now, c.due), c.reached) << c.now << " " << c.due;
    }
}

}  // namespace
