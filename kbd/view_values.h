// The field values of many documents held flat, as views read them: every
// distinct text once under a number, and each document's fields as runs of
// those numbers. A read of 100,000 documents' values is a few large vectors
// instead of 100,000 maps of strings, and whatever a view works out of a
// text (its number, whether it meets a condition, how a cell shows it) it
// can work out once per distinct text and keep by that number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kbd/fields.h"

// Texts by number. An interned text is kept once; numbers and bytes stay
// where they are while the pool lives (views into it stay valid as it
// grows), and every kept text is followed by a NUL byte.
class KbTextPool {
public:
    using Id = uint32_t;

    KbTextPool() = default;
    KbTextPool(KbTextPool&&) noexcept = default;
    KbTextPool& operator=(KbTextPool&&) noexcept = default;

    // The number of the text, which is kept when it is new.
    Id intern(std::string_view text);
    // Keeps the text under a new number without looking for it, for the
    // many texts that are seldom equal (titles, times): numbers of equal
    // texts then differ, and find() does not know them.
    Id add(std::string_view text);
    // The number of a text kept already; false when it is not.
    bool find(std::string_view text, Id& id) const;
    std::string_view text(Id id) const { return texts_[id]; }
    size_t size() const { return texts_.size(); }
    void clear();

private:
    std::string_view keep(std::string_view text);
    void rehash(size_t slots);

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
    std::vector<std::string_view> texts_;
    // Open addressing by hash, the hash kept in the slot: a probe looks at
    // a text only when its hash is the one looked for.
    struct Slot {
        uint32_t hash = 0;
        Id id = 0;  // number + 1, 0 for a free slot
    };
    std::vector<Slot> slots_;
};

// Every field value of a set of documents, as the store reads them for
// views: numbers and times as texts, each document's fields with distinct
// keys (KbdFieldKey) and their values in value order.
struct KbFieldValueTable {
    using Id = KbTextPool::Id;
    struct Field {
        Id key;
        Id type;
        uint32_t first;  // its values: values[first, first + count)
        uint32_t count;
    };
    struct Document {
        Id uuid;
        uint32_t first;  // its fields: fields[first, first + count)
        uint32_t count;
    };

    KbTextPool texts;
    std::vector<Document> documents;
    std::vector<Field> fields;
    std::vector<Id> values;

    void clear();
    // Makes documentOf answer for the documents as they are now.
    void index();
    // Puts the documents of `part` in place of those with the same uuids
    // and empties those of `uuids` that part does not have; a document new
    // here is added at the end. Documents keep their places and texts their
    // numbers; the fields and values replaced stay unused in the vectors.
    // Returns the places of the documents of `uuids` that are here now.
    std::vector<size_t> replace(const std::vector<std::string>& uuids, const KbFieldValueTable& part);
    // Puts the documents in another order: the document at place i is the
    // one that was at order[i] (each place once). Fields, values and texts
    // stay where they are.
    void reorder(const std::vector<uint32_t>& order);
    // Adds a document without fields; its place.
    size_t addDocument(std::string_view uuid);
    // The document with that uuid; false when the table has none.
    bool documentOf(std::string_view uuid, size_t& document) const;
    // The document's field with that key, or null.
    const Field* fieldOf(size_t document, Id key) const;
    // A document's fields as one map, by key.
    KbFieldTextMap textMap(size_t document) const;

private:
    std::vector<uint32_t> byText_;  // per text number: its document + 1, 0 for none
};
