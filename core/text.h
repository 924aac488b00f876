// Small text helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>

// The text without the blanks at either end; by default blanks, tabs, CR and LF.
std::string TrimSpace(const std::string& text, std::string_view blanks = " \t\r\n");
// ASCII letters in lower case and every other byte as it is, as SQLite's
// lower() does: UTF-8 text stays UTF-8, "Ä" stays "Ä".
std::string LowerAscii(std::string text);
