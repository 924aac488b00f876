// The list of all documents, built from whole-table reads.
//
// The common query computes every row with correlated subqueries and sorts
// inside SQLite: right for short lists, but for the list of every document
// most of its time goes to one index lookup per row and subquery and to
// SQLite's sorter calling the NOCASE collation. The list of all documents is
// therefore assembled from one read of each table it needs, joined and sorted
// here with exactly the rules of the common query, and kept while the file is
// unchanged: search results are that list's rows of the matching documents.
#include "store/kb_all_documents.h"

#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/kb_workers.h"
#include "store/knowledge_base.h"

#include "core/json.h"
#include "store/stmt.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// The first sixteen bytes of a title folded as NOCASE folds them, as two
// numbers that order like KbCompareNocase over those bytes (a shorter title
// pads with zero bytes, so it comes first); a NUL byte among them gives no
// key (`exact` false) and leaves the order to KbCompareNocase.
struct TitleKey {
    uint64_t high = 0;
    uint64_t low = 0;
    bool exact = true;
};

TitleKey KeyOf(std::string_view title) {
    TitleKey key;
    for (size_t i = 0; i < 16; ++i) {
        unsigned char c = i < title.size() ? static_cast<unsigned char>(title[i]) : 0;
        if (i < title.size() && c == 0) key.exact = false;
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        uint64_t& half = i < 8 ? key.high : key.low;
        half = half << 8 | c;
    }
    return key;
}

}  // namespace

// Named: the kept list of a connection holds one.
namespace kb_rows {

// The texts of the rows while the list is assembled: copied once into large
// blocks instead of one allocation per text, and never moved, so views into
// them stay valid; neighbouring rows' texts lie side by side.
class TextArena {
public:
    std::string_view add(std::string_view text) {
        if (text.size() > free_) {
            // Blocks grow with the list, so a short list takes little memory.
            block_ = std::min(block_ * 2, kLargestBlock);
            const size_t size = std::max(block_, text.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = blocks_.back().get();
            free_ = size;
        }
        if (text.empty()) return {};
        std::memcpy(next_, text.data(), text.size());
        const std::string_view kept(next_, text.size());
        next_ += text.size();
        free_ -= text.size();
        return kept;
    }

private:
    static constexpr size_t kLargestBlock = size_t(1) << 22;
    size_t block_ = size_t(1) << 12;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t free_ = 0;
};

// Positions of rows by a text of theirs (document or revision uuid). Tables
// written in the order of the rows are mostly read in that order, so a
// lookup first tries the row after the one found last; otherwise an open
// addressed table, built at the first such lookup, whose slots hold the row
// number and a part of the text's hash, so texts are compared only when the
// hashes agree. The index keeps the texts side by side: copied, or, when
// the caller keeps them so for the index's life, borrowed.
class RowIndex {
public:
    enum Keys { Copy, Borrow };
    RowIndex(const std::vector<std::string_view>& keys, Keys keep) {
        if (keep == Borrow) {
            keys_ = keys;
        } else {
            keys_.reserve(keys.size());
            for (std::string_view key : keys) keys_.push_back(texts_.add(key));
        }
    }
    // The row whose text is `key`, or npos.
    size_t find(std::string_view key) {
        if (next_ < keys_.size() && keys_[next_] == key) return next_++;
        if (slots_.empty()) fillSlots();
        return lookUp(key, next_);
    }
    // Builds the table for lookups out of order now: from then on several
    // threads may look up at once, each with a cursor of its own.
    void prepare() {
        if (slots_.empty()) fillSlots();
    }
    // As find(key), after prepare(), with `next` the caller's own cursor:
    // the row after the one it found last.
    size_t find(std::string_view key, size_t& next) const {
        if (next < keys_.size() && keys_[next] == key) return next++;
        return lookUp(key, next);
    }

private:
    // Rows in the low 32 bits (a list holds fewer), the hash's top bits above.
    static constexpr uint64_t kRowMask = 0xFFFFFFFFu;
    static constexpr uint64_t kTagMask = ~kRowMask;
    static constexpr uint64_t kEmpty = UINT64_MAX;
    static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

    size_t lookUp(std::string_view key, size_t& next) const {
        const uint64_t hash = Hash(key);
        for (size_t slot = hash & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            const uint64_t entry = slots_[slot];
            if (entry == kEmpty) return std::string::npos;
            if ((entry & kTagMask) == (hash & kTagMask) && keys_[entry & kRowMask] == key) {
                next = (entry & kRowMask) + 1;
                return entry & kRowMask;
            }
        }
    }

    void fillSlots() {
        size_t size = 16;
        while (size < keys_.size() * 2) size *= 2;
        slots_.assign(size, kEmpty);
        for (size_t i = 0; i < keys_.size(); ++i) {
            const uint64_t hash = Hash(keys_[i]);
            size_t slot = hash & (slots_.size() - 1);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = (hash & kTagMask) | i;
        }
    }

    TextArena texts_;
    std::vector<std::string_view> keys_;
    std::vector<uint64_t> slots_;  // empty until a lookup misses the next row
    size_t next_ = 0;              // the row after the one found last
};

}  // namespace kb_rows

namespace {
using kb_rows::RowIndex;
using kb_rows::TextArena;
}  // namespace

std::string_view KbColumnView(const Stmt& s, int column) {
    const unsigned char* text = sqlite3_column_text(s.stmt, column);
    return text ? std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<size_t>(sqlite3_column_bytes(s.stmt, column)))
                : std::string_view();
}

namespace {

// A tag path as the store writes it, ["name","name"] without escapes or
// blanks, read without the JSON parser; false for anything else, which the
// parser then reads.
bool SimpleTagPath(std::string_view text, std::vector<std::string>& names) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    size_t i = 1;
    if (text.size() == 2) return true;
    for (;;) {
        if (i >= text.size() || text[i] != '"') return false;
        const size_t start = ++i;
        while (i < text.size() && text[i] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\\' || c < 0x20) return false;
            if (c < 0x80) {
                ++i;
                continue;
            }
            // Well-formed UTF-8 only, as the parser demands: no overlong
            // forms, no surrogates, nothing above U+10FFFF.
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            if (length == 0 || c > 0xF4 || i + length > text.size()) return false;
            const unsigned char second = static_cast<unsigned char>(text[i + 1]);
            const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high) return false;
            for (size_t k = 2; k < length; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
            }
            i += length;
        }
        if (i >= text.size()) return false;
        names.emplace_back(text.substr(start, i - start));
        ++i;
        if (i == text.size() - 1) return true;
        if (text[i] != ',') return false;
        ++i;
    }
}

struct ProfileNames {
    std::set<std::string, std::less<>> names;
    std::string newest;
    std::string newestAt;
    std::string newestRecord;
};

// A row of the list of all documents while it is assembled: its texts are
// views into the arena or into the tables read beside it, and its tag paths
// a chain through the list of read paths, then the set of paths it shares.
struct RowDraft {
    static constexpr uint32_t kNoTag = UINT32_MAX;
    std::string_view uuid, revision, title, author, changed;
    int64_t rowid = 0;  // of the list row
    int64_t size = 0;
    uint32_t firstTag = kNoTag, lastTag = kNoTag, tagSet = kNoTag;
    bool conflict = false, favorite = false, unread = true, encrypted = false;
};

// One tag path of a row, by its number among the distinct paths read, and
// the row's next one.
struct TagLink {
    uint32_t path;
    uint32_t next = RowDraft::kNoTag;
};

// A tag path's names as the common query gives them: false for a text that
// is no JSON array, whose row then has no such path.
bool TagPathNames(std::string_view text, std::vector<std::string>& names) {
    names.clear();
    if (SimpleTagPath(text, names)) return true;
    names.clear();
    nlohmann::json value;
    std::string err;
    if (!JsonParse(std::string(text), value, err) || !value.is_array()) return false;
    for (const nlohmann::json& name : value) {
        if (name.is_string()) names.push_back(name.get<std::string>());
    }
    return true;
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// Positions of the rows in list order: by title as NOCASE compares, then by
// uuid. Sorting by a folded prefix of the title mostly compares numbers.
std::vector<uint32_t> ListOrder(const std::vector<RowDraft>& rows) {
    std::vector<std::pair<TitleKey, uint32_t>> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) order[i] = {KeyOf(rows[i].title), static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end(), [&rows](const auto& x, const auto& y) {
        const RowDraft& a = rows[x.second];
        const RowDraft& b = rows[y.second];
        int byTitle;
        if (x.first.exact && y.first.exact) {
            if (x.first.high != y.first.high) return x.first.high < y.first.high;
            if (x.first.low != y.first.low) return x.first.low < y.first.low;
            // Equal keys: the first sixteen bytes agree (titles shorter than
            // that are equal), so the rest decides.
            byTitle = KbCompareNocase(a.title.substr(std::min<size_t>(16, a.title.size())),
                                      b.title.substr(std::min<size_t>(16, b.title.size())));
        } else {
            byTitle = KbCompareNocase(a.title, b.title);
        }
        if (byTitle != 0) return byTitle < 0;
        return a.uuid < b.uuid;  // BINARY: bytes, then length, as string_view compares
    });
    std::vector<uint32_t> positions(order.size());
    for (size_t at = 0; at < order.size(); ++at) positions[at] = order[at].second;
    return positions;
}

// A list this long is sorted beside the reads and built by several threads,
// at most this many; a thread costs about as much as building a few rows.
constexpr size_t kRowsPerThread = 1000;
constexpr size_t kMostThreads = 4;

}  // namespace

void KbInParts(size_t count, const std::function<void(size_t, size_t)>& work) {
    const size_t parts = count < kRowsPerThread ? 1 : std::min(kMostThreads, count / kRowsPerThread);
    KbParts inParts(parts, parts - 1, [&](size_t part) { work(count * part / parts, count * (part + 1) / parts); });
    inParts.finish();
}

namespace {

using OtherRows = KbAllDocuments::OtherRows;

// What the list needs of each revision: its size and whether it is
// encrypted as one number, and its author's id. The uuids are held in
// place (36 characters each) so that the readers' threads allocate nothing
// that outlives them: their allocator's arenas would keep it.
struct RevisionFacts {
    static constexpr size_t kTextSize = 36;
    char uuid[kTextSize];
    char author[kTextSize];
    uint8_t uuidSize = 0;
    uint8_t authorSize = 0;
    bool hasAuthor = false;
    int64_t sizeAndEncrypted = 0;
};

// One pass over all revisions costs less than a lookup per row; the size and
// whether the head is encrypted come as one number. The pass reads every
// page of the table, bodies and all: a part of the rowids for each reader.
constexpr const char* kRevisionFacts =
    "SELECT revision_uuid, author_id, 2 * COALESCE(octet_length(body), 0) + (encryption IS NOT NULL)"
    " FROM revisions";
constexpr const char* kRevisionFactsPart =
    "SELECT revision_uuid, author_id, 2 * COALESCE(octet_length(body), 0) + (encryption IS NOT NULL), rowid"
    " FROM revisions WHERE rowid BETWEEN ? AND ?";

// Readers of the revisions, each its part of the table: its pages come in
// from the system's cache one read at a time, and several connections read
// them side by side.
constexpr size_t kRevisionReaders = 3;

// A table's first and last rowid, each found at an end of its tree: {0, -1}
// for an empty table. (One query for both would read the whole table.)
std::pair<int64_t, int64_t> RowidEnds(sqlite3* db, const char* minAndMax) {
    Stmt s(db, minAndMax);
    if (!s.step() || s.isNull(0) || s.isNull(1)) return {0, -1};
    return {s.int64(0), s.int64(1)};
}

// A table's rows number at most the places from its first rowid to its last,
// as many when none was removed in between: without a scan, the room
// made for them. Above this many places a table's rowids lie too far apart
// for room made ahead.
constexpr uint64_t kMostRowidPlaces = uint64_t(1) << 24;

uint64_t RowidPlaces(std::pair<int64_t, int64_t> ends) {
    return ends.second < ends.first ? 0 : static_cast<uint64_t>(ends.second) - static_cast<uint64_t>(ends.first) + 1;
}

// The pass over the revisions, the longest read of the list (every page of
// the table), on read-only connections of their own beside the window's
// reads of the other tables. It reads what the caller's connection reads
// when no change reached the file from before the caller's reads began to
// after they ended, which the caller checks. The facts' room is made by the
// caller's thread, before the readers start: for each reader's part of the
// rowids as many places as the part has rowids, of which it fills one for
// each revision it reads (room never filled costs no memory).
class RevisionsBeside {
public:
    // The readers are of the process's kept threads: a thread started for
    // each read would leave its allocator arena behind it. A short table,
    // or one whose rowids lie too far apart, the caller's connection reads
    // alone.
    static std::unique_ptr<RevisionsBeside> start(const char* file, sqlite3* db) {
        const auto ends =
            RowidEnds(db, "SELECT (SELECT min(rowid) FROM revisions), (SELECT max(rowid) FROM revisions)");
        const uint64_t places = RowidPlaces(ends);
        if (places < kRowsPerThread || places > kMostRowidPlaces) return nullptr;
        return std::unique_ptr<RevisionsBeside>(new RevisionsBeside(file, ends.first, ends.second));
    }
    ~RevisionsBeside() { wait(); }
    RevisionsBeside(const RevisionsBeside&) = delete;
    RevisionsBeside& operator=(const RevisionsBeside&) = delete;

    // Every revision's facts in rowid order, part by part, or null when a
    // reader failed or a part was never read.
    const std::vector<std::vector<RevisionFacts>>* facts() {
        wait();
        return ok_.load() && partsRead_.load() == kRevisionReaders ? &parts_ : nullptr;
    }

private:
    RevisionsBeside(const char* file, int64_t first, int64_t last) : first_(first), last_(last) {
        parts_.resize(kRevisionReaders);
        for (size_t part = 0; part < kRevisionReaders; ++part)
            parts_[part].reserve(static_cast<size_t>(partEnd(part + 1) - partEnd(part)));
        readers_.emplace(kRevisionReaders, [this, path = std::string(file)] { read(path); });
    }

    // The first rowid of a part; of the part after the last, one past the
    // table's last.
    int64_t partEnd(size_t part) const {
        const int64_t span = last_ - first_ + 1;
        return first_ + span * static_cast<int64_t>(part) / static_cast<int64_t>(kRevisionReaders);
    }
    // Without threads to be had a part is never read.
    void wait() {
        if (readers_) readers_->wait();
    }
    void read(const std::string& path) {
        const size_t part = nextPart_.fetch_add(1);
        const int64_t from = partEnd(part);
        const int64_t to = partEnd(part + 1) - 1;
        std::vector<RevisionFacts>& facts = parts_[part];
        SqliteConnection connection = KbOpenSideReader(path);
        sqlite3_stmt* stmt = nullptr;
        if (!connection || sqlite3_prepare_v2(connection.get(), kRevisionFactsPart, -1, &stmt, nullptr) != SQLITE_OK) {
            ok_.store(false);
            return;
        }
        sqlite3_bind_int64(stmt, 1, from);
        sqlite3_bind_int64(stmt, 2, to);
        auto put = [](char* into, uint8_t& size, const unsigned char* text, int bytes) {
            if (bytes <= 0 || static_cast<size_t>(bytes) > RevisionFacts::kTextSize) return false;
            std::memcpy(into, text, static_cast<size_t>(bytes));
            size = static_cast<uint8_t>(bytes);
            return true;
        };
        bool fits = true;
        int step;
        while (fits && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const int64_t rowid = sqlite3_column_int64(stmt, 3);
            // Outside the part, or more rows than it has rowids: another
            // state of the file.
            if (rowid < from || rowid > to || facts.size() == facts.capacity()) {
                fits = false;
                break;
            }
            RevisionFacts& f = facts.emplace_back();
            fits = put(f.uuid, f.uuidSize, sqlite3_column_text(stmt, 0), sqlite3_column_bytes(stmt, 0));
            f.hasAuthor = sqlite3_column_type(stmt, 1) != SQLITE_NULL;
            if (fits && f.hasAuthor) {
                const int bytes = sqlite3_column_bytes(stmt, 1);
                fits = bytes == 0 || put(f.author, f.authorSize, sqlite3_column_text(stmt, 1), bytes);
            }
            f.sizeAndEncrypted = sqlite3_column_int64(stmt, 2);
        }
        if (!fits || step != SQLITE_DONE)
            ok_.store(false);
        else
            partsRead_.fetch_add(1);
        sqlite3_finalize(stmt);
    }

    const int64_t first_, last_;
    std::vector<std::vector<RevisionFacts>> parts_;
    std::atomic<size_t> nextPart_{0};
    std::atomic<size_t> partsRead_{0};
    std::atomic<bool> ok_{true};
    std::optional<KbWorkers> readers_;  // last: the readers use the members above
};

using ListFilingsAndLinks = KbListFilingsAndLinks;

std::vector<KbDocumentInfo> AllDocumentRowsIn(sqlite3* db, OtherRows& others,
                                              std::vector<std::pair<int64_t, uint32_t>>* byRowid,
                                              RevisionsBeside* revisions, const char* besideFile,
                                              ListFilingsAndLinks* extras);

// `byRowid`, when given, receives the position of each row by the rowid of
// its list row, in rowid order; `extras`, when given, the filings and links.
std::vector<KbDocumentInfo> AllDocumentRows(sqlite3* db, OtherRows& others,
                                            std::vector<std::pair<int64_t, uint32_t>>* byRowid = nullptr,
                                            ListFilingsAndLinks* extras = nullptr) {
    // A long list of a plain file on disk, read outside a transaction: its
    // revisions are read beside the rest. The same state of the file at
    // the start and the end means both connections read the same; else,
    // rarely, the list is read again by this connection alone. An
    // encrypted file has no key on the reader's connection, which then
    // fails, and this connection reads the revisions.
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file && sqlite3_get_autocommit(db) != 0) {
        const auto before = KbFileState(db);
        std::vector<KbDocumentInfo> rows;
        {
            std::unique_ptr<RevisionsBeside> beside = RevisionsBeside::start(file, db);
            rows = AllDocumentRowsIn(db, others, byRowid, beside.get(), file, extras);
        }
        if (KbFileState(db) == before) return rows;
        others = OtherRows{};
    }
    return AllDocumentRowsIn(db, others, byRowid, nullptr, nullptr, extras);
}

// The filings and links for the list's rows: each document found among the
// drafts (`byUuid`, prepared), named by the draft's place until the order is
// known.
void ReadFilingsAndLinks(sqlite3* db, const RowIndex& byUuid, size_t rowCount, ListFilingsAndLinks& extras) {
    extras.folders.clear();
    extras.filings.clear();
    extras.linked.assign(rowCount, 0);
    size_t next = 0;
    {
        // A folder by its place in `folders`; few folders, many filings.
        std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> folderPlaces;
        Stmt s(db, "SELECT folder_uuid, document_uuid FROM folder_documents");
        while (s.step()) {
            const std::string_view folder = KbColumnView(s, 0);
            auto place = folderPlaces.find(folder);
            if (place == folderPlaces.end()) {
                place = folderPlaces.emplace(std::string(folder), static_cast<uint32_t>(extras.folders.size())).first;
                extras.folders.emplace_back(folder);
            }
            const size_t at = byUuid.find(KbColumnView(s, 1), next);
            if (at != std::string::npos) extras.filings.emplace_back(static_cast<uint32_t>(at), place->second);
        }
    }
    Stmt s(db, "SELECT source_document, target_database = ?, target_document FROM links");
    s.bindText(1, extras.database);
    while (s.step()) {
        const size_t source = byUuid.find(KbColumnView(s, 0), next);
        if (source != std::string::npos) extras.linked[source] = 1;
        if (s.int64(1) == 0) continue;
        const size_t target = byUuid.find(KbColumnView(s, 2), next);
        if (target != std::string::npos) extras.linked[target] = 1;
    }
}

// The read marks: a row is unread unless its mark names its head.
void ReadMarks(sqlite3* db, const RowIndex& byUuid, std::vector<RowDraft>& rows) {
    size_t next = 0;
    Stmt s(db, "SELECT document_uuid, revision_uuid FROM read_marks");
    while (s.step()) {
        const size_t at = byUuid.find(KbColumnView(s, 0), next);
        if (at != std::string::npos) rows[at].unread = KbColumnView(s, 1) != rows[at].revision;
    }
}

// The tag paths of the rows, each distinct path text parsed once: each
// row's paths a chain through `links`, in the order read.
struct TagReads {
    std::vector<std::vector<std::string>> paths;  // by number
    std::vector<TagLink> links;
};

void ReadTags(sqlite3* db, const RowIndex& byUuid, std::vector<RowDraft>& rows, TagReads& tags) {
    size_t next = 0;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> pathNumbers;
    std::vector<std::string> names;
    Stmt s(db, "SELECT document_uuid, path FROM document_tags ORDER BY rowid");
    while (s.step()) {
        const size_t at = byUuid.find(KbColumnView(s, 0), next);
        if (at == std::string::npos) continue;
        const std::string_view text = KbColumnView(s, 1);
        auto known = pathNumbers.find(text);
        if (known == pathNumbers.end()) {
            const uint32_t number =
                TagPathNames(text, names) ? static_cast<uint32_t>(tags.paths.size()) : RowDraft::kNoTag;
            if (number != RowDraft::kNoTag) tags.paths.push_back(names);
            known = pathNumbers.emplace(std::string(text), number).first;
        }
        if (known->second == RowDraft::kNoTag) continue;
        const auto index = static_cast<uint32_t>(tags.links.size());
        RowDraft& row = rows[at];
        (row.lastTag == RowDraft::kNoTag ? row.firstTag : tags.links[row.lastTag].next) = index;
        row.lastTag = index;
        tags.links.push_back(TagLink{known->second});
    }
}

// What a long list reads on read-only connections of their own while the
// caller's connection reads the favourites and revisions: the read marks
// with the filings and links on one, the tags on another. As the
// revisions' readers, they read what the caller's connection reads when the
// file did not change meanwhile, which the caller checks. Each marks only
// its own fields of the drafts. The filings and links go to vectors of
// their own, which the caller copies: what a reader's thread allocates does
// not outlive the read. An encrypted file has no key on these connections:
// their reads fail, and the caller reads again what they did not read.
struct ReadsBeside {
    bool marks = false, tags = false, filedAndLinked = false;
    TagReads tagReads;
    std::vector<std::string> folders;
    std::vector<std::pair<uint32_t, uint32_t>> filings;
    std::vector<char> linked;

    // The marks, and with `database` (the extras' own) the filings and links.
    void readMarksAndExtras(const char* file, const std::string* database, const RowIndex& byUuid,
                            std::vector<RowDraft>& rows) {
        try {
            SqliteConnection connection = KbOpenSideReader(file);
            if (!connection) return;
            ReadMarks(connection.get(), byUuid, rows);
            marks = true;
            if (!database) return;
            ListFilingsAndLinks into{*database, folders, filings, linked};
            ReadFilingsAndLinks(connection.get(), byUuid, rows.size(), into);
            filedAndLinked = true;
        } catch (const std::exception&) {
        }
    }
    void readTags(const char* file, const RowIndex& byUuid, std::vector<RowDraft>& rows) {
        try {
            SqliteConnection connection = KbOpenSideReader(file);
            if (!connection) return;
            ReadTags(connection.get(), byUuid, rows, tagReads);
            tags = true;
        } catch (const std::exception&) {
        }
    }
    void copyExtrasTo(ListFilingsAndLinks& extras) const {
        extras.folders.assign(folders.begin(), folders.end());
        extras.filings.assign(filings.begin(), filings.end());
        extras.linked.assign(linked.begin(), linked.end());
    }
};

// `besideFile`, when given, is the file that connections of their own may
// read beside this one.
std::vector<KbDocumentInfo> AllDocumentRowsIn(sqlite3* db, OtherRows& others,
                                              std::vector<std::pair<int64_t, uint32_t>>* byRowid,
                                              RevisionsBeside* revisions, const char* besideFile,
                                              ListFilingsAndLinks* extras) {
    // All reads see one state of the file, as the one statement of the
    // common query does.
    ReadTransaction snapshot(db);
    // Designs, archived authors and times: the three field keys the rows need.
    std::set<std::string, std::less<>> designs;
    std::map<std::string, std::string, std::less<>> archivedAuthor, archivedChanged;
    {
        Stmt s(db,
               "SELECT document_uuid, name_key, position, text_value FROM field_values"
               " WHERE name_key IN ('$design', '$archivedauthor', '$archivedchanged')");
        while (s.step()) {
            const std::string key = s.text(1);
            if (key == "$design")
                designs.insert(s.text(0));
            else if (s.int64(2) == 0 && !s.isNull(3))
                (key == "$archivedauthor" ? archivedAuthor : archivedChanged)[s.text(0)] = s.text(3);
        }
    }
    std::map<std::string, ProfileNames, std::less<>> profiles;
    {
        Stmt s(db, "SELECT identity_uuid, name, created_at, record_uuid FROM identity_profiles");
        while (s.step()) {
            ProfileNames& p = profiles[s.text(0)];
            std::string name = s.text(1), at = s.text(2), record = s.text(3);
            p.names.insert(name);
            if (p.newestRecord.empty() || at > p.newestAt || (at == p.newestAt && record > p.newestRecord)) {
                p.newest = std::move(name);
                p.newestAt = std::move(at);
                p.newestRecord = std::move(record);
            }
        }
    }
    TextArena texts;
    std::vector<RowDraft> rows;
    rows.reserve(static_cast<size_t>(std::min(
        RowidPlaces(RowidEnds(db, "SELECT (SELECT min(rowid) FROM documents), (SELECT max(rowid) FROM documents)")),
        kMostRowidPlaces / 16)));
    {
        Stmt s(db,
               "SELECT document_uuid, revision_uuid, title, author, changed_at, conflict <> 0, rowid, deleted <> 0"
               " FROM documents");
        std::string_view lastAuthor;
        while (s.step()) {
            const bool conflict = s.int64(5) != 0;
            others.conflicts = others.conflicts || conflict;
            if (s.int64(7) != 0) {
                others.trash = true;
                continue;
            }
            if (!designs.empty() && designs.count(KbColumnView(s, 0))) continue;
            RowDraft& row = rows.emplace_back();
            row.uuid = texts.add(KbColumnView(s, 0));
            row.revision = texts.add(KbColumnView(s, 1));
            row.title = texts.add(KbColumnView(s, 2));
            // The stored name until the rules below say otherwise; mostly
            // the same as the row before.
            const std::string_view author = KbColumnView(s, 3);
            row.author = author == lastAuthor ? lastAuthor : (lastAuthor = texts.add(author));
            row.changed = texts.add(KbColumnView(s, 4));
            row.conflict = conflict;
            row.rowid = s.int64(6);
        }
    }
    // The order depends only on titles and uuids, which nothing below
    // changes: it is sorted while the other tables are read, and meanwhile
    // the memory of the rows is made ready (mostly first touches of pages).
    auto keys = [&rows](std::string_view RowDraft::*text) {
        std::vector<std::string_view> column;
        column.reserve(rows.size());
        for (const RowDraft& row : rows) column.push_back(row.*text);
        return column;
    };
    RowIndex byUuid(keys(&RowDraft::uuid), RowIndex::Borrow);  // the arena outlives both
    RowIndex byHead(keys(&RowDraft::revision), RowIndex::Borrow);
    // A long list of a file that connections of their own may read reads
    // its marks, tags, filings and links beside, too.
    const bool longList = rows.size() >= kRowsPerThread;
    const bool readBeside = besideFile && longList;
    ReadsBeside side;
    byUuid.prepare();
    std::vector<uint32_t> order;
    std::vector<KbDocumentInfo> out;
    const size_t parts = readBeside ? 4 : 2;
    KbParts beside(parts, longList ? parts : 0, [&](size_t part) {
        if (part == 0)
            order = ListOrder(rows);
        else if (part == 1)
            out = std::vector<KbDocumentInfo>(rows.size());
        else if (part == 2)
            side.readMarksAndExtras(besideFile, extras ? &extras->database : nullptr, byUuid, rows);
        else
            side.readTags(besideFile, byUuid, rows);
    });
    {
        Stmt s(db, "SELECT document_uuid, favorite FROM local_state");
        while (s.step()) {
            const size_t at = byUuid.find(KbColumnView(s, 0));
            if (at != std::string::npos) rows[at].favorite = s.int64(1) != 0;
        }
    }
    if (!readBeside) ReadMarks(db, byUuid, rows);
    {
        // Rows of one author mostly follow each other: the last answer is kept.
        std::string lastId;
        std::string_view lastStored;
        const std::string* lastNewest = nullptr;
        auto take = [&](std::string_view uuid, std::string_view id, int64_t sizeAndEncrypted) {
            const size_t at = byHead.find(uuid);
            if (at == std::string::npos) {
                others.otherRevisions = true;
                return;
            }
            RowDraft& row = rows[at];
            row.encrypted = (sizeAndEncrypted & 1) != 0;
            row.size = sizeAndEncrypted >> 1;
            // The head author's newest profile name, when one of the
            // identity's profiles carried the stored name.
            if (profiles.empty()) return;
            if (id.data() == nullptr) return;  // no author id
            if (id != lastId || row.author != lastStored || lastId.empty()) {
                lastId.assign(id);
                lastStored = row.author;
                lastNewest = nullptr;
                auto p = profiles.find(id);
                if (p != profiles.end() && p->second.names.count(row.author)) lastNewest = &p->second.newest;
            }
            if (lastNewest) row.author = *lastNewest;
        };
        if (const std::vector<std::vector<RevisionFacts>>* facts = revisions ? revisions->facts() : nullptr) {
            for (const std::vector<RevisionFacts>& part : *facts)
                for (const RevisionFacts& f : part)
                    take(std::string_view(f.uuid, f.uuidSize),
                         f.hasAuthor ? std::string_view(f.author, f.authorSize) : std::string_view(),
                         f.sizeAndEncrypted);
        } else {
            Stmt s(db, kRevisionFacts);
            while (s.step()) take(KbColumnView(s, 0), KbColumnView(s, 1), s.int64(2));
        }
    }
    {
        Stmt s(db,
               "SELECT rr.revision_uuid, sum(b.size) FROM revision_resources rr"
               " JOIN blobs b ON b.blob_id = rr.blob_id GROUP BY rr.revision_uuid");
        while (s.step()) {
            const size_t at = byHead.find(KbColumnView(s, 0));
            if (at != std::string::npos && !s.isNull(1)) rows[at].size += s.int64(1);
        }
    }
    // Archived documents show who wrote them and when, whatever the rules above said.
    for (const auto& [uuid, author] : archivedAuthor) {
        const size_t at = byUuid.find(uuid);
        if (at != std::string::npos) rows[at].author = author;
    }
    for (const auto& [uuid, changed] : archivedChanged) {
        const size_t at = byUuid.find(uuid);
        if (at != std::string::npos) rows[at].changed = changed;
    }
    if (!readBeside) ReadTags(db, byUuid, rows, side.tagReads);
    beside.finish();
    // What a reader beside did not read, this connection reads, from the start.
    if (readBeside && !side.marks) {
        for (RowDraft& row : rows) row.unread = true;
        ReadMarks(db, byUuid, rows);
    }
    if (readBeside && !side.tags) {
        for (RowDraft& row : rows) row.firstTag = row.lastTag = RowDraft::kNoTag;
        side.tagReads = TagReads{};
        ReadTags(db, byUuid, rows, side.tagReads);
    }
    // Each distinct sequence of tag paths made once into the set its rows
    // share.
    std::vector<std::shared_ptr<const KbTagPaths::Paths>> tagSets;
    {
        const std::vector<std::vector<std::string>>& paths = side.tagReads.paths;
        const std::vector<TagLink>& links = side.tagReads.links;
        std::unordered_map<std::string, uint32_t> setNumbers;  // the path numbers' bytes
        std::string key;
        for (RowDraft& row : rows) {
            if (row.firstTag == RowDraft::kNoTag) continue;
            key.clear();
            for (uint32_t t = row.firstTag; t != RowDraft::kNoTag; t = links[t].next)
                key.append(reinterpret_cast<const char*>(&links[t].path), sizeof links[t].path);
            auto [set, added] = setNumbers.try_emplace(key, static_cast<uint32_t>(tagSets.size()));
            if (added) {
                KbTagPaths::Paths shared;
                for (uint32_t t = row.firstTag; t != RowDraft::kNoTag; t = links[t].next)
                    shared.push_back(paths[links[t].path]);
                tagSets.push_back(std::make_shared<const KbTagPaths::Paths>(std::move(shared)));
            }
            row.tagSet = set->second;
        }
    }
    if (extras) {
        if (side.filedAndLinked)
            side.copyExtrasTo(*extras);
        else
            ReadFilingsAndLinks(db, byUuid, rows.size(), *extras);
        // From the drafts' places to the rows'.
        std::vector<uint32_t> rowOf(order.size());
        for (size_t at = 0; at < order.size(); ++at) rowOf[order[at]] = static_cast<uint32_t>(at);
        for (auto& filing : extras->filings) filing.first = rowOf[filing.first];
        std::vector<char> linked(order.size());
        for (size_t at = 0; at < order.size(); ++at) linked[at] = extras->linked[order[at]];
        extras->linked = std::move(linked);
    }
    if (byRowid) {
        byRowid->clear();
        byRowid->reserve(order.size());
        for (size_t at = 0; at < order.size(); ++at)
            byRowid->emplace_back(rows[order[at]].rowid, static_cast<uint32_t>(at));
        std::sort(byRowid->begin(), byRowid->end());
    }
    // Each row built once, in its place.
    auto build = [&](size_t from, size_t to) {
        for (size_t at = from; at < to; ++at) {
            const RowDraft& draft = rows[order[at]];
            KbDocumentInfo& row = out[at];
            row.uuid = draft.uuid;
            row.revision = draft.revision;
            row.title = draft.title;
            row.author = draft.author;
            row.changed = draft.changed;
            row.conflict = draft.conflict;
            row.favorite = draft.favorite;
            row.unread = draft.unread;
            row.size = draft.size;
            row.encrypted = draft.encrypted;
            row.rowid = draft.rowid;
            if (draft.tagSet != RowDraft::kNoTag) row.tags = KbTagPaths(tagSets[draft.tagSet]);
        }
    };
    KbInParts(rows.size(), build);
    return out;
}

}  // namespace

KbAllDocuments::KbAllDocuments() = default;
KbAllDocuments::~KbAllDocuments() = default;

KbAllDocuments& KbAllDocuments::of(sqlite3* db) {
    static const char* const kName = "tavri-all-documents";
    auto* cache = static_cast<KbAllDocuments*>(sqlite3_get_clientdata(db, kName));
    if (!cache) {
        cache = new KbAllDocuments;
        if (sqlite3_set_clientdata(db, kName, cache, [](void* p) { delete static_cast<KbAllDocuments*>(p); }) !=
            SQLITE_OK) {
            delete cache;
            throw std::runtime_error("SQLite: kein Speicher");
        }
    }
    return *cache;
}

const std::vector<KbDocumentInfo>* KbAllDocuments::current(sqlite3* db) {
    if (!filled_) return nullptr;
    if (KbFileState(db) != state_) {
        // Stale rows are not held on to: they can be tens of megabytes.
        clear();
        return nullptr;
    }
    return &rows_;
}

const std::vector<KbDocumentInfo>& KbAllDocuments::fill(sqlite3* db) {
    const auto before = KbFileState(db);
    std::vector<std::pair<int64_t, uint32_t>> byRowid;
    OtherRows others;
    std::vector<KbDocumentInfo> rows = AllDocumentRows(db, others, &byRowid);
    clear();
    rows_ = std::move(rows);
    const bool lasting = readLasts(db, before);
    noteOthers(lasting, before, others);
    if (lasting) {
        byRowid_ = std::move(byRowid);
        state_ = before;
        filled_ = true;
    }
    return rows_;
}

std::vector<KbDocumentInfo> KbAllDocuments::build(sqlite3* db, KbListFilingsAndLinks* extras) {
    const auto before = KbFileState(db);
    OtherRows others;
    std::vector<KbDocumentInfo> rows = AllDocumentRows(db, others, nullptr, extras);
    noteOthers(readLasts(db, before), before, others);
    return rows;
}

size_t KbAllDocuments::position(std::string_view uuid) {
    if (!index_) {
        std::vector<std::string_view> uuids;
        uuids.reserve(rows_.size());
        for (const KbDocumentInfo& row : rows_) uuids.push_back(row.uuid);
        index_ = std::make_unique<RowIndex>(uuids, RowIndex::Copy);
    }
    return index_->find(uuid);
}

size_t KbAllDocuments::positionOfRowid(int64_t rowid) const {
    auto at = std::lower_bound(byRowid_.begin(), byRowid_.end(), std::make_pair(rowid, uint32_t(0)));
    return at != byRowid_.end() && at->first == rowid ? at->second : std::string::npos;
}

bool KbAllDocuments::readLasts(sqlite3* db, std::pair<int64_t, int64_t> before) {
    return sqlite3_txn_state(db, nullptr) != SQLITE_TXN_WRITE && KbFileState(db) == before;
}

void KbAllDocuments::noteOthers(bool lasting, std::pair<int64_t, int64_t> before, OtherRows others) {
    othersState_ = {-1, -1};
    if (!lasting) return;
    othersState_ = before;
    others_ = others;
}

bool KbAllDocuments::othersKnown(sqlite3* db) const {
    return othersState_.first != -1 && KbFileState(db) == othersState_;
}

void KbAllDocuments::clear() {
    filled_ = false;
    index_.reset();
    std::vector<KbDocumentInfo>().swap(rows_);
    std::vector<std::pair<int64_t, uint32_t>>().swap(byRowid_);
}
