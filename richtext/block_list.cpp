// The shared block list: blocks in reference-counted chunks, copied on the
// first write while another list (an undo snapshot, a copied document) still
// holds them.
#include "richtext/rich_text.h"

#include <algorithm>

namespace {

// Chunks are split above twice this size; after many erasures the list is
// packed into chunks of this size again.
constexpr size_t kChunkBlocks = 64;

}  // namespace

// Sharing has two levels: lists share chunks, and chunks share blocks. Because the items are
// pointers, copying a chunk before a write duplicates up to 128 pointers and none of the block
// contents.
struct RtBlockList::Chunk {
    std::vector<std::shared_ptr<RtBlock>> items;
};

const RtBlock& RtBlockList::const_iterator::operator*() const { return *list_->chunks_[chunk_]->items[item_]; }

// Relies on no chunk being empty: after the last item it moves to item 0 of the next chunk without
// checking that there is one. That is why erase drops a chunk it has emptied.
RtBlockList::const_iterator& RtBlockList::const_iterator::operator++() {
    if (++item_ == list_->chunks_[chunk_]->items.size()) {
        ++chunk_;
        item_ = 0;
    }
    return *this;
}

RtBlockList::RtBlockList(std::initializer_list<RtBlock> blocks) {
    // The elements of an initializer list are const, so they are copied once into a vector that
    // the other constructor can move from.
    std::vector<RtBlock> copies(blocks);
    *this = RtBlockList(std::move(copies));
}

RtBlockList::RtBlockList(std::vector<RtBlock>&& blocks) {
    for (size_t i = 0; i < blocks.size(); i += kChunkBlocks) {
        auto chunk = std::make_shared<Chunk>();
        const size_t n = std::min(kChunkBlocks, blocks.size() - i);
        chunk->items.reserve(n);
        for (size_t k = 0; k < n; ++k) chunk->items.push_back(std::make_shared<RtBlock>(std::move(blocks[i + k])));
        chunks_.push_back(std::move(chunk));
    }
    reindex();
}

// Must follow every change to the number or the fill of the chunks, since chunkOf and the size
// depend on it. Chunks of 64, 64 and 10 blocks give starts 0, 64, 128 and size 138.
void RtBlockList::reindex() {
    starts_.resize(chunks_.size());
    size_t n = 0;
    for (size_t c = 0; c < chunks_.size(); ++c) {
        starts_[c] = n;
        n += chunks_[c]->items.size();
    }
    size_ = n;
}

// Finds the last chunk that starts at or before i: with starts 0, 64, 128, index 70 gives upper
// bound 2 and so chunk 1. The list must not be empty, or the subtraction wraps around.
size_t RtBlockList::chunkOf(size_t i) const {
    return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
}

const RtBlock& RtBlockList::operator[](size_t i) const {
    const size_t c = chunkOf(i);
    return *chunks_[c]->items[i - starts_[c]];
}

RtBlockList::Chunk& RtBlockList::writableChunk(size_t c) {
    if (chunks_[c].use_count() > 1) chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
    return *chunks_[c];
}

RtBlock& RtBlockList::operator[](size_t i) {
    const size_t c = chunkOf(i);
    // The chunk has to be made writable first: copying it raises the use count of its blocks, and
    // that count tells the next line that the block itself is still shared. A reference kept while
    // the list is copied would write into the copy too.
    std::shared_ptr<RtBlock>& node = writableChunk(c).items[i - starts_[c]];
    if (node.use_count() > 1) node = std::make_shared<RtBlock>(*node);
    return *node;
}

void RtBlockList::insertNode(size_t index, std::shared_ptr<RtBlock> node) {
    // An empty list has no start to look up, so it gets a chunk and a fresh index first.
    if (chunks_.empty()) {
        chunks_.push_back(std::make_shared<Chunk>());
        reindex();
    }
    const size_t c = index >= size_ ? chunks_.size() - 1 : chunkOf(index);
    Chunk& chunk = writableChunk(c);
    const size_t at = std::min(index, size_) - starts_[c];
    chunk.items.insert(chunk.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    if (chunk.items.size() > 2 * kChunkBlocks) {
        auto tail = std::make_shared<Chunk>();
        tail->items.assign(std::make_move_iterator(chunk.items.begin() + kChunkBlocks),
                           std::make_move_iterator(chunk.items.end()));
        // The moved pointers are null by now and are cut off here. A chunk that reached 129 blocks
        // ends up as 64 and 65.
        chunk.items.resize(kChunkBlocks);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
    }
    reindex();
}

void RtBlockList::insert(size_t index, RtBlock block) {
    insertNode(index, std::make_shared<RtBlock>(std::move(block)));
}

// The pointer is copied before the list changes, so other may be this same list. The block stays
// shared until one side writes to it.
void RtBlockList::insertShared(size_t index, const RtBlockList& other, size_t j) {
    const size_t c = other.chunkOf(j);
    insertNode(index, other.chunks_[c]->items[j - other.starts_[c]]);
}

void RtBlockList::erase(size_t index) { erase(index, index + 1); }

void RtBlockList::erase(size_t from, size_t to) {
    to = std::min(to, size_);
    if (to <= from) return;
    // Chunk by chunk from the back, so that indices before stay valid.
    while (to > from) {
        // For 60 to 130 in chunks of 64 this takes 128 to 130, then 64 to 128, then 60 to 64. The
        // starts are not refreshed in between, but those of the chunks still to visit remain
        // right.
        const size_t c = chunkOf(to - 1);
        const size_t first = std::max(from, starts_[c]);
        Chunk& chunk = writableChunk(c);
        chunk.items.erase(chunk.items.begin() + static_cast<std::ptrdiff_t>(first - starts_[c]),
                          chunk.items.begin() + static_cast<std::ptrdiff_t>(to - starts_[c]));
        if (chunk.items.empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        to = first;
    }
    reindex();
    // Erasures can leave many small chunks; packing them again keeps a copy
    // of the list near one pointer per kChunkBlocks blocks.
    if (chunks_.size() > 4 + 2 * (size_ / kChunkBlocks)) {
        std::vector<std::shared_ptr<Chunk>> packed;
        for (const auto& chunk : chunks_) {
            for (const auto& node : chunk->items) {
                if (packed.empty() || packed.back()->items.size() == kChunkBlocks)
                    packed.push_back(std::make_shared<Chunk>());
                // Copies the pointer, so blocks stay shared with snapshots although the chunks are
                // new.
                packed.back()->items.push_back(node);
            }
        }
        chunks_ = std::move(packed);
        reindex();
    }
}

void RtBlockList::clear() {
    chunks_.clear();
    reindex();
}

// Compares identity, not content: two equal blocks stored separately give false.
bool RtBlockList::shares(size_t i, const RtBlockList& other, size_t j) const {
    const size_t c = chunkOf(i);
    const size_t d = other.chunkOf(j);
    return chunks_[c]->items[i - starts_[c]] == other.chunks_[d]->items[j - other.starts_[d]];
}

bool RtBlockList::operator==(const RtBlockList& other) const {
    if (size_ != other.size_) return false;
    if (starts_ == other.starts_) {
        // The same layout (a document and its snapshot): chunks still shared
        // are equal without a look inside.
        for (size_t c = 0; c < chunks_.size(); ++c) {
            if (chunks_[c] == other.chunks_[c]) continue;
            // Equal starts and equal total size mean that both chunks hold the same number of
            // blocks, so one index serves both.
            const auto& x = chunks_[c]->items;
            const auto& y = other.chunks_[c]->items;
            for (size_t k = 0; k < x.size(); ++k)
                if (x[k] != y[k] && !(*x[k] == *y[k])) return false;
        }
        return true;
    }
    // With different chunk borders the lists are walked block by block; a shared block is
    // recognised by its address.
    auto a = begin();
    auto b = other.begin();
    for (; a != end(); ++a, ++b) {
        if (&*a == &*b) continue;
        if (!(*a == *b)) return false;
    }
    return true;
}
