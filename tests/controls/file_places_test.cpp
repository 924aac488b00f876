// File dialog places: which folders the user-directories file and the media
// roots give, with fallbacks, and which place contains a folder.
#include "controls/file_places.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gui/translation.h"

namespace fs = std::filesystem;

namespace {

// Builds a home, a config folder and media roots under a temporary folder, points the environment
// at them and checks which places come back. labels and pathOf ask for the places anew on each
// call, so a test can change files or variables between two checks. The environment belongs to the
// whole process, so SetUp sets the variables again before each test that uses the fixture. The
// last two tests need no fixture, as they pass fixed values to functions that take all their input
// as arguments.
class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiSetLanguage("de");
        std::string templ = (fs::temp_directory_path() / "tavri-places-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        base = templ;
        home = base + "/home";
        fs::create_directories(home + "/.config");
        fs::create_directories(base + "/media");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("USER", "rizi", 1);
        // Records the user name it is asked for, which a later test checks. The roots need not
        // exist: only base/media is made here, without a folder for the user.
        GuiSetMediaRootsProvider([this](const std::string& user) {
            seenUser = user;
            return std::vector<std::string>{base + "/media/" + user, base + "/run/" + user, base + "/mnt"};
        });
    }
    void TearDown() override {
        // The provider captures this fixture and must not outlive it.
        GuiSetMediaRootsProvider({});
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // Each call replaces the whole file, so lines of one case do not reach the next.
    void userDirs(const std::string& text, const std::string& folder = "") {
        std::ofstream((folder.empty() ? home + "/.config" : folder) + "/user-dirs.dirs") << text;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const GuiFilePlace& p : GuiFileDialogPlaces()) out.push_back(p.label);
        return out;
    }
    // "(none)" means that no place has this label, which differs from a place at a fallback path.
    std::string pathOf(const std::string& label) {
        for (const GuiFilePlace& p : GuiFileDialogPlaces())
            if (p.label == label) return p.path;
        return "(none)";
    }
    std::string base, home, seenUser;
};

TEST_F(PlacesTest, FallbackFoldersInOrderWithGermanLabels) {
    // Made in another order than expected below, to show that the order of the places is fixed and
    // not taken from the folder.
    for (const char* d : {"Downloads", "Pictures", "Documents", "Desktop"}) fs::create_directory(home + "/" + d);
    const std::vector<std::string> want = {"Persönlicher Ordner", "Desktop",    "Dokumente", "Bilder",
                                           "Downloads",           "Dateisystem"};
    EXPECT_EQ(labels(), want);
    EXPECT_EQ(pathOf("Persönlicher Ordner"), home);
    EXPECT_EQ(pathOf("Bilder"), home + "/Pictures");
    EXPECT_EQ(pathOf("Dateisystem"), "/");
}

TEST_F(PlacesTest, MissingFoldersAreLeftOut) {
    fs::create_directory(home + "/Pictures");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Persönlicher Ordner", "Bilder", "Dateisystem"}));
}

TEST_F(PlacesTest, UserDirsLines) {
    // Both folders exist, so the resulting path tells whether the line or the fallback was used.
    fs::create_directories(home + "/Schreibtisch");
    fs::create_directories(home + "/Desktop");
    fs::create_directories(base + "/data/desk");
    const std::string desk = base + "/data/desk";
    struct Case {
        const char* what;
        std::string file;
        std::string desktop;  // the Desktop place's path
    };
    // There are three outcomes. A line naming an existing folder gives that folder; no matching
    // line, or one naming just the home, gives home/Desktop; a line naming a folder that is not
    // there gives no place at all. "${HOME}/Schreibtisch" is taken literally and so ends in the
    // third, even though home/Desktop exists.
    const Case cases[] = {
        {"quoted $HOME form", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
        {"plain absolute path", "XDG_DESKTOP_DIR=" + desk + "\n", desk},
        {"$HOME alone falls back", "XDG_DESKTOP_DIR=\"$HOME\"\n", home + "/Desktop"},
        {"$HOME/ falls back", "XDG_DESKTOP_DIR=\"$HOME/\"\n", home + "/Desktop"},
        {"the first of two lines counts",
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DESKTOP_DIR=" + desk + "\n", home + "/Schreibtisch"},
        {"a braced variable is not expanded", "XDG_DESKTOP_DIR=\"${HOME}/Schreibtisch\"\n", "(none)"},
        {"a folder that does not exist", "XDG_DESKTOP_DIR=\"$HOME/Nirgends\"\n", "(none)"},
        {"blanks belong to the value", "XDG_DESKTOP_DIR= \"$HOME/Schreibtisch\"\n", "(none)"},
        {"a key only prefixed counts not", "XDG_DESKTOP_DIRX=" + desk + "\n", home + "/Desktop"},
    };
    for (const Case& c : cases) {
        userDirs(c.file);
        EXPECT_EQ(pathOf("Desktop"), c.desktop) << c.what;
    }
}

TEST_F(PlacesTest, SamePathTwiceIsListedOnce) {
    fs::create_directories(home + "/Gemeinsam");
    userDirs(
        "XDG_DESKTOP_DIR=\"$HOME/Gemeinsam\"\nXDG_DOCUMENTS_DIR=\"$HOME/Gemeinsam\"\nXDG_PICTURES_DIR=\"$HOME\"\n");
    // Desktop comes first and keeps the shared path, so Documents is dropped. Pictures names just
    // the home and falls back to home/Pictures, which does not exist.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Persönlicher Ordner", "Desktop", "Dateisystem"}));
}

TEST_F(PlacesTest, ConfigHomeWithoutTheFileFallsBack) {
    fs::create_directories(home + "/Desktop");
    fs::create_directories(home + "/Schreibtisch");
    userDirs("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    fs::create_directories(base + "/otherconfig");
    setenv("XDG_CONFIG_HOME", (base + "/otherconfig").c_str(), 1);
    // The configured folder has no file, and the one in the home's .config is not tried instead:
    // the result is the fallback, not Schreibtisch.
    EXPECT_EQ(pathOf("Desktop"), home + "/Desktop");
    // Unset or empty, the home's .config is read.
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(pathOf("Desktop"), home + "/Schreibtisch");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(pathOf("Desktop"), home + "/Schreibtisch");
}

TEST_F(PlacesTest, HomeUnsetOrMissing) {
    unsetenv("HOME");
    EXPECT_EQ(labels(), std::vector<std::string>{"Dateisystem"});
    setenv("HOME", "", 1);
    EXPECT_EQ(labels(), std::vector<std::string>{"Dateisystem"});
    // A home that does not exist still has its user folders looked for.
    fs::create_directories(base + "/desk");
    fs::create_directories(base + "/cfg");
    setenv("XDG_CONFIG_HOME", (base + "/cfg").c_str(), 1);
    // An absolute path, so it can be found without the home.
    userDirs("XDG_DESKTOP_DIR=" + base + "/desk\n", base + "/cfg");
    setenv("HOME", (base + "/gone").c_str(), 1);
    // The missing home itself is not listed, but the file's Desktop is.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Desktop", "Dateisystem"}));
}

TEST_F(PlacesTest, MediaSortedByBytesWithoutHiddenEntriesAndFiles) {
    for (const char* d : {"media/rizi/alpha", "media/rizi/Zeta", "media/rizi/.versteckt", "run/rizi/USB", "mnt/platte"})
        fs::create_directories(base + "/" + d);
    std::ofstream(base + "/media/rizi/datei.txt") << "x";
    const auto places = GuiFileDialogPlaces();
    // Home and root, then four media folders; the hidden one and the plain file do not count. An
    // ASSERT, since the indexes below need all six.
    ASSERT_EQ(places.size(), 6u);
    EXPECT_EQ(places[0].label, "Persönlicher Ordner");
    EXPECT_EQ(places[1].label, "Dateisystem");
    // Bytes put "Z" (90) before "a" (97). Sorting stays within one root, so USB from the second
    // root follows alpha.
    EXPECT_EQ(places[2].label, "Zeta");
    EXPECT_EQ(places[2].path, base + "/media/rizi/Zeta");
    EXPECT_EQ(places[3].label, "alpha");
    EXPECT_EQ(places[4].label, "USB");
    EXPECT_EQ(places[4].path, base + "/run/rizi/USB");
    EXPECT_EQ(places[5].label, "platte");
}

TEST_F(PlacesTest, UserFromPasswordEntryWhenUserIsUnset) {
    // Points to static storage that a later getpwuid call may overwrite, harmless here because any
    // lookup of the same user gives the same name.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    for (bool empty : {false, true}) {
        if (empty)
            setenv("USER", "", 1);
        else
            unsetenv("USER");
        // Called only so that the provider records the user name; the places do not matter.
        GuiFileDialogPlaces();
        EXPECT_EQ(seenUser, entry->pw_name);
    }
}

TEST(PlacesDefaults, MediaRoots) {
    EXPECT_EQ(GuiDefaultMediaRoots("rizi"), (std::vector<std::string>{"/media/rizi", "/run/media/rizi", "/mnt"}));
    // Without a user name both roots that contain it are dropped.
    EXPECT_EQ(GuiDefaultMediaRoots(""), std::vector<std::string>{"/mnt"});
}

TEST(PlaceOf, ContainingPlaceWithMostComponents) {
    // "Again" is the same folder as "Home" but for the trailing slash; the expected 0 shows that
    // the first of equals wins.
    const std::vector<GuiFilePlace> places = {{"Home", "/home/rizi"},
                                              {"Docs", "/home/rizi/Dokumente"},
                                              {"Root", "/"},
                                              {"Rel", "docs"},
                                              {"Again", "/home/rizi/"}};
    struct Case {
        const char* dir;
        int want;
    };
    // Whole components are compared, not characters: /home/riziX lies only in the root, and
    // Dokumente2 in Home but not in Docs. Paths are normalised first, so "/home/rizi/./x/../" is
    // Home itself.
    const Case cases[] = {
        {"/home/rizi/Dokumente/2024", 1},
        {"/home/rizi/Dokumente", 1},
        {"/home/rizi", 0},
        {"/home/rizi/", 0},
        {"/home/rizi/./x/../", 0},
        {"/home/riziX", 2},
        {"/etc", 2},
        {"/", 2},
        {"docs/a", 3},
        {"other", -1},
        {"", -1},
        {"/home/rizi/Dokumente2", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GuiFilePlaceOf(places, c.dir), c.want) << c.dir;
    EXPECT_EQ(GuiFilePlaceOf({}, "/home"), -1);
    // A relative folder does not lie in the root place, just as "docs/a" above matches only the
    // relative place.
    EXPECT_EQ(GuiFilePlaceOf({{"Root", "/"}}, "relative"), -1);
}

}  // namespace
