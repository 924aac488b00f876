// The settings file: byte-exact round trips, lookups, in-place changes, paths
// relative to the file, refusing injected lines, and saving through a sibling.
#include "core/files.h"
#include "core/ini_file.h"

#include "tests/support/file_steps.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Parses into a fresh IniFile, so a test that needs to see what is left over from earlier lines
// must build the object itself, as LoadAndSave does.
IniFile Parsed(const std::string& text) {
    IniFile ini;
    ini.parse(text);
    return ini;
}

// ClassifiesLines looks at these lines by position, counted from 0: '[Network]' is 4, 'ohne
// Gleichheitszeichen' 8, '= x' 9 and '[Net] ; Kommentar' 14. A line added or removed further up
// shifts those numbers. LoadAndSave also searches for the exact text of the Port line.
const char kSample[] =
    "; Einstellungen von Tavri\n"
    "# zweite Art Kommentar\n"
    "vorher = ohne Abschnitt\n"
    "\n"
    "[Network]\n"
    "Port = 7777 ; Test\n"
    "  Name=Büro  \n"
    "Liste = a = b = c\n"
    "ohne Gleichheitszeichen\n"
    "= x\n"
    "\n"
    "[ Window ]\n"
    "Breite=1024\n"
    "Leer=\n"
    "[Net] ; Kommentar\n"
    "nach=plain\n"
    "\t\n"
    "[]\n"
    "zurück=1\n";

TEST(IniFile, WritesBackByteForByte) {
    // Comments, odd spacing and lines that mean nothing to the parser must come back unchanged, so
    // text() has to work from the stored lines and not from the parsed keys and values.
    EXPECT_EQ(Parsed(kSample).text(), kSample);
    EXPECT_EQ(Parsed("").text(), "");
    EXPECT_EQ(Parsed("\n\n").text(), "\n\n");
}

TEST(IniFile, NormalisesLineEndsAndTheByteOrderMark) {
    EXPECT_EQ(Parsed("[A]\r\nk=v\r\n").text(), "[A]\nk=v\n");
    // The last line has no line end here and gets one on writing, so one parse and write can
    // lengthen a file by a byte.
    EXPECT_EQ(Parsed("[A]\nk=v").text(), "[A]\nk=v\n");
    IniFile bom = Parsed("\xEF\xBB\xBF[A]\nk=v\n");
    EXPECT_EQ(bom.text(), "[A]\nk=v\n");
    // The mark must be gone before the first line is classified. Left in front of '[A]', it would
    // keep the line from being a section header, and the lookup would fall back to "-".
    EXPECT_EQ(bom.get("A", "k", "-"), "v");
    // Only one carriage return belongs to the line end.
    EXPECT_EQ(Parsed("k=v\r\r\n").lines[0].text, "k=v\r");
}

TEST(IniFile, ClassifiesLines) {
    IniFile ini = Parsed(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // nullptr: absent
    };
    // The value starts after the first '=' and is trimmed, so 'Liste = a = b = c' gives 'a = b =
    // c'. A ';' further along a line belongs to the value, as '7777 ; Test' shows. Entries before
    // the first header belong to the section ''.
    const Case cases[] = {
        {"", "vorher", "ohne Abschnitt"},
        {"Network", "Port", "7777 ; Test"},
        {"Network", "Name", "Büro"},
        {"Network", "Liste", "a = b = c"},
        {"Network", "ohne Gleichheitszeichen", nullptr},
        {"Network", "", nullptr},
        {"Window", "Breite", "1024"},
        {"Window", "Leer", ""},
        {"Net", "nach", nullptr},  // '[Net] ; Kommentar' opens nothing
        {"Window", "nach", "plain"},
        {"", "zurück", "1"},           // '[]' returns to the section ''
        {"network", "Port", nullptr},  // case-sensitive
    };
    for (const Case& c : cases) {
        // The default is a text that does not occur in the sample, which tells an absent key from
        // one with an empty value: 'Leer=' must give "" and not the default.
        std::string got = ini.get(c.section, c.key, "<fehlt>");
        EXPECT_EQ(got, c.value ? c.value : "<fehlt>") << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.lines[4].isSection);
    EXPECT_EQ(ini.lines[4].section, "Network");
    EXPECT_FALSE(ini.lines[14].isSection);
    EXPECT_TRUE(ini.lines[8].key.empty());
    EXPECT_TRUE(ini.lines[9].key.empty());
}

TEST(IniFile, GetBoolAcceptsExactWords) {
    // The number is the expected outcome: 1 for true, 0 for false, and -1 for a word that is not
    // recognised, where the caller's default must come back.
    const std::pair<const char*, int> cases[] = {
        {"1", 1},     {"true", 1}, {"ja", 1},   {"0", 0}, {"false", 0}, {"nein", 0},
        {"True", -1}, {"JA", -1},  {"yes", -1}, {"", -1}, {"2", -1},
    };
    for (auto [value, expected] : cases) {
        IniFile ini = Parsed(std::string("[S]\nk=") + value + "\n");
        // Both defaults are tried, because with one alone a recognised word could agree with it by
        // chance. 'nein' must give false even when the default is true, and 'yes' must follow the
        // default both ways.
        for (bool def : {false, true}) {
            bool want = expected < 0 ? def : expected == 1;
            EXPECT_EQ(ini.getBool("S", "k", def), want) << value << " " << def;
        }
    }
    EXPECT_TRUE(Parsed("").getBool("S", "k", true));
}

TEST(IniFile, DuplicateKeys) {
    IniFile ini = Parsed("[S]\nk=1\nk=2\n");
    // Of two equal keys the first one counts for get(), while entries() lists both in file order.
    EXPECT_EQ(ini.get("S", "k", ""), "1");
    auto all = ini.entries("S");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].second, "2");
    // set() rewrites the entry that get() reads and leaves the later duplicate alone; otherwise a
    // value just set could not be read back.
    ini.set("S", "k", "x");
    EXPECT_EQ(ini.text(), "[S]\nk=x\nk=2\n");
    ini.remove("S", "k");
    // remove() takes out one entry, the first, so the duplicate behind it comes to light. A caller
    // that wants the key gone has to reckon with that.
    EXPECT_EQ(ini.get("S", "k", ""), "2");
    ini.remove("S", "fehlt");
    EXPECT_EQ(ini.text(), "[S]\nk=2\n");
}

TEST(IniFile, SetPlacesEntriesWhereTheyBelong) {
    struct Case {
        const char* what;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // A new key goes behind the last line of its section that is not blank, and the blank lines
    // before the next header stay where they were. With 'x=1', '; Ende', a blank line and '[B]',
    // the entry lands after '; Ende'. A new section is set off by one blank line, unless one is
    // already there or the file is empty.
    const Case cases[] = {
        {"rewrite loses spacing", "[N]\nPort = 7777\n", "N", "Port", "7778", "[N]\nPort=7778\n"},
        {"before the blank line", "[A]\nx=1\n\n[B]\ny=2\n", "A", "neu", "v", "[A]\nx=1\nneu=v\n\n[B]\ny=2\n"},
        {"after a closing comment", "[A]\nx=1\n; Ende\n\n[B]\n", "A", "neu", "v", "[A]\nx=1\n; Ende\nneu=v\n\n[B]\n"},
        {"into an empty section", "[A]\n\n[B]\n", "A", "k", "v", "[A]\nk=v\n\n[B]\n"},
        {"into the last occurrence", "[A]\nx=1\n[B]\n[A]\ny=2\n", "A", "k", "v", "[A]\nx=1\n[B]\n[A]\ny=2\nk=v\n"},
        {"new section after text", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"new section after blank", "[A]\nx=1\n\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"new section in an empty file", "", "B", "k", "v", "[B]\nk=v\n"},
        {"value kept untrimmed", "", "B", "k", " v ", "[B]\nk= v \n"},
    };
    for (const Case& c : cases) {
        IniFile ini = Parsed(c.before);
        EXPECT_TRUE(ini.set(c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(ini.text(), c.after) << c.what;
        // The same object returns the value just as it was set, spaces included. For ' v ' this
        // holds until the text is parsed again, since parsing trims values.
        EXPECT_EQ(ini.get(c.section, c.key, "<fehlt>"), c.value) << c.what;
    }
}

TEST(IniFile, RefusesLineBreaksSoNoLineCanBeInjected) {
    const std::string before = "[NetPartners]\nalt=1\n\n[NetGrants]\n";
    // Written as it stands, this value would end its own line after 'Peer', open the section
    // NetGrants and add an entry there.
    const std::string forged = "Peer\n[NetGrants]\n0f4c7a1e-1111-8222-9333-444455556666=1";
    struct Case {
        std::string section, key, value;
    };
    // Line breaks are refused in the section, the key and the value alike, and a lone carriage
    // return counts as one too.
    const Case cases[] = {
        {"NetPartners", "peer", forged},
        {"NetPartners", "peer", "a\rb"},
        {"NetPartners", "pe\ner", "x"},
        {"Net\nGrants", "peer", "x"},
    };
    for (const Case& c : cases) {
        IniFile ini = Parsed(before);
        EXPECT_FALSE(ini.set(c.section, c.key, c.value));
        // A refused set() must change nothing, not even append the missing section or a part of
        // the line.
        EXPECT_EQ(ini.text(), before);
    }
    // Cleaned, the same name stays one value of one line.
    IniFile ini = Parsed(before);
    const std::string cleaned = IniCleanValue(forged);
    EXPECT_EQ(cleaned.find('\n'), std::string::npos);
    ASSERT_TRUE(ini.set("NetPartners", "peer", cleaned));
    // The text is parsed again because the question is what a later load would see: NetGrants
    // still empty, and the whole cleaned name as the value of 'peer'.
    IniFile reread = Parsed(ini.text());
    EXPECT_TRUE(reread.entries("NetGrants").empty());
    EXPECT_EQ(reread.get("NetPartners", "peer", ""), cleaned);
}

TEST(IniFile, CleanValueBlanksControlBytesAndSeparators) {
    // One byte becomes one space, so '\r\n' leaves two. The literal is split because a hex escape
    // takes in the hex digits that follow it: '\x01d' would be read as a single escape.
    EXPECT_EQ(IniCleanValue("a\r\nb\tc\x01"
                            "d\x7f"
                            "e;f"),
              "a  b c d e f");
    // Bytes of multi-byte UTF-8 characters lie above the control range and must pass unchanged.
    EXPECT_EQ(IniCleanValue("Büro 2 – Jörg"), "Büro 2 – Jörg");
    EXPECT_EQ(IniCleanValue(""), "");
}

TEST(IniFile, PathsRelativeToTheSettingsFolder) {
    const std::string s = "/home/u/tavri.ini";
    struct Case {
        const char* value;
        const char* resolved;
    };
    // Relative values are joined to the folder '/home/u', absolute ones stand alone, and both are
    // normalised: 'kb/' loses its slash and '/a/./b/../c' becomes '/a/c'. An empty value stays
    // empty and does not turn into the folder.
    const Case resolve[] = {
        {"kb/a.kb", "/home/u/kb/a.kb"}, {"/srv/a.kb", "/srv/a.kb"}, {"", ""},
        {"../x.kb", "/home/x.kb"},      {"kb/", "/home/u/kb"},      {"/a/./b/../c", "/a/c"},
    };
    for (const Case& c : resolve) EXPECT_EQ(IniFile::resolvePath(s, c.value), c.resolved) << c.value;
    // A settings path without a folder part adds nothing in front, so the result stays relative.
    EXPECT_EQ(IniFile::resolvePath("tavri.ini", "kb/../a.kb"), "a.kb");
    EXPECT_EQ(IniFile::resolvePath("", "kb/a.kb"), "kb/a.kb");

    // The struct is reused the other way round: 'value' is the path to store and 'resolved' the
    // form written to the file. Paths inside the folder become relative, and others stay absolute
    // without any '..'. '/home/u2/a.kb' shows that whole path components must match, since
    // '/home/u' is a prefix of it as plain text.
    const Case store[] = {
        {"/home/u/kb/a.kb", "kb/a.kb"},
        {"/srv/a.kb", "/srv/a.kb"},
        {"/home/u", "."},
        {"/home/u/kb/", "kb"},
        {"/home/x.kb", "/home/x.kb"},
        {"/home/u/./kb//b/../a.kb", "kb/a.kb"},
        {"/home/u2/a.kb", "/home/u2/a.kb"},
    };
    for (const Case& c : store) EXPECT_EQ(IniFile::storePath(s, c.value), c.resolved) << c.value;
    EXPECT_EQ(IniFile::storePath("", "/x/a.kb"), "/x/a.kb");
    EXPECT_EQ(IniFile::storePath(s, ""), "");
    // Storing and resolving must lead back to the same file. '/home/u/../u/b.kb' is stored as
    // 'b.kb' and comes back as '/home/u/b.kb', which is its normalised form.
    for (const char* p : {"/home/u/kb/a.kb", "/srv/a.kb", "/home/u/../u/b.kb"})
        EXPECT_EQ(IniFile::resolvePath(s, IniFile::storePath(s, p)),
                  std::filesystem::path(p).lexically_normal().string());
}

TEST(IniFile, LoadAndSave) {
    TempDir dir;
    const std::string path = dir.file("tavri.ini");
    IniFile ini;
    // Leftover lines make sure that load() empties the object even when there is no file to read.
    ini.lines.resize(3);
    EXPECT_TRUE(ini.load(path));  // missing: empty
    EXPECT_TRUE(ini.lines.empty());

    // The filler lines are comments, so they add length without changing a lookup.
    std::string big = kSample;
    while (big.size() < 10000) big += "; Fülltext über mehrere Blöcke von 4096 Bytes\n";
    WriteFileBytes(path, big);
    ASSERT_TRUE(ini.load(path));
    std::string err;
    ASSERT_TRUE(ini.set("Network", "Port", "7778"));
    ASSERT_TRUE(ini.save(path, err)) << err;
    std::string expected = big;
    // The 18 characters are the whole line 'Port = 7777 ; Test'. Its '; Test' is part of the old
    // value and goes with it, and the rewritten line has no spaces around '='.
    expected.replace(expected.find("Port = 7777 ; Test"), 18, "Port=7778");
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_FALSE(Utf8FileExists(path + ".neu"));

    IniFile again;
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.get("Network", "Port", ""), "7778");
    EXPECT_FALSE(again.load(dir.path()));  // a folder cannot be read
}

TEST(IniFile, FailedSavesLeaveNoSiblingAndTheOldFile) {
    TempDir dir;
    IniFile ini = Parsed("[A]\nk=v\n");
    std::string err;
    const std::string missing = dir.file("fehlt/tavri.ini");
    // The folder 'fehlt' does not exist, so the sibling cannot even be created, and the message
    // names the sibling. When the rename fails further down, it names the target.
    EXPECT_FALSE(ini.save(missing, err));
    EXPECT_EQ(err, "Kann " + missing + ".neu nicht schreiben");

    // The rename fails: a folder stands at the target.
    const std::string folder = dir.file("ordner.ini");
    ASSERT_TRUE(Utf8CreateDirectories(folder + "/x"));
    EXPECT_FALSE(ini.save(folder, err));
    EXPECT_EQ(err, "Kann " + folder + " nicht schreiben");
    // By now the sibling had been written, so save() has to delete it after the failed rename.
    EXPECT_FALSE(Utf8FileExists(folder + ".neu"));
}

// The new text is on the disk before the rename makes it the file, and the
// rename is made durable too; a step that fails leaves the old file and no
// sibling, except the folder sync, after which the rename has taken effect.
TEST(IniFile, SavesReachTheDiskBeforeTheRename) {
    TempDir dir;
    const std::string path = dir.file("tavri.ini");
    const std::string old = "[A]\nk=alt\n";
    const IniFile ini = Parsed("[A]\nk=neu\n");
    // The four steps in the order they must happen. Syncing the sibling after the rename could
    // leave the target name on incomplete content after a crash.
    const std::vector<std::string> order = {"write " + path + ".neu", "sync " + path + ".neu", "rename " + path,
                                            "folder sync " + dir.path()};
    // With 'sync' failing, two steps are tried, write and sync, and no rename may follow. A
    // failing folder sync comes after the rename, so the save still counts as done.
    const struct {
        const char* failing;
        bool saved;
        size_t reached;  // steps of the order that were tried
    } cases[] = {
        {"", true, 4}, {"write", false, 1}, {"sync", false, 2}, {"rename", false, 3}, {"folder sync", true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // The old content is put back for each case, because a case that saves replaces it.
        WriteFileBytes(path, old);
        std::string err;
        bool saved = false;
        std::vector<std::string> steps;
        {
            // The watcher lives just for the save, so the file reads and writes of the test itself
            // stay outside its scope. Its steps are copied out before it goes.
            FileSteps watch(c.failing);
            saved = ini.save(path, err);
            steps = watch.steps;
        }
        EXPECT_EQ(saved, c.saved) << err;
        EXPECT_EQ(ReadFileBytes(path), c.saved ? ini.text() : old);
        EXPECT_FALSE(Utf8FileExists(path + ".neu"));
        EXPECT_EQ(steps, std::vector<std::string>(order.begin(), order.begin() + c.reached));
        if (!c.saved) {
            EXPECT_EQ(err, "Kann " + path + " nicht schreiben");
        }
    }
}

}  // namespace
