// The document list's row ids by document id, held compactly: a uuid in its
// usual form (36 characters: lower-case hex digits and four dashes) takes
// 20 bytes and no allocation of its own, any other id (a temporary "neu:"
// id, a uuid written otherwise) a string. And the list's rows by row id.
// GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class RowIdTable {
public:
    // The row id of a document id; 0 when it has none (row ids count from 1).
    int find(std::string_view documentId) const;
    // The row id of a document id, which takes `id` when it has none yet
    // (second: it took it).
    std::pair<int, bool> insert(std::string_view documentId, int id);
    // The document id has this row id from now on.
    void assign(std::string_view documentId, int id);
    // Room for `count` row ids in all without growing: a list read in full
    // hands out one per row.
    void reserve(size_t count);
    size_t size() const { return ids_.size() + others_.size(); }
    void clear();

private:
    struct Key {
        uint64_t high = 0, low = 0;
        bool operator==(const Key&) const = default;
    };
    static bool packed(std::string_view text, Key& key);
    // The slot that holds the key, or the empty one where it would go.
    size_t slotOf(const Key& key) const;
    void grow();
    void rehash(size_t slots);

    std::vector<Key> keys_;
    std::vector<int> ids_;         // per key
    std::vector<uint32_t> slots_;  // open addressing: index into keys_ + 1, 0 for none
    std::unordered_map<std::string, int> others_;
};

// The index of each row id's row in the list: row ids count from 1 and stay
// below the live documents' next one, so the indices stand in a vector by
// row id, 4 bytes an id, where a hash map took a node of its own per row;
// an id far beyond (none the window hands out) goes to a map.
class RowPositions {
public:
    static constexpr size_t npos = SIZE_MAX;
    // The index of the id's row; npos when it has none.
    size_t find(int id) const;
    void set(int id, size_t index);
    void erase(int id);
    size_t size() const { return count_ + far_.size(); }
    void clear() {
        byId_.clear();
        count_ = 0;
        far_.clear();
    }
    // Drops every entry for which gone(id, index) holds.
    template <class Gone>
    void dropIf(Gone gone) {
        for (size_t id = 0; id < byId_.size(); ++id) {
            if (byId_[id] != kNone && gone(static_cast<int>(id), static_cast<size_t>(byId_[id]))) {
                byId_[id] = kNone;
                --count_;
            }
        }
        for (auto at = far_.begin(); at != far_.end();)
            at = gone(at->first, at->second) ? far_.erase(at) : std::next(at);
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr int kMostInVector = 1 << 24;
    static bool near(int id) { return id >= 0 && id < kMostInVector; }

    std::vector<uint32_t> byId_;  // index + 0, kNone for none
    size_t count_ = 0;
    std::unordered_map<int, size_t> far_;
};
