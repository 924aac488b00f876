// Every text the program can show has a glyph for each of its characters in
// the face that draws it: the string literals of every folder of the
// program, read from the sources, against the fonts of the controls, the
// preview's title, the dialogs' monospaced texts and the text fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "dialogs/dialog_frame.h"
#include "gui/text.h"
#include "mainwindow/window_helpers.h"
#include "tests/mainwindow/main_window_support.h"

namespace {

// The bytes of the string literals of C++ source text (comments, character
// literals and raw strings skipped; escapes resolved).
std::vector<std::string> StringLiterals(const std::string& source) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = source.size();
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    auto digit = [&](size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(source[k])) != 0; };
    auto word = [&](size_t k) { return std::isalnum(static_cast<unsigned char>(source[k])) != 0 || source[k] == '_'; };
    while (i < n) {
        // compare clamps its range at the end of the text, so looking for two characters is fine
        // even when i stands on the last one.
        if (source.compare(i, 2, "//") == 0) {
            // The position stays on the newline, which the last branch then steps over. A comment
            // that ends the file without a newline ends the scan.
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (source[i] == 'R' && i + 1 < n && source[i + 1] == '"' && (i == 0 || !word(i - 1))) {
            // The delimiter lies between the quote and the parenthesis: R"x(...)x" closes with
            // )x", and R"(...)" with an empty delimiter closes with )". Quotes inside the raw
            // string therefore cannot end it early.
            const size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            i = source.find(close, open);
            if (i == std::string::npos) break;
            i += close.size();
        } else if (source[i] == '\'' && i > 0 && digit(i - 1) && digit(i + 1)) {
            // In 40'000 the apostrophe has a digit on both sides. Taken for the start of a
            // character literal, it would swallow the source up to the next apostrophe, with any
            // strings in between.
            ++i;  // a digit separator: 40'000'000
        } else if (source[i] == '\'') {
            // Character literals have to be consumed as a whole, or the quote in '"' would open a
            // string. The extra step after a backslash keeps '\'' from ending at its escaped
            // apostrophe.
            for (++i; i < n && source[i] != '\''; ++i)
                if (source[i] == '\\') ++i;
            ++i;
        } else if (source[i] == '"') {
            std::string bytes;
            for (++i; i < n && source[i] != '"'; ++i) {
                if (source[i] != '\\') {
                    bytes += source[i];
                    continue;
                }
                const char e = source[++i];
                if (e == 'x') {
                    // A hex escape in C++ has no fixed length, so all hex digits that follow are
                    // taken. In \xE2\x86 the first one stops at the second backslash.
                    size_t k = i + 1;
                    while (k < n && hex(source[k])) ++k;
                    bytes += static_cast<char>(std::stoi(source.substr(i + 1, k - i - 1), nullptr, 16));
                    // The loop's own ++i follows, so i is left on the last digit of the escape and
                    // not behind it; the other escapes do the same.
                    i = k - 1;
                } else if (e == 'u') {
                    const unsigned long cp = std::stoul(source.substr(i + 1, 4), nullptr, 16);
                    bytes += cp < 0x800 ? std::string{static_cast<char>(0xC0 | (cp >> 6)),
                                                      static_cast<char>(0x80 | (cp & 0x3F))}
                                        : std::string{static_cast<char>(0xE0 | (cp >> 12)),
                                                      static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                                                      static_cast<char>(0x80 | (cp & 0x3F))};
                    i += 4;
                } else if (e >= '0' && e <= '7') {
                    // Octal escapes end after three digits at the latest, unlike the hex ones.
                    size_t k = i;
                    while (k < n && k < i + 3 && source[k] >= '0' && source[k] <= '7') ++k;
                    bytes += static_cast<char>(std::stoi(source.substr(i, k - i), nullptr, 8));
                    i = k - 1;
                } else {
                    bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
            }
            ++i;
            // Adjacent literals are stored as separate entries, not joined as the compiler would
            // join them.
            out.push_back(bytes);
        } else {
            ++i;
        }
    }
    return out;
}

// The code points of valid UTF-8; false for bytes that are none (test
// vectors and binary data, which no control shows).
bool CodePoints(const std::string& text, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (lead >= 0x80) {
            // The high bits of the lead byte tell how many bytes follow: 110 one, 1110 two, 11110
            // three. A stray continuation byte matches none of them and is refused in the next
            // line, as is a sequence that the end of the text cuts off.
            extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
            if (extra == 0 || i + extra >= text.size()) return false;
        }
        // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. E2 86 92 starts with 2, grows to 0x86 and ends as 0x2192.
        uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // When a later byte is invalid, the points read before it stay in out, so a caller must
        // ignore out after false.
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

TEST(StringLiterals, AreReadWithTheirEscapesAndWithoutComments) {
    // Once the compiler has resolved the outer escapes, the scanned text holds a quote as a
    // character literal, a digit separator, both kinds of comment and a raw string. None of the
    // words "nein" may come back, and the last two literals stay separate.
    EXPECT_EQ(StringLiterals("a(\"x\\\"y\", 'q', '\"', 40'000) // \"nein\"\n /* \"nein\" */ R\"(roh \"nein\")\""
                             " \"\\xE2\\x86\\x92\" \"\\u2013\\n\""),
              (std::vector<std::string>{"x\"y", "\xE2\x86\x92", "\xE2\x80\x93\n"}));
}

TEST(Glyphs, EveryLiteralOfTheProgramHasAGlyphInTheFaceThatDrawsIt) {
    GuiTestEnvironment();
    RecordingMainWindow window;
    // Every character beyond ASCII, with one place it comes from.
    std::map<uint32_t, std::string> characters;
    const std::string top = TAVRI_SOURCE_DIR;
    // A folder that does not exist makes the iterator throw and so fails the test, instead of
    // being passed over.
    for (const char* folder : {"core", "kbd", "store", "replication", "net", "gui", "controls", "richtext", "editor",
                               "dialogs", "mainwindow", "app"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top + "/" + folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& literal : StringLiterals(text.str())) {
                std::vector<uint32_t> points;
                if (!CodePoints(literal, points)) continue;
                // try_emplace keeps the first literal found for a character, which is the one
                // named when the check fails.
                for (uint32_t cp : points)
                    if (cp >= 0x80) characters.try_emplace(cp, entry.path().filename().string() + ": " + literal);
            }
        }
    // Guards against a scan that finds nothing: with an empty map the loops below would pass
    // without checking a glyph.
    ASSERT_TRUE(characters.count(0x2192)) << "the arrow of \"Datenbank → Neue Datenbank\" is among them";

    const std::map<std::string, TTF_Font*> fonts{
        {"controls", GuiDefaultFont}, {"preview title", PreviewTitleFont()}, {"dialogs, monospaced", MonoFont()}};
    const std::map<std::string, FT_Face> fieldFaces{
        {"text field", GuiDefaultFace}, {"search field", UiTextFace()}, {"monospaced field", MonoFace()}};
    for (const auto& [cp, where] : characters) {
        std::ostringstream trace;
        trace << "U+" << std::hex << std::uppercase << cp << " from " << where;
        SCOPED_TRACE(trace.str());
        for (const auto& [name, font] : fonts) {
            // The face is looked up per character, since a font may draw some characters from
            // another face than its own.
            FT_Face face = GuiTextFace(font, cp);
            ASSERT_NE(face, nullptr) << name;
            // FreeType returns index 0 for a character the face has no glyph for.
            EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << name;
        }
        // The text fields start from a FreeType face instead of a TTF_Font, so they take the other
        // lookup and are checked separately.
        for (const auto& [name, own] : fieldFaces) {
            FT_Face face = GuiTextFaceFor(own, cp);
            ASSERT_NE(face, nullptr) << name;
            EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << name;
        }
    }
}

}  // namespace
