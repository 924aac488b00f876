// Message catalogs: the .mo reader's acceptance rules, the language taken from
// the environment, lookup order, and the compiled-in German catalog against
// its source gui/german_catalog.po.
#include "gui/translation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.h"
#include "tests/support/test_support.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The defaults give a little-endian image of revision 0. The magic is held as a number, so setting
// bigEndian alone changes its bytes in the image but not the value a reader gets after swapping.
struct MoOptions {
    bool bigEndian = false;
    uint32_t magic = 0x950412de;
    uint32_t revision = 0;
};

// Overwrites four bytes in place, so `out` must already reach to at + 4. For 0x950412de the bytes
// are de 12 04 95 in little-endian order and 95 04 12 de in big-endian order.
void PutWord(std::string& out, size_t at, uint32_t word, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out[at + i] = static_cast<char>((word >> shift) & 0xff);
    }
}

// A .mo image: header, id table, translation table, then the strings, each
// followed by a NUL as msgfmt writes them. No hash table.
std::string MakeMo(const Entries& entries, const MoOptions& options = {}) {
    const uint32_t n = static_cast<uint32_t>(entries.size());
    // The header is seven 32-bit words, hence 28. Its last two, the hash table's size and offset,
    // are never written and stay zero. With three entries the translation table starts at 52 and
    // the strings at 76.
    const uint32_t idTable = 28;
    const uint32_t translationTable = idTable + 8 * n;
    // Both tables are reserved before any string is appended, so that in the loop below out.size()
    // is the final offset of the next string.
    std::string out(translationTable + 8 * n, '\0');
    PutWord(out, 0, options.magic, options.bigEndian);
    PutWord(out, 4, options.revision, options.bigEndian);
    PutWord(out, 8, n, options.bigEndian);
    PutWord(out, 12, idTable, options.bigEndian);
    PutWord(out, 16, translationTable, options.bigEndian);
    // All ids are laid down before all translations, so the image ends with the last entry's
    // translation and its NUL. The tests that cut the image short rely on this.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < n; ++i) {
            const std::string& text = pass == 0 ? entries[i].first : entries[i].second;
            uint32_t table = pass == 0 ? idTable : translationTable;
            // The length leaves out the closing NUL but counts NULs inside the text, which is how
            // an entry with plural forms passes through whole.
            PutWord(out, table + 8 * i, static_cast<uint32_t>(text.size()), options.bigEndian);
            PutWord(out, table + 8 * i + 4, static_cast<uint32_t>(out.size()), options.bigEndian);
            out += text;
            out += '\0';
        }
    }
    return out;
}

const char* kUtf8Header = "Project-Id-Version: test\nContent-Type: text/plain; charset=UTF-8\n";

std::string EmbeddedGerman() {
    // The list of catalogs ends with an entry whose language is null. The bytes are copied by
    // size, since a .mo image contains NULs.
    for (const GuiEmbeddedCatalog* e = gGuiEmbeddedCatalogs; e->language; ++e)
        if (std::string(e->language) == "de") return std::string(static_cast<const char*>(e->data), e->size);
    return {};
}

// The same catalog in the other byte order: every 32-bit word of the header,
// both tables and the hash table swapped; the strings stay as they are.
std::string ByteSwapped(std::string mo) {
    // Reads little-endian words whatever the host's order, so the image passed in must be
    // little-endian. The uint8_t casts keep bytes above 0x7f from being sign-extended into the
    // higher bits.
    auto read = [&](size_t at) {
        return uint32_t(uint8_t(mo[at])) | uint32_t(uint8_t(mo[at + 1])) << 8 | uint32_t(uint8_t(mo[at + 2])) << 16 |
               uint32_t(uint8_t(mo[at + 3])) << 24;
    };
    // These numbers have to be read before any byte is moved; after the swap read() would return
    // them reversed.
    const uint32_t n = read(8), idTable = read(12), translationTable = read(16), hashSize = read(20),
                   hashTable = read(24);
    std::vector<size_t> words = {0, 4, 8, 12, 16, 20, 24};
    // Each of the n entries in a table has two words, length and offset, so each table adds 2 * n
    // positions. A position listed twice would be swapped back to its old order.
    for (uint32_t i = 0; i < 2 * n; ++i) {
        words.push_back(idTable + 4 * i);
        words.push_back(translationTable + 4 * i);
    }
    for (uint32_t i = 0; i < hashSize; ++i) words.push_back(hashTable + 4 * i);
    for (size_t at : words) {
        std::swap(mo[at], mo[at + 3]);
        std::swap(mo[at + 1], mo[at + 2]);
    }
    return mo;
}

// msgid/msgstr pairs of gui/german_catalog.po (one-line strings, \" and \\ escapes).
Entries ReadPo(const std::string& path) {
    std::ifstream in(path);
    Entries entries;
    std::string line;
    // Takes what lies between the first quote and the last character, which must be the closing
    // quote. A backslash is dropped and the character after it kept, so "a\"b" gives a"b; the i +
    // 2 check keeps the closing quote from being taken as escaped.
    auto unquote = [](const std::string& text) {
        std::string out;
        for (size_t i = text.find('"') + 1; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && i + 2 < text.size()) ++i;
            out += text[i];
        }
        return out;
    };
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test. Lines that start with neither keyword, such as
        // comments and continuation lines, are skipped, and a msgstr belongs to the msgid read
        // last.
        if (line.rfind("msgid ", 0) == 0) entries.emplace_back(unquote(line.substr(6)), "");
        if (line.rfind("msgstr ", 0) == 0 && !entries.empty()) entries.back().second = unquote(line.substr(7));
    }
    return entries;
}

// Puts the compiled-in catalogs back under the domain GuiTr looks in. It has to follow a
// qnTrReset, which drops every registered catalog, wherever a test expects German texts.
void RegisterEmbedded() {
    for (const GuiEmbeddedCatalog* e = gGuiEmbeddedCatalogs; e->language; ++e)
        qnTrAddMoData("davuzuror", e->language, e->data, e->size);
}

// Language and catalogs are state of the whole process, so every test starts with the four
// variables unset and only the embedded catalogs registered, and the same catalogs and the old
// environment are put back afterwards.
class TranslationTest : public ::testing::Test {
protected:
    // The order matters: LanguageComesFromTheEnvironment pairs these names by index with the
    // columns of its table.
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate getenv's pointer. nullopt
            // marks a variable that was not set, so TearDown can tell it from one set to an empty
            // string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        qnTrReset();
        RegisterEmbedded();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        qnTrReset();
        RegisterEmbedded();
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TranslationTest, EmbeddedCatalogHoldsEveryMessageOfItsSource) {
    const Entries po = ReadPo(std::string(TAVRI_SOURCE_DIR) + "/gui/german_catalog.po");
    // Without this count a source file that could not be read would give no pairs, and the loop
    // below would pass without checking anything.
    ASSERT_EQ(po.size(), 23u);  // the header and 22 messages
    qnTrSetLanguage("de");
    for (const auto& [id, german] : po) {
        if (id.empty()) continue;
        EXPECT_STREQ(GuiTr(id.c_str()), german.c_str()) << id;
    }
    // Pins the size of the compiled image, so a change to the messages that alters its length
    // needs this number updated too.
    EXPECT_EQ(EmbeddedGerman().size(), 1392u);
}

TEST_F(TranslationTest, LanguageComesFromTheEnvironment) {
    struct Case {
        const char* language;  // LANGUAGE
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expectedLanguage;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "de_AT.UTF-8", "de_AT"},  // found under the base language de
        {nullptr, nullptr, nullptr, "en_US.UTF-8", "en_US"},
        {nullptr, nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, "C", ""},
        {"de", "C", nullptr, "de_DE", ""},  // a C locale is not overridden by LANGUAGE
        {"de:fr", nullptr, nullptr, "fr_FR", "de"},
        {"en", nullptr, nullptr, "de_DE", "en"},
        {":fr", nullptr, nullptr, "de_DE.UTF-8", "de_DE"},  // an empty first entry is passed over
        {"", nullptr, nullptr, "de_CH", "de_CH"},
        {nullptr, "de_DE.UTF-8", "en_GB", "en_US", "de_DE"},
        {nullptr, "", "de_CH", "en_US", "de_CH"},  // empty counts as unset
        {nullptr, nullptr, "en_GB", "de_DE", "en_GB"},
        {nullptr, nullptr, nullptr, "de_DE@euro", "de_DE"},
        {nullptr, nullptr, nullptr, "POSIX", ""},
    };
    // One pointer serves all rows, because an untranslated lookup is recognised below by getting
    // this very address back.
    const char* cancel = "Cancel";
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
        std::string label;
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                setenv(kVariables[i], values[i], 1);
            else
                unsetenv(kVariables[i]);
            label += std::string(kVariables[i]) + "=" + (values[i] ? values[i] : "(unset)") + " ";
        }
        // The language found for the previous row is kept until a reset, which also drops the
        // catalogs; both steps are therefore repeated for each row.
        qnTrReset();
        RegisterEmbedded();
        EXPECT_EQ(qnTrSystemLanguage(), c.expectedLanguage) << label;
        const char* result = GuiTr(cancel);
        EXPECT_EQ(qnTrGetLanguage(), c.expectedLanguage) << label;
        // Every expected language beginning with "de" must give German, though the catalog is
        // registered for "de" alone: de_AT, de_CH and de_DE reach it through their base language.
        if (std::string(c.expectedLanguage).rfind("de", 0) == 0) {
            EXPECT_STREQ(result, "Abbrechen") << label;
        } else {
            EXPECT_EQ(result, cancel) << label;
        }
    }
}

TEST_F(TranslationTest, ChosenLanguageIsNormalisedAndWinsOverTheEnvironment) {
    // Charset and @modifier are cut off, '-' becomes '_', the first part is lowered and the later
    // ones raised: "Pt_br_x-y" becomes "pt_BR_X_Y". C, POSIX and the empty string all give no
    // language.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de_DE"}, {"de-at", "de_AT"}, {"DE", "de"}, {"sr_RS@latin", "sr_RS"},
        {"C.UTF-8", ""},          {"POSIX", ""},      {"", ""},     {"Pt_br_x-y", "pt_BR_X_Y"},
    };
    // A French environment makes a fallback visible: the rows that expect an empty language would
    // report fr_FR if the choice did not win.
    setenv("LANG", "fr_FR.UTF-8", 1);
    for (const auto& [given, normalised] : cases) {
        GuiSetLanguage(given);
        EXPECT_EQ(qnTrGetLanguage(), normalised) << given;
    }
    qnTrSetLanguage("de-CH");
    EXPECT_STREQ(GuiTr("Save"), "Speichern");
}

TEST_F(TranslationTest, UntranslatedTextsComeBackAsTheSamePointer) {
    qnTrSetLanguage("de");
    const char* unknown = "Not in any catalog";
    const char* empty = "";
    // Comparing two const char* with EXPECT_EQ compares addresses, so this checks identity and not
    // just equal text. The line with std::string compares text.
    EXPECT_EQ(GuiTr(unknown), unknown);
    EXPECT_EQ(GuiTr(empty), empty);
    EXPECT_EQ(GuiTr(nullptr), nullptr);
    EXPECT_EQ(qnTrD(nullptr, "Cancel"), std::string("Cancel"));
    EXPECT_EQ(qnTrD("other-domain", unknown), unknown);
    // The default domain is empty until set, and qnTr follows it.
    const char* cancel = "Cancel";
    EXPECT_EQ(qnTr(cancel), cancel);
    qnTrSetDefaultDomain("davuzuror");
    EXPECT_STREQ(qnTr(cancel), "Abbrechen");
}

TEST_F(TranslationTest, CatalogsAreAcceptedOrRefusedAsAWhole) {
    const Entries plain = {{"", kUtf8Header}, {"Hello", "Hallo"}, {"World", "Welt"}};
    const std::string good = MakeMo(plain);
    const std::string german = EmbeddedGerman();
    // The last string of a catalog ends at this offset (its NUL follows).
    const size_t lastStringEnd = good.size() - 1;
    const uint32_t maxWord = 0xffffffff;
    std::string countTooLarge = good;
    // 0x20000000 entries of 8 bytes make 2^32, which is 0 in 32-bit arithmetic, so a bounds check
    // done in 32 bits would let this count through.
    PutWord(countTooLarge, 8, 0x20000000, false);
    std::string tableBeyondEnd = good;
    PutWord(tableBeyondEnd, 16, maxWord, false);
    std::string offsetBeyondEnd = good;
    // The id table starts at 28, so byte 48 is the offset word of the third id, "World". It now
    // points one byte beyond the end of the image.
    PutWord(offsetBeyondEnd, 28 + 8 * 2 + 4, static_cast<uint32_t>(good.size() + 1), false);
    std::string lengthWraps = good;
    // The translation table starts at 52, so byte 60 is the length word of "Hallo". Offset plus
    // 0xffffffff is offset - 1 in 32 bits, which would look like a valid end.
    PutWord(lengthWraps, 28 + 8 * 3 + 8, maxWord, false);

    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        const char* hello;  // GuiTr("Hello") under (test, de) afterwards, when accepted
    };
    // The plural row gives its length, 5 + 1 + 6 = 12, because a plain literal would end at the
    // inner NUL. The embedded German rows expect "Hello" since that catalog has no such message:
    // they are accepted, but the text stays untranslated.
    const Case cases[] = {
        {"little-endian", good, true, "Hallo"},
        {"big-endian", MakeMo(plain, {.bigEndian = true, .magic = 0x950412de}), true, "Hallo"},
        {"ends with its last string", good.substr(0, lastStringEnd), true, "Hallo"},
        {"last string one byte short", good.substr(0, lastStringEnd - 1), false, nullptr},
        {"bad magic", MakeMo(plain, {.magic = 0x950412df}), false, nullptr},
        {"major revision 1", MakeMo(plain, {.revision = 0x00010000}), false, nullptr},
        {"minor revision 1", MakeMo(plain, {.revision = 0x00000001}), true, "Hallo"},
        {"ISO-8859-1", MakeMo({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"Hello", "Hallo"}}), false,
         nullptr},
        {"utf8 in capitals", MakeMo({{"", "Content-Type: text/plain; charset=UTF8;x\n"}, {"Hello", "Hallo"}}), true,
         "Hallo"},
        {"no charset", MakeMo({{"", "Project-Id-Version: x\n"}, {"Hello", "Hallo"}}), true, "Hallo"},
        {"no header", MakeMo({{"Hello", "Hallo"}}), true, "Hallo"},
        {"empty translation stays English", MakeMo({{"Hello", ""}}), true, "Hello"},
        {"plural keeps singular and first form",
         MakeMo({{std::string("Hello\0Hellos", 12), std::string("Hallo\0Hallos", 12)}}), true, "Hallo"},
        {"later duplicate replaces earlier", MakeMo({{"Hello", "Servus"}, {"Hello", "Moin"}}), true, "Moin"},
        {"empty", "", false, nullptr},
        {"three bytes", good.substr(0, 3), false, nullptr},
        {"header cut inside", good.substr(0, 18), false, nullptr},
        {"count past the end", countTooLarge, false, nullptr},
        {"table offset wraps", tableBeyondEnd, false, nullptr},
        {"string offset past the end", offsetBeyondEnd, false, nullptr},
        {"string length wraps", lengthWraps, false, nullptr},
        {"embedded German", german, true, "Hello"},
        {"embedded German big-endian", ByteSwapped(german), true, "Hello"},
    };
    qnTrSetLanguage("de");
    for (const Case& c : cases) {
        // Without the reset a refused row could still find "Hallo" from an accepted row before it.
        // The reset also forgets the chosen language, so that is set again.
        qnTrReset();
        qnTrSetLanguage("de");
        EXPECT_EQ(qnTrAddMoData("test", "de", c.bytes.data(), c.bytes.size()), c.accepted) << c.name;
        const char* hello = "Hello";
        if (c.accepted) {
            EXPECT_STREQ(qnTrD("test", hello), c.hello) << c.name;
        } else {
            EXPECT_EQ(qnTrD("test", hello), hello) << c.name << ": a refused catalog registers nothing";
        }
    }
    EXPECT_FALSE(qnTrAddMoData("test", "de", nullptr, 100));
}

TEST_F(TranslationTest, BigEndianGermanReadsTheSame) {
    const std::string swapped = ByteSwapped(EmbeddedGerman());
    ASSERT_NE(swapped, EmbeddedGerman());
    qnTrSetLanguage("de");
    const Entries po = ReadPo(std::string(TAVRI_SOURCE_DIR) + "/gui/german_catalog.po");
    // A domain of its own keeps the little-endian catalog, registered under another one, from
    // answering these lookups.
    ASSERT_TRUE(qnTrAddMoData("swapped", "de", swapped.data(), swapped.size()));
    for (const auto& [id, german] : po) {
        if (!id.empty()) {
            EXPECT_STREQ(qnTrD("swapped", id.c_str()), german.c_str()) << id;
        }
    }
}

TEST_F(TranslationTest, LaterCatalogAndFullLanguageWin) {
    qnTrSetLanguage("de_AT");
    const std::string second = MakeMo({{"", kUtf8Header}, {"Cancel", "Zurück"}});
    // Within one language the catalog added last is asked first, and earlier ones still answer for
    // what it lacks: "Cancel" changes while "Save" stays.
    ASSERT_TRUE(qnTrAddMoData("davuzuror", "de", second.data(), second.size()));
    EXPECT_STREQ(GuiTr("Cancel"), "Zurück");
    EXPECT_STREQ(GuiTr("Save"), "Speichern");  // still from the first catalog
    const std::string austrian = MakeMo({{"Save", "Sichern"}});
    // "de-at" is normalised to de_AT, the chosen language, and is asked before "de" even though it
    // has a single message.
    ASSERT_TRUE(qnTrAddMoData("davuzuror", "de-at", austrian.data(), austrian.size()));
    EXPECT_STREQ(GuiTr("Save"), "Sichern");
    EXPECT_STREQ(GuiTr("Cancel"), "Zurück");  // falls back to the base language
    // "C" normalises to no language at all. The image is well formed, so adding it succeeds, but
    // no lookup reaches it and "Yes" stays "Ja".
    const std::string forNobody = MakeMo({{"Yes", "Jawohl"}});
    EXPECT_TRUE(qnTrAddMoData("davuzuror", "C", forNobody.data(), forNobody.size()));
    EXPECT_STREQ(GuiTr("Yes"), "Ja");
}

TEST_F(TranslationTest, TranslationsOutliveAReset) {
    qnTrSetLanguage("de");
    // The pointer is kept rather than a copy of the text, so that the last check reads the memory
    // handed out before the reset.
    const char* cancel = GuiTr("Cancel");
    qnTrReset();
    EXPECT_EQ(GuiTr("Cancel"), std::string("Cancel"));  // nothing registered any more
    EXPECT_STREQ(cancel, "Abbrechen");                  // but the old text is still there
}

// Widgets translate from any thread while catalogs are still being added; a
// text handed out earlier must stay readable without the lock.
TEST_F(TranslationTest, LookupsWhileCatalogsAreAdded) {
    qnTrSetLanguage("de");
    // Both lists are complete before the first thread starts. GuiTr may hand back the id's own
    // pointer, so growing `ids` later could leave readers and `seen` with dangling addresses.
    std::vector<std::string> ids, images;
    for (int i = 0; i < 200; ++i) {
        ids.push_back("Item " + std::to_string(i));
        images.push_back(MakeMo({{"Cancel", "Abbrechen"}, {ids.back(), "Eintrag"}}));
    }
    std::vector<std::thread> readers;
    // Each thread appends to a vector of its own, so the test needs no lock; the results are read
    // only after all threads have been joined.
    std::vector<std::vector<const char*>> seen(4);
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([t, &seen, &ids] {
            for (int i = 0; i < 2000; ++i) {
                seen[t].push_back(GuiTr("Cancel"));
                seen[t].push_back(GuiTr(ids[i % 200].c_str()));
            }
        });
    }
    for (const std::string& image : images) EXPECT_TRUE(qnTrAddMoData("davuzuror", "de", image.data(), image.size()));
    for (std::thread& reader : readers) reader.join();
    for (const auto& texts : seen) {
        // Even slots hold the lookups of "Cancel", which the embedded catalog and every added
        // image translate alike, so their text does not depend on timing. Odd slots hold the item
        // lookups.
        for (size_t i = 0; i < texts.size(); i += 2) EXPECT_STREQ(texts[i], "Abbrechen");
        for (size_t i = 1; i < texts.size(); i += 2) {
            const std::string text = texts[i];
            // Whether an item's catalog had been added by the time of its lookup is a matter of
            // timing, so both the translation and the untouched id are right.
            EXPECT_TRUE(text == "Eintrag" || text.rfind("Item ", 0) == 0) << text;
        }
    }
}

TEST_F(TranslationTest, CatalogsLoadFromAGettextTree) {
    TempDir dir;
    const std::string base = MakeMo({{"", kUtf8Header}, {"Open", "Aufmachen"}, {"Save", "Ablegen"}});
    const std::string full = MakeMo({{"", kUtf8Header}, {"Save", "Sichern"}});
    // The tree is <language>/LC_MESSAGES/<domain>.mo. "Open" exists only under de and "Save" under
    // both, so one load shows the fallback as well as the preference for de_AT.
    ASSERT_TRUE(Utf8CreateDirectories(dir.file("de/LC_MESSAGES")));
    ASSERT_TRUE(Utf8CreateDirectories(dir.file("de_AT/LC_MESSAGES")));
    WriteFileBytes(dir.file("de/LC_MESSAGES/app.mo"), base);
    WriteFileBytes(dir.file("de_AT/LC_MESSAGES/app.mo"), full);

    qnTrSetLanguage("de_AT.UTF-8");
    EXPECT_TRUE(qnTrLoadDir("app", dir.path()));
    EXPECT_STREQ(qnTrD("app", "Open"), "Aufmachen");
    EXPECT_STREQ(qnTrD("app", "Save"), "Sichern");

    // The folder has no fr tree, and "C" means no language to look for, so in both cases nothing
    // is loaded and the call returns false.
    qnTrSetLanguage("fr");
    EXPECT_FALSE(qnTrLoadDir("app", dir.path()));
    qnTrSetLanguage("C");
    EXPECT_FALSE(qnTrLoadDir("app", dir.path()));
    EXPECT_FALSE(qnTrAddMoFile("app", "de", dir.file("missing.mo")));
    EXPECT_FALSE(qnTrAddMoFile("app", "de", dir.path()));  // a folder reads as nothing
    // The language is the one passed in, not the one in the path, so the file from the de folder
    // is accepted for fr.
    EXPECT_TRUE(qnTrAddMoFile("app", "fr", dir.file("de/LC_MESSAGES/app.mo")));
}

}  // namespace
