// Building blocks of the KBD reader and writer shared between the document
// level and the block level, and a few text helpers of the kbd folder.
#pragma once

#include "kbd/kbd.h"

#include <initializer_list>
#include <string_view>

// The limits of a document text: they bound the work and memory one document
// from outside can cause. Past a document-level one the text is refused; a
// table or picture past its own is kept as a block of unknown kind.
constexpr size_t kKbdMaxTextBytes = 16777216;
constexpr int64_t kKbdMaxVersion = 1000000;
constexpr size_t kKbdMaxTitleChars = 1024;
constexpr size_t kKbdMaxTags = 64;
constexpr size_t kKbdMaxTagNames = 16;
constexpr size_t kKbdMaxTagNameChars = 1024;
constexpr size_t kKbdMaxFields = 1024;
constexpr size_t kKbdMaxFieldNameChars = 256;
constexpr size_t kKbdMaxFieldValues = 10000;
constexpr size_t kKbdMaxTableRows = 10000;
constexpr size_t kKbdMaxTableColumns = 64;
constexpr int64_t kKbdMaxMediaSide = 1000000;  // width and height of a picture

// Lists and tables may nest this deep (depths 0 to 15); a list or table met at
// this depth fails the read. It bounds the reader's recursion and, with it,
// the recursion of every walker over a body that came from text.
constexpr int kKbdMaxNesting = 16;

bool KbdParseBlocks(const nlohmann::json& array, std::vector<KbdBlock>& out, int depth, std::string& err);
// Sets failed (and err) only for the nesting failure; the block is then unused.
KbdBlock KbdParseBlock(const nlohmann::json& block, int depth, std::string& err, bool& failed);
bool KbdParseRuns(const nlohmann::json& blockObject, std::vector<KbdRun>& out);
KbdRun KbdParseRun(const nlohmann::json& run);
KbdBlock KbdOpaqueBlock(const nlohmann::json& value);
KbdRun KbdOpaqueRun(const nlohmann::json& value);

// A required string member: true and copied when present and a string.
bool KbdGetString(const nlohmann::json& object, const char* name, std::string& out);
// The members whose names are not among known, as a new object (possibly empty).
nlohmann::json KbdKeepUnknownMembers(const nlohmann::json& object, std::initializer_list<std::string_view> known);
// Optional members: missing is fine (out unchanged); present must fit.
bool KbdGetBool(const nlohmann::json& object, const char* name, bool& out);
bool KbdGetInt(const nlohmann::json& object, const char* name, std::optional<int>& out);  // 1..kKbdMaxMediaSide

// KbdRead's two ways. The direct one reads only texts in the writer's shape,
// straight into the model; on false it has left out unchanged and the text is
// the tree reader's to read or refuse. Both give the same document for every
// text the direct one reads.
bool KbdReadDirect(const std::string& text, KbdDocument& out);
bool KbdReadTree(const std::string& text, KbdDocument& out, std::string& err);

// The whole document as the tree KbdWrite's text is the compact dump of.
nlohmann::json KbdDocumentJson(const KbdDocument& document);
nlohmann::json KbdBlocksJson(const std::vector<KbdBlock>& blocks);
nlohmann::json KbdRunsJson(const std::vector<KbdRun>& runs);
nlohmann::json KbdBlockJson(const KbdBlock& block);
nlohmann::json KbdRunJson(const KbdRun& run);

// Unicode code points of UTF-8 text: every byte that is not a continuation byte.
size_t KbdCharCount(const std::string& text);

// strtod in the "C" locale whatever the process locale is (point as decimal
// separator), with the same inputs as strtod: white space, sign, exponent,
// hexadecimal forms, inf and nan.
double KbdStrtodC(const char* text, char** end);

// A JSON integer of at least 1 (definition versions, column widths). Signed
// and unsigned apart, so a huge number is reported as written instead of
// wrapping around.
bool KbPositiveInteger(const nlohmann::json& value, uint64_t& out);
// The form and view parsers stop at their first refusal: it travels as an
// exception with the German text to the one place that catches it.
[[noreturn]] void KbdRefuse(const std::string& message);
bool KbdIsNonEmptyString(const nlohmann::json& value);
