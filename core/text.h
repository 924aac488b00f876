// Small text helpers shared by every layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text without the blanks at either end; by default blanks, tabs, CR and LF.
std::string TrimSpace(const std::string& text, std::string_view blanks = " \t\r\n");

// The longest start of the UTF-8 text that has at most maxBytes and ends at
// a character's boundary.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

// Outside text as it may be shown and kept: control characters (line
// breaks, tabs, NUL, DEL) become blanks, and it is cut to maxBytes at a
// character's boundary.
std::string ShownText(const std::string& text, size_t maxBytes);

// The text with every word (a run without blanks or line feeds) longer than
// maxBytes broken into pieces of at most that many bytes, each on a line of
// its own, at characters' boundaries: a box that wraps at blanks then shows
// all of it.
std::string BreakLongWords(const std::string& text, size_t maxBytes);

// A name as every file system of the users' machines takes it: control
// bytes (below 32 and 127) and the nine characters <>:"/\\|?* become '_',
// and dots and blanks at its end go; UTF-8 letters stay. Empty when nothing
// is left: each caller names its own fallback.
std::string FileNameSafe(std::string name);

// ASCII letters in lower case and every other byte as it is, as SQLite's
// lower() does: UTF-8 text stays UTF-8, "Ä" stays "Ä".
std::string LowerAscii(std::string text);
