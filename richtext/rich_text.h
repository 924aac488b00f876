// The rich-text model: a flat list of blocks (paragraphs, headings, code,
// separators and opaque objects) whose paragraphs and headings hold styled
// runs, positions as a block index and a byte offset, and every edit that the
// editor and the main window make to it. Plain values; no SDL, no locking.
//
// Invariants every operation keeps: at least one block; runs normalised (no
// empty text run, no two neighbouring text runs of equal style); separators
// and object blocks hold no runs; an object run's text is exactly U+FFFC;
// every returned position is valid (equal to its own clamp). Positions given
// to an operation are clamped first, so stale ones are harmless.
//
// Blocks are shared between copies of a document (the undo history keeps
// many): a block is copied only when a document that shares it changes it.
// Read blocks through a const reference (`document.block(i)` or a const
// document); writing through the non-const `blocks[i]` copies a shared block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct RtPos {
    size_t block = 0;
    size_t offset = 0;
    bool operator==(const RtPos&) const = default;
};

struct RtStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool code = false;
    std::string url;
    std::string linkDatabase;
    std::string linkDocument;  // non-empty: a document link, which wins over url
    std::string extra;         // compact JSON of the KBD run's unknown members
    bool operator==(const RtStyle&) const = default;
    bool isLink() const { return !url.empty() || !linkDocument.empty(); }
    bool flag(int f) const;  // RtDocument::Flag
    void setFlag(int f, bool value);
};

struct RtRun {
    std::string text;  // UTF-8; "\n" is a line break; U+FFFC in an object run
    RtStyle style;
    std::string object;  // compact KBD JSON of an inline image or attachment
    std::string label;   // plain-text form of the inline object
    bool operator==(const RtRun&) const = default;
    bool isObject() const { return !object.empty(); }
};

struct RtBlock {
    enum Kind : int32_t { Paragraph = 0, Heading = 1, Code = 2, Separator = 3, Object = 4 };

    int32_t kind = Paragraph;
    int32_t level = 1;
    std::vector<RtRun> runs;
    std::string codeText;
    std::string language;
    bool hasLanguage = false;
    std::string object;
    std::string label;
    std::string extra;
    std::vector<bool> listLevels;  // outermost first; true = numbered
    bool continued = false;

    bool operator==(const RtBlock&) const = default;
    size_t length() const;
    std::string plain() const;
    // Separators and object blocks: one step wide, no text.
    bool isAtomic() const { return kind == Separator || kind == Object; }
    // Paragraphs, headings and blocks of kinds this model does not know.
    bool hasRuns() const { return kind != Code && !isAtomic(); }
};

// The blocks of a document, shared between copies. Blocks sit in chunks of
// up to 128; a copy of the list copies one pointer per chunk, and writing
// copies the chunk (pointers only) and the block that are still shared.
// An undo snapshot of a document of n blocks therefore costs about n / 64
// pointers plus the blocks its edit changed.
class RtBlockList {
    struct Chunk;  // a vector of shared blocks

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RtBlock;
        using difference_type = std::ptrdiff_t;
        using pointer = const RtBlock*;
        using reference = const RtBlock&;
        const_iterator(const RtBlockList* list, size_t chunk, size_t item) : list_(list), chunk_(chunk), item_(item) {}
        const RtBlock& operator*() const;
        const RtBlock* operator->() const { return &**this; }
        const_iterator& operator++();
        bool operator==(const const_iterator&) const = default;

    private:
        const RtBlockList* list_;
        size_t chunk_;
        size_t item_;
    };

    RtBlockList() = default;
    RtBlockList(std::initializer_list<RtBlock> blocks);
    explicit RtBlockList(std::vector<RtBlock>&& blocks);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const RtBlock& operator[](size_t i) const;
    RtBlock& operator[](size_t i);  // copies the block (and its chunk) when shared
    const RtBlock& front() const { return (*this)[0]; }
    const RtBlock& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, chunks_.size(), 0}; }

    void push_back(RtBlock block) { insert(size_, std::move(block)); }
    void insert(size_t index, RtBlock block);
    // Inserts other's block j at index, sharing it.
    void insertShared(size_t index, const RtBlockList& other, size_t j);
    void erase(size_t index);
    void erase(size_t from, size_t to);  // [from, to)
    void clear();
    // Both lists hold the same stored block (a copy of it or the same list).
    bool shares(size_t i, const RtBlockList& other, size_t j) const;
    bool operator==(const RtBlockList& other) const;

private:
    size_t chunkOf(size_t i) const;
    Chunk& writableChunk(size_t c);
    void insertNode(size_t index, std::shared_ptr<RtBlock> node);
    void reindex();

    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::vector<size_t> starts_;  // index of the first block of each chunk
    size_t size_ = 0;
};

struct RtDocument {
    enum Flag : int { Bold = 0, Italic = 1, Underline = 2, Code = 3 };
    enum ListMode : int { NoList = 0, Bulleted = 1, Numbered = 2 };
    using RunAction = void (*)(RtRun&, void*);

    RtBlockList blocks;

    RtDocument();
    const RtBlock& block(size_t i) const { return blocks[i]; }

    // Positions.
    RtPos clamp(RtPos pos) const;
    RtPos end() const;
    RtPos next(RtPos pos) const;
    RtPos prev(RtPos pos) const;
    bool operator==(const RtDocument& other) const { return blocks == other.blocks; }

    // Typing, deleting and breaking text.
    RtPos insertText(RtPos pos, const std::string& text, const RtStyle& style);
    RtPos erase(RtPos a, RtPos b);
    RtPos backspace(RtPos pos);
    RtPos deleteForward(RtPos pos);
    RtPos splitBlock(RtPos pos);
    void mergeInto(size_t a, size_t b);
    void rawSplit(RtPos pos);

    // Styles, links, lists, block kinds, separators and objects.
    RtStyle styleAt(RtPos pos) const;
    bool hasFlag(RtPos a, RtPos b, Flag flag) const;
    void toggleFlag(RtPos a, RtPos b, Flag flag);
    void forRuns(RtPos a, RtPos b, RunAction action, void* argument);
    void setLink(RtPos a, RtPos b, const std::string& url);
    void removeLink(RtPos a, RtPos b);
    // Points into this document; valid until it changes.
    const RtStyle* linkAt(RtPos pos) const;
    bool isLinkAt(RtPos pos) const { return linkAt(pos) != nullptr; }
    bool linkRange(RtPos pos, RtPos& start, RtPos& end) const;
    void setList(RtPos a, RtPos b, ListMode mode);
    void toggleList(RtPos a, RtPos b, bool numbered);
    void indent(RtPos a, RtPos b, int delta);
    void setParagraph(RtPos a, RtPos b);
    void setHeading(RtPos a, RtPos b, int level);
    void setCode(RtPos& a, RtPos& b);
    RtPos insertBlock(RtPos pos, const RtBlock& block);
    RtPos insertSeparator(RtPos pos);
    RtPos insertObject(RtPos pos, const std::string& object, const std::string& label);

    // Fragments and plain text.
    RtDocument copy(RtPos a, RtPos b) const;
    RtPos paste(RtPos pos, const RtDocument& fragment);
    RtPos insertPlainText(RtPos pos, const std::string& text, const RtStyle& style);
    std::string plainText(RtPos a, RtPos b) const;
};

// The list operations never nest deeper; deeper lists met in stored bodies
// are flattened into the deepest level.
constexpr size_t kRtMaxListLevels = 16;

// Grapheme clusters and words over UTF-8 (malformed bytes are single steps).
size_t RtNextChar(const std::string& s, size_t offset);
size_t RtPrevChar(const std::string& s, size_t offset);
size_t RtNextWord(const std::string& s, size_t offset);
size_t RtPrevWord(const std::string& s, size_t offset);
void RtWordAt(const std::string& s, size_t offset, size_t& start, size_t& end);

// Canonical run list: empty text runs dropped, equal-styled neighbours merged,
// object runs untouched.
void RtNormalize(std::vector<RtRun>& runs);
