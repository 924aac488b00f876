// The KBD document: its in-memory model, the reader and writer of the KBD JSON
// text, the single-block and single-run JSON conversions, and the plain text,
// document links and blob ids derived from a body.
//
// The model is built for a lossless round trip: every level keeps the JSON
// members its reader does not recognise in `extra`, and a block or run of an
// unknown kind (or one that breaks the rules of its kind) is kept whole as its
// raw JSON value, so a document written by a newer program survives being
// opened and saved here.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One inline run of a paragraph or heading. A line break is a run of its own,
// never a line feed inside `text`.
struct KbdRun {
    enum Kind : int { Text = 0, Link = 1, DocumentLink = 2, LineBreak = 3, Image = 4, Attachment = 5, Unknown = 6 };

    int kind = Text;
    std::string text;  // for Unknown: the raw object's string "text", if any
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool code = false;
    std::string url;       // Link
    std::string database;  // DocumentLink: UUID text as written
    std::string document;  // DocumentLink: UUID text as written
    std::string blob;      // Image, Attachment: blob id
    std::string filename;
    std::string mime_type;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<std::string> alt;
    int64_t size = 0;  // Attachment
    // Unrecognised members (an object) or, for Unknown, the whole value as read.
    // Null when built in memory.
    nlohmann::json extra;
};

struct KbdListItem;
struct KbdTableRow;

// One body block; a flat record for all kinds, each kind using only its own
// members (the writer emits nothing else).
struct KbdBlock {
    enum Kind : int {
        Paragraph = 0,
        Heading = 1,
        List = 2,
        Code = 3,
        Separator = 4,
        Image = 5,
        Attachment = 6,
        Table = 7,
        Unknown = 8
    };

    int kind = Paragraph;
    std::vector<KbdRun> runs;  // Paragraph, Heading
    int level = 1;             // Heading: 1 to 3
    bool ordered = false;      // List
    std::vector<KbdListItem> items;
    std::string text;                     // Code, line feeds included
    std::optional<std::string> language;  // Code
    std::string blob;                     // Image, Attachment
    std::string filename;
    std::string mime_type;
    std::optional<int> width;  // Image
    std::optional<int> height;
    std::optional<std::string> alt;
    int64_t size = 0;                // Attachment
    std::vector<KbdTableRow> rows;   // Table
    int header_rows = 0;             // Table
    std::vector<std::string> align;  // Table: "left", "center" or "right" per column
    nlohmann::json extra;            // as for KbdRun
};

struct KbdListItem {
    std::vector<KbdBlock> blocks;
    nlohmann::json extra;
};

struct KbdTableCell {
    std::vector<KbdBlock> blocks;
    nlohmann::json extra;
};

struct KbdTableRow {
    std::vector<KbdTableCell> cells;
    nlohmann::json extra;
};

struct KbdField {
    std::string name;
    std::string type;
    std::vector<nlohmann::json> values;
    nlohmann::json extra;  // members other than "type" and "values"
};

struct KbdDocument {
    int version = 1;
    std::string title;
    std::vector<std::vector<std::string>> tags;  // each a path of names, outermost first
    std::vector<KbdField> fields;                // bytewise order of the names
    std::vector<KbdBlock> body;
    nlohmann::json extra;  // unrecognised top-level members; a sealed body travels here
    // Set by the store, never read from or written to the text.
    std::vector<std::string> recipients;
    bool locked = false;
};

// Reads and checks a KBD text. On failure returns false with the German reason
// in err and leaves out unchanged; on success err is untouched. Never throws
// for any input: every failure of the JSON library is a refusal.
bool KbdRead(const std::string& text, KbdDocument& out, std::string& err);

// The canonical compact text: no white space, keys sorted on every level.
// Never throws; bytes that are not UTF-8 (put into a document by local code)
// come out as U+FFFD.
std::string KbdWrite(const KbdDocument& document);

// Single blocks and runs, for the rich-text conversion. The readers never fail:
// what they cannot read becomes a block or run of the unknown kind.
KbdBlock KbdBlockFromJson(const nlohmann::json& block);
nlohmann::json KbdBlockToJson(const KbdBlock& block);
KbdRun KbdRunFromJson(const nlohmann::json& run);
nlohmann::json KbdRunToJson(const KbdRun& run);

// The text of the body without formatting (search index, short displays).
std::string KbdPlainText(const KbdDocument& document);
void KbdAppendPlainText(const std::vector<KbdBlock>& blocks, std::string& out);

// (database, document) of every document link, in document order, duplicates kept.
std::vector<std::pair<std::string, std::string>> KbdDocumentLinks(const KbdDocument& document);
void KbdCollectLinks(const std::vector<KbdBlock>& blocks, std::vector<std::pair<std::string, std::string>>& out);

// Every blob id the document refers to, each once, in order of first occurrence:
// images and attachments, ids inside kept unknown JSON, and a sealed
// document's blob list.
std::vector<std::string> KbdBlobIds(const KbdDocument& document);
void KbdCollectBlobIds(const std::vector<KbdBlock>& blocks, std::vector<std::string>& out, std::set<std::string>& seen);
void KbdCollectJsonBlobIds(const nlohmann::json& value, std::vector<std::string>& out, std::set<std::string>& seen);
