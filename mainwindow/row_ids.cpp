// The compact table of row ids by document id, and the rows by row id.
#include "mainwindow/row_ids_internal.h"

#include <algorithm>
#include <array>

namespace {

// Each byte's value as a hex digit of an id, -1 for any other byte.
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
    return values;
}();

// Where the 32 digits of a uuid in its usual form stand.
constexpr std::array<uint8_t, 32> kDigitPlaces = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                                  19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

// Uuids of a knowledge base are mostly random, but tests and imports write
// patterned ones: the slot comes from a full mix of both halves.
uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

bool RowIdTable::packed(std::string_view text, Key& key) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    uint64_t half[2] = {0, 0};
    int any = 0;  // negative once a byte is no digit
    for (size_t digit = 0; digit < kDigitPlaces.size(); ++digit) {
        const int value = kHexValues[static_cast<unsigned char>(text[kDigitPlaces[digit]])];
        any |= value;
        uint64_t& into = half[digit / 16];
        into = into << 4 | static_cast<uint64_t>(value & 15);
    }
    if (any < 0) return false;
    key = {half[0], half[1]};
    return true;
}

size_t RowIdTable::slotOf(const Key& key) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = Mix(key.high ^ Mix(key.low)) & mask;
    while (slots_[slot] != 0 && !(keys_[slots_[slot] - 1] == key)) slot = (slot + 1) & mask;
    return slot;
}

void RowIdTable::grow() { rehash(slots_.empty() ? 1024 : slots_.size() * 2); }

void RowIdTable::rehash(size_t slots) {
    std::vector<uint32_t>(slots, 0).swap(slots_);
    for (size_t i = 0; i < keys_.size(); ++i) slots_[slotOf(keys_[i])] = static_cast<uint32_t>(i + 1);
}

void RowIdTable::reserve(size_t count) {
    keys_.reserve(count);
    ids_.reserve(count);
    size_t slots = slots_.empty() ? 1024 : slots_.size();
    while (count * 4 > slots * 3) slots *= 2;
    if (slots != slots_.size()) rehash(slots);
}

int RowIdTable::find(std::string_view documentId) const {
    Key key;
    if (!packed(documentId, key)) {
        auto other = others_.find(std::string(documentId));
        return other != others_.end() ? other->second : 0;
    }
    if (slots_.empty()) return 0;
    const uint32_t at = slots_[slotOf(key)];
    return at != 0 ? ids_[at - 1] : 0;
}

std::pair<int, bool> RowIdTable::insert(std::string_view documentId, int id) {
    Key key;
    if (!packed(documentId, key)) {
        auto [other, added] = others_.try_emplace(std::string(documentId), id);
        return {other->second, added};
    }
    // At most three quarters full, so that a probe ends soon.
    if ((keys_.size() + 1) * 4 > slots_.size() * 3) grow();
    const size_t slot = slotOf(key);
    if (slots_[slot] != 0) return {ids_[slots_[slot] - 1], false};
    keys_.push_back(key);
    ids_.push_back(id);
    slots_[slot] = static_cast<uint32_t>(keys_.size());
    return {id, true};
}

void RowIdTable::assign(std::string_view documentId, int id) {
    Key key;
    if (!packed(documentId, key)) {
        others_[std::string(documentId)] = id;
        return;
    }
    auto [known, added] = insert(documentId, id);
    if (!added && known != id) ids_[slots_[slotOf(key)] - 1] = id;
}

void RowIdTable::clear() {
    // A later knowledge base may be small: its table starts small too.
    std::vector<Key>().swap(keys_);
    std::vector<int>().swap(ids_);
    std::vector<uint32_t>().swap(slots_);
    others_.clear();
}

size_t RowPositions::find(int id) const {
    if (!near(id)) {
        auto at = far_.find(id);
        return at == far_.end() ? npos : at->second;
    }
    const size_t at = static_cast<size_t>(id);
    return at < byId_.size() && byId_[at] != kNone ? byId_[at] : npos;
}

void RowPositions::set(int id, size_t index) {
    if (!near(id)) {
        far_[id] = index;
        return;
    }
    const size_t at = static_cast<size_t>(id);
    if (at >= byId_.size()) byId_.resize(std::max(at + 1, byId_.size() + byId_.size() / 2), kNone);
    if (byId_[at] == kNone) ++count_;
    byId_[at] = static_cast<uint32_t>(index);
}

void RowPositions::erase(int id) {
    if (!near(id)) {
        far_.erase(id);
        return;
    }
    const size_t at = static_cast<size_t>(id);
    if (at < byId_.size() && byId_[at] != kNone) {
        byId_[at] = kNone;
        --count_;
    }
}
