// The document list's row ids by document id, held compactly: a uuid in its
// usual form (36 characters: lower-case hex digits and four dashes) takes
// 20 bytes and no allocation of its own, any other id (a temporary "neu:"
// id, a uuid written otherwise) a string. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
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

    std::vector<Key> keys_;
    std::vector<int> ids_;         // per key
    std::vector<uint32_t> slots_;  // open addressing: index into keys_ + 1, 0 for none
    std::unordered_map<std::string, int> others_;
};
