// The flat field values: the text pool (open addressing over the numbers of
// the texts, the bytes in large blocks) and the lookups of the table.
#include "kbd/view_values.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Bytes are kept in blocks of this size; a longer text gets a block of its own.
constexpr size_t kBlockBytes = 1 << 16;

// The 32-bit cut is harmless: equal texts still get equal hashes, and intern() and find() compare
// the bytes when two different texts share one. Both must hash through here, or find() would start
// its probe at another slot.
uint32_t HashOf(std::string_view text) { return static_cast<uint32_t>(std::hash<std::string_view>{}(text)); }

}  // namespace

// Appends the text and its NUL to the current block. Blocks are never resized or moved, which is
// why the returned view outlives later growth.
std::string_view KbTextPool::keep(std::string_view text) {
    const size_t need = text.size() + 1;
    if (need > left_) {
        // A text that no longer fits gets its own block only above a quarter of the block size; a
        // smaller one opens a fresh shared block and gives up the rest of the old one. With 10,000
        // bytes left, a text of 20,000 gets a block of 20,001 bytes, while one of 12,000 starts a
        // new block of 65,536.
        const size_t size = need > kBlockBytes / 4 ? need : kBlockBytes;
        blocks_.push_back(std::make_unique<char[]>(size));
        char* block = blocks_.back().get();
        if (size != kBlockBytes) {
            // A text of its own: the current block stays the one to fill.
            if (!text.empty()) std::memcpy(block, text.data(), text.size());
            block[text.size()] = '\0';
            return {block, text.size()};
        }
        free_ = block;
        left_ = size;
    }
    char* at = free_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    free_ += need;
    left_ -= need;
    return {at, text.size()};
}

// slots must be a power of two, since slots - 1 serves as the mask. The entries are distinct
// already, so they are placed by their stored hash without looking at a text; the numbers in them
// do not change.
void KbTextPool::rehash(size_t slots) {
    std::vector<Slot> old(slots, Slot{});
    old.swap(slots_);
    const size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.id == 0) continue;
        size_t at = slot.hash & mask;
        while (slots_[at].id != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

KbTextPool::Id KbTextPool::intern(std::string_view text) {
    // At most half the slots taken: probes stay short.
    if ((texts_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 1024 : slots_.size() * 2);
    const uint32_t hash = HashOf(text);
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    // A free slot ends the probe and is where the new text goes. The load limit above guarantees
    // there is one, so the loop ends.
    for (; slots_[at].id != 0; at = (at + 1) & mask)
        if (slots_[at].hash == hash && texts_[slots_[at].id - 1] == text) return slots_[at].id - 1;
    const Id id = static_cast<Id>(texts_.size());
    texts_.push_back(keep(text));
    // The slot holds the number plus one, because 0 marks a free slot: text number 0 is stored as
    // 1.
    slots_[at] = {hash, id + 1};
    return id;
}

KbTextPool::Id KbTextPool::add(std::string_view text) {
    texts_.push_back(keep(text));
    return static_cast<Id>(texts_.size() - 1);
}

bool KbTextPool::find(std::string_view text, Id& id) const {
    // Without slots the mask below would wrap around to all ones and the probe would read outside
    // the vector.
    if (slots_.empty()) return false;
    const uint32_t hash = HashOf(text);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at].id != 0; at = (at + 1) & mask)
        if (slots_[at].hash == hash && texts_[slots_[at].id - 1] == text) {
            id = slots_[at].id - 1;
            return true;
        }
    return false;
}

// Assigning a fresh pool also resets free_ and left_, which would otherwise point into a freed
// block. Views handed out earlier are invalid afterwards.
void KbTextPool::clear() { *this = KbTextPool(); }

void KbFieldValueTable::clear() {
    texts.clear();
    documents.clear();
    fields.clear();
    values.clear();
    byText_.clear();
}

void KbFieldValueTable::index() {
    byText_.assign(texts.size(), 0);
    // Of several documents with the same uuid the last one is found.
    for (size_t d = 0; d < documents.size(); ++d) byText_[documents[d].uuid] = static_cast<uint32_t>(d + 1);
}

void KbFieldValueTable::reorder(const std::vector<uint32_t>& order) {
    std::vector<Document> moved;
    moved.reserve(order.size());
    for (uint32_t from : order) moved.push_back(documents[from]);
    documents.swap(moved);
    // The places have changed, so the lookup by uuid must be rebuilt.
    index();
}

size_t KbFieldValueTable::addDocument(std::string_view uuid) {
    const Id id = texts.intern(uuid);
    // Growing at least twofold keeps a long series of additions from copying byText_ each time.
    if (id >= byText_.size()) byText_.resize(std::max<size_t>(id + 1, byText_.size() * 2), 0);
    documents.push_back({id, static_cast<uint32_t>(fields.size()), 0});
    byText_[id] = static_cast<uint32_t>(documents.size());
    return documents.size() - 1;
}

// part must be another table with its lookup up to date: its fields are read by reference while
// the vectors here grow.
std::vector<size_t> KbFieldValueTable::replace(const std::vector<std::string>& uuids, const KbFieldValueTable& part) {
    // Each text of the part's numbers here, found once.
    std::vector<Id> here(part.texts.size(), static_cast<Id>(-1));
    auto idOf = [&](Id id) {
        if (here[id] == static_cast<Id>(-1)) here[id] = texts.intern(part.texts.text(id));
        return here[id];
    };
    std::vector<size_t> places;
    for (const std::string& uuid : uuids) {
        size_t document = 0, from = 0;
        const bool known = documentOf(uuid, document);
        const bool given = part.documentOf(uuid, from);
        if (!known && !given) continue;
        if (!known) document = addDocument(uuid);
        places.push_back(document);
        // Taken after addDocument, which may move the documents vector.
        Document& target = documents[document];
        // The new run goes to the end of fields: with 40 fields there and 3 given, the document
        // becomes first 40, count 3. When part lacks the document it stays at count 0, that is,
        // emptied.
        target.first = static_cast<uint32_t>(fields.size());
        target.count = 0;
        if (!given) continue;
        const Document& source = part.documents[from];
        for (uint32_t f = source.first; f < source.first + source.count; ++f) {
            const Field& field = part.fields[f];
            fields.push_back({idOf(field.key), idOf(field.type), static_cast<uint32_t>(values.size()), field.count});
            for (uint32_t v = field.first; v < field.first + field.count; ++v) values.push_back(idOf(part.values[v]));
        }
        target.count = source.count;
    }
    return places;
}

bool KbFieldValueTable::documentOf(std::string_view uuid, size_t& document) const {
    Id id = 0;
    // The text may be known without being a uuid: it then has 0 in byText_, or a number past its
    // end if it was interned after the last resize.
    if (!texts.find(uuid, id) || id >= byText_.size() || byText_[id] == 0) return false;
    document = byText_[id] - 1;
    return true;
}

// key is a number of this table's own pool. The pointer holds until fields grows or is cleared.
const KbFieldValueTable::Field* KbFieldValueTable::fieldOf(size_t document, Id key) const {
    const Document& d = documents[document];
    for (uint32_t f = d.first; f < d.first + d.count; ++f)
        if (fields[f].key == key) return &fields[f];
    return nullptr;
}

KbFieldTextMap KbFieldValueTable::textMap(size_t document) const {
    KbFieldTextMap out;
    const Document& d = documents[document];
    for (uint32_t f = d.first; f < d.first + d.count; ++f) {
        const Field& field = fields[f];
        KbFieldTexts& entry = out[std::string(texts.text(field.key))];
        entry.type = texts.text(field.type);
        entry.texts.reserve(field.count);
        for (uint32_t v = field.first; v < field.first + field.count; ++v)
            entry.texts.emplace_back(texts.text(values[v]));
    }
    return out;
}
