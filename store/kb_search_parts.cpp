// A broad search for one word, in parts on several connections at once. The
// full-text index answers a prefix by merging the entries of every word that
// begins with it, positions and all, before it gives the first match: for a
// prefix that most documents hold that merge is nearly all of the search
// (some 6,000 words and 350k entries in 100k documents), and it runs on one
// core. A word of the index that begins with a prefix of ASCII letters and
// digits is the prefix itself, or the prefix and one more letter or digit
// (the tokenizer keeps no other ASCII byte in a word), or the prefix and a
// letter beyond ASCII; without the last kind, the word itself and the words
// after the prefix and each letter and digit (37 parts) find together
// exactly what the prefix finds, and they run side by side.
//
// A part reads the index's instances of its words one by one (its fts5vocab
// table) rather than asking for a prefix, which first merges the words'
// lists in a buffer grown by doubling (some 700 KB for a part), and marks
// their documents in a bitmap made before the helpers start: what a
// helper's thread once held stays with its allocator's arena after the
// search, so each later word that needed a little more made the window grow.
#include "store/kb_internal.h"
#include "store/kb_workers.h"

#include "core/thread.h"
#include "store/stmt.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Below this many words under the prefix one query costs less than the
// connections and threads of the parts.
constexpr int kWordsForParts = 1024;
// Connections searching at once at most, the caller's among them.
constexpr unsigned kPartRunners = 4;

// The word as the tokenizer writes it, when it is one word of ASCII letters
// and digits only (anything else, even one more blank-separated word, is
// searched in one query); else empty.
std::string PlainWord(const std::string& text) {
    size_t from = 0, to = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    std::string word;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z')
            word += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            word += c;
        else
            return std::string();
    }
    return word;
}

// The index's words in [from, to), at most `limit` of them counted.
int64_t WordsBetween(sqlite3* db, const std::string& from, const std::string& to, int limit) {
    Stmt s(db, "SELECT count(*) FROM (SELECT 1 FROM temp.kb_search_words WHERE term >= ? AND term < ? LIMIT ?)");
    s.bindText(1, from);
    s.bindText(2, to);
    s.bindInt(3, limit);
    return s.step() ? s.int64(0) : 0;
}

// Marks the documents of the index's words in [from, to) in `bits`, one bit
// per rowid from `low` on.
void MarkMatches(sqlite3* db, const std::pair<std::string, std::string>& words, int64_t low,
                 std::vector<uint64_t>& bits) {
    Stmt s(db, "SELECT doc FROM temp.kb_search_instances WHERE term >= ? AND term < ?");
    s.bindText(1, words.first);
    s.bindText(2, words.second);
    while (s.step()) {
        const uint64_t at = static_cast<uint64_t>(s.int64(0)) - static_cast<uint64_t>(low);
        // Only a file changed since the span was read has a rowid beyond it.
        if (at / 64 >= bits.size()) throw std::runtime_error("search rows changed");
        bits[at / 64] |= uint64_t{1} << (at % 64);
    }
}

// Each word of the index with one row per document, column and position,
// kept with the connection's temporary tables (nothing of it reaches the
// file).
void AddInstanceVocabulary(sqlite3* db) {
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE IF NOT EXISTS temp.kb_search_instances"
                 " USING fts5vocab(main, search_index, instance)",
                 nullptr, nullptr, nullptr);
}

}  // namespace

bool KbSearchWordInParts(sqlite3* db, const std::string& text, std::vector<int64_t>& rowids) {
    const std::string prefix = PlainWord(text);
    const char* file = sqlite3_db_filename(db, "main");
    const unsigned runners = std::min(kPartRunners, CoreThread::hardwareThreads());
    if (prefix.empty() || !file || !*file || sqlite3_get_autocommit(db) == 0 || runners < 2) return false;
    try {
        // The same state at the start and the end means every part read the
        // same file.
        const std::pair<int64_t, int64_t> before = KbFileState(db);
        // The index's words through its vocabulary, kept with this
        // connection's temporary tables (nothing of it reaches the file).
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE IF NOT EXISTS temp.kb_search_words USING fts5vocab(main, search_index, row)",
                     nullptr, nullptr, nullptr);
        std::string after = prefix;
        ++after.back();  // a letter or digit: no carry
        if (WordsBetween(db, prefix, after, kWordsForParts) < kWordsForParts) return false;
        // A word that goes on with any other byte (a letter beyond ASCII
        // such as ß) leaves the prefix to one query.
        if (WordsBetween(db, prefix + '\x01', prefix + '0', 1) || WordsBetween(db, prefix + ':', prefix + 'a', 1) ||
            WordsBetween(db, prefix + '{', after, 1))
            return false;

        // The word itself, then the words after it and each letter or digit.
        std::vector<std::pair<std::string, std::string>> parts{{prefix, prefix + '\x01'}};
        auto addAfter = [&](char c) { parts.emplace_back(prefix + c, prefix + static_cast<char>(c + 1)); };
        for (char c = '0'; c <= '9'; ++c) addAfter(c);
        for (char c = 'a'; c <= 'z'; ++c) addAfter(c);
        AddInstanceVocabulary(db);

        // Each runner marks its parts' matches in a bitmap of its own, one bit
        // per rowid of the index's rows: the store gives the rowids out one
        // after another, so they lie close together (a file whose rowids do
        // not is left to the one query). The index's rows are counted in its
        // table of row sizes, whose key is their rowid.
        int64_t low = 0;
        uint64_t words = 0;
        {
            Stmt span(db, "SELECT count(*), min(id), max(id) FROM search_index_docsize");
            if (!span.step()) return false;
            rowids.clear();
            if (span.int64(0) == 0) return true;
            low = span.int64(1);
            words = (static_cast<uint64_t>(span.int64(2)) - static_cast<uint64_t>(low)) / 64 + 1;
            if (words > static_cast<uint64_t>(span.int64(0))) return false;
        }
        std::vector<std::vector<uint64_t>> marks(runners, std::vector<uint64_t>(words, 0));
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto run = [&](sqlite3* connection, std::vector<uint64_t>& bits) {
            try {
                for (size_t part = next++; part < parts.size() && !failed; part = next++)
                    MarkMatches(connection, parts[part], low, bits);
            } catch (const std::exception&) {
                failed = true;
            }
        };
        // Each helper has a read-only connection of its own for this search
        // alone: none is left open to hold the file while it changes form.
        // The helpers are the process's kept threads: a thread's allocator
        // arena keeps what it once held, and threads started anew for each
        // search would leave the window larger after each.
        std::atomic<unsigned> nextHelper{1};
        KbWorkers helpers(runners - 1, [&, file] {
            const unsigned i = nextHelper++;
            if (i >= runners) return;
            SqliteConnection connection = KbOpenSideReader(file);
            if (!connection) {
                failed = true;
                return;
            }
            AddInstanceVocabulary(connection.get());
            run(connection.get(), marks[i]);
        });
        run(db, marks[0]);
        helpers.wait();
        if (failed || KbFileState(db) != before) return false;

        std::vector<uint64_t>& bits = marks[0];
        for (size_t runner = 1; runner < marks.size(); ++runner)
            for (size_t word = 0; word < words; ++word) bits[word] |= marks[runner][word];
        for (size_t word = 0; word < words; ++word)
            for (uint64_t rest = bits[word]; rest != 0; rest &= rest - 1)
                rowids.push_back(static_cast<int64_t>(static_cast<uint64_t>(low) + word * 64 +
                                                      static_cast<uint64_t>(__builtin_ctzll(rest))));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
