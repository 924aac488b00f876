// The live documents: the full read, the read of the changed rows merged
// into the kept ones, the roles and filings per entry, and the views and
// counts derived from them.
#include "mainwindow/live_documents.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "core/invariant.h"

namespace {

constexpr std::array<int64_t, 3> kNoStoreMark = KnowledgeBase::kNoChangeMark;

// The kept rows without those of the changed documents, with their fresh
// rows merged in by the lists' order.
void MergeChangedRows(std::vector<KbDocumentInfo>& kept, const std::set<std::string>& changed,
                      std::vector<KbDocumentInfo> fresh) {
    std::sort(fresh.begin(), fresh.end(), KnowledgeBase::listsBefore);
    std::vector<KbDocumentInfo> merged;
    merged.reserve(kept.size() + fresh.size());
    size_t next = 0;
    for (KbDocumentInfo& row : kept) {
        if (changed.count(row.uuid)) continue;
        while (next < fresh.size() && KnowledgeBase::listsBefore(fresh[next], row))
            merged.push_back(std::move(fresh[next++]));
        merged.push_back(std::move(row));
    }
    while (next < fresh.size()) merged.push_back(std::move(fresh[next++]));
    kept = std::move(merged);
}

// Places [first, second) of a response forest.
using Run = std::pair<size_t, size_t>;

// The runs sorted and joined where they meet or overlap.
void JoinRuns(std::vector<Run>& runs) {
    std::sort(runs.begin(), runs.end());
    size_t out = 0;
    for (const Run& run : runs) {
        if (out > 0 && run.first <= runs[out - 1].second)
            runs[out - 1].second = std::max(runs[out - 1].second, run.second);
        else
            runs[out++] = run;
    }
    runs.resize(out);
}

// Whether a place lies in one of the joined runs.
bool InRuns(const std::vector<Run>& runs, size_t place) {
    auto after = std::upper_bound(runs.begin(), runs.end(), Run{place, SIZE_MAX});
    return after != runs.begin() && place < std::prev(after)->second;
}

}  // namespace

// N a decimal from 1 on, without leading zeros.
bool LiveDocuments::untitledNumberOf(std::string_view title, uint64_t& number) {
    static constexpr std::string_view prefix = "Unbenannt ";
    if (title.size() <= prefix.size() || title.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t digits = title.size() - prefix.size();
    // Larger numbers are never reached by counting up from 1.
    if (digits > 18 || title[prefix.size()] == '0') return false;
    number = 0;
    for (size_t i = prefix.size(); i < title.size(); ++i) {
        if (title[i] < '0' || title[i] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(title[i] - '0');
    }
    return true;
}

// Every document the response map names gets a place in one depth-first
// order, so that a document and all that answer it, directly or further
// down, take one run of places: "is an ancestor of" becomes "its run holds
// the place", and a chain of thousands of responses costs no walk up per
// member. Walking up the map from a response meets each document above it
// once and ends at one that answers nothing or where it came round again;
// so the members of a cycle are each other's ancestors and ancestors of all
// that hangs below the cycle: each member's run is the whole of that.
struct LiveDocuments::ResponseForest {
    explicit ResponseForest(const std::map<std::string, std::string>& parents) {
        auto nodeFor = [&](const std::string& uuid) {
            auto [it, added] = node.try_emplace(uuid, node.size());
            return it->second;
        };
        std::vector<std::pair<size_t, size_t>> links;  // response, what it answers
        links.reserve(parents.size());
        for (const auto& [response, parent] : parents) links.emplace_back(nodeFor(response), nodeFor(parent));
        const size_t count = node.size();
        std::vector<long> up(count, -1);
        std::vector<std::vector<size_t>> below(count);
        for (const auto& [response, parent] : links) {
            up[response] = static_cast<long>(parent);
            below[parent].push_back(response);
        }

        // The cycles: from each document not yet seen up to one that answers
        // nothing, one seen before, or one of this walk (a cycle).
        std::vector<char> state(count, 0);  // 0 unseen, 1 on this walk, 2 done
        std::vector<char> inCycle(count, 0);
        std::vector<std::vector<size_t>> cycles;
        std::vector<size_t> walk;
        for (size_t start = 0; start < count; ++start) {
            walk.clear();
            long at = static_cast<long>(start);
            for (; at >= 0 && state[static_cast<size_t>(at)] == 0; at = up[static_cast<size_t>(at)]) {
                state[static_cast<size_t>(at)] = 1;
                walk.push_back(static_cast<size_t>(at));
            }
            if (at >= 0 && state[static_cast<size_t>(at)] == 1) {
                cycles.emplace_back(std::find(walk.begin(), walk.end(), static_cast<size_t>(at)), walk.end());
                for (size_t member : cycles.back()) inCycle[member] = 1;
            }
            for (size_t w : walk) state[w] = 2;
        }

        place.assign(count, 0);
        runEnd.assign(count, 0);
        runBegin.assign(count, 0);
        size_t next = 0;
        // Depth first from a document with an explicit stack; members of a
        // cycle are placed with their cycle, never as someone's answer.
        std::vector<std::pair<size_t, size_t>> stack;  // document, next answer
        auto placeTree = [&](size_t top) {
            stack.assign(1, {top, 0});
            runBegin[top] = place[top] = next++;
            while (!stack.empty()) {
                auto& [at, i] = stack.back();
                if (i == below[at].size()) {
                    runEnd[at] = next;
                    stack.pop_back();
                    continue;
                }
                const size_t answer = below[at][i++];
                if (inCycle[answer]) continue;
                runBegin[answer] = place[answer] = next++;
                stack.emplace_back(answer, 0);
            }
        };
        for (size_t top = 0; top < count; ++top)
            if (up[top] < 0) placeTree(top);
        for (const std::vector<size_t>& cycle : cycles) {
            const size_t begin = next;
            for (size_t member : cycle) place[member] = next++;
            for (size_t member : cycle)
                for (size_t answer : below[member])
                    if (!inCycle[answer]) placeTree(answer);
            for (size_t member : cycle) {
                runBegin[member] = begin;
                runEnd[member] = next;
            }
        }
        size = next;
    }

    // The document's node, -1 when the response map does not name it.
    long nodeOf(std::string_view uuid) const {
        auto found = node.find(uuid);
        return found == node.end() ? -1 : static_cast<long>(found->second);
    }
    // The places of the node and of all that have it as an ancestor.
    Run run(long n) const { return {runBegin[static_cast<size_t>(n)], runEnd[static_cast<size_t>(n)]}; }

    std::unordered_map<std::string_view, size_t> node;  // views into the response map
    std::vector<size_t> place, runBegin, runEnd;        // per node
    size_t size = 0;
};

LiveDocuments::LiveDocuments() = default;
LiveDocuments::~LiveDocuments() = default;

const LiveDocuments::ResponseForest& LiveDocuments::forest() {
    if (!forest_) forest_ = std::make_unique<ResponseForest>(parents_);
    return *forest_;
}

unsigned char LiveDocuments::roleOf(const std::string& uuid) const {
    unsigned char role = 0;
    if (rolesParents_.count(uuid)) role |= kResponse;
    if (rolesAnswered_.count(uuid)) role |= kAnswered;
    if (rolesDuplicates_.count(uuid)) role |= kDuplicate;
    return role;
}

unsigned char LiveDocuments::roleOf(const KbDocumentInfo* d) const {
    if (inLive(d)) {
        const size_t at = static_cast<size_t>(d - cache_.data());
        if (at < roles_.size()) return roles_[at];
    }
    return roleOf(d->uuid);
}

void LiveDocuments::updateRoles() {
    if (roles_.size() == cache_.size() && duplicates_ == rolesDuplicates_ && parents_ == rolesParents_) return;
    rolesParents_ = parents_;
    rolesAnswered_.clear();
    for (const auto& [response, parent] : parents_) rolesAnswered_.insert(parent);
    rolesDuplicates_ = duplicates_;
    // The few uuids that have a role find their entries.
    roles_.assign(cache_.size(), 0);
    auto mark = [&](const std::string& uuid, unsigned char role) {
        const size_t at = entryOf(uuid);
        if (at != SIZE_MAX) roles_[at] |= role;
    };
    for (const auto& [response, parent] : rolesParents_) {
        mark(response, kResponse);
        mark(parent, kAnswered);
    }
    for (const std::string& uuid : rolesDuplicates_) mark(uuid, kDuplicate);
}

void LiveDocuments::indexEntries() { std::vector<uint32_t>().swap(entrySlots_); }

size_t LiveDocuments::entryOf(std::string_view uuid) const {
    if (entrySlots_.empty()) {
        size_t size = 16;
        while (size < cache_.size() * 2) size *= 2;
        entrySlots_.assign(size, 0);
        for (size_t i = 0; i < cache_.size(); ++i) {
            size_t slot = std::hash<std::string_view>()(cache_[i].uuid) & (size - 1);
            while (entrySlots_[slot] != 0) slot = (slot + 1) & (size - 1);
            entrySlots_[slot] = static_cast<uint32_t>(i + 1);
        }
    }
    const size_t mask = entrySlots_.size() - 1;
    for (size_t slot = std::hash<std::string_view>()(uuid) & mask; entrySlots_[slot] != 0; slot = (slot + 1) & mask) {
        const size_t at = entrySlots_[slot] - 1;
        if (cache_[at].uuid == uuid) return at;
    }
    return SIZE_MAX;
}

std::pair<const int*, const int*> LiveDocuments::filedIn(size_t i) const {
    const uint32_t run = liveFiled_[i];
    if (run == kNotFiled) return {nullptr, nullptr};
    const int* first = filedRuns_.data() + run + 1;
    return {first, first + filedRuns_[run]};
}

uint32_t LiveDocuments::addRun(const std::vector<int>& folders) {
    const auto run = static_cast<uint32_t>(filedRuns_.size());
    filedRuns_.push_back(static_cast<int>(folders.size()));
    filedRuns_.insert(filedRuns_.end(), folders.begin(), folders.end());
    return run;
}

void LiveDocuments::compactRuns() {
    // Runs of entries read again stay behind as garbage: once they are
    // most of the runs, the kept ones move together.
    size_t used = 0;
    for (uint32_t run : liveFiled_)
        if (run != kNotFiled) used += 1 + static_cast<size_t>(filedRuns_[run]);
    if (filedRuns_.size() <= 2 * used + 1024) return;
    std::vector<int> runs;
    runs.reserve(used);
    for (uint32_t& run : liveFiled_) {
        if (run == kNotFiled) continue;
        const auto from = filedRuns_.begin() + run;
        const uint32_t moved = static_cast<uint32_t>(runs.size());
        runs.insert(runs.end(), from, from + 1 + *from);
        run = moved;
    }
    filedRuns_ = std::move(runs);
}

void LiveDocuments::markLinks() {
    liveLinked_.assign(cache_.size(), 0);
    for (const std::string& uuid : linked_)
        if (const size_t at = entryOf(uuid); at != SIZE_MAX) liveLinked_[at] = 1;
}

void LiveDocuments::index(const KnowledgeBase::DocumentList& list) {
    roles_.clear();  // found again for the new rows
    rowIds_.assign(cache_.size(), 0);
    rowIdTable_.reserve(cache_.size());
    indexEntries();
    // Each filed entry's folders in one run, in the order the filings come.
    std::vector<int> folderIndex;
    folderIndex.reserve(list.folders.size());
    for (const std::string& folder : list.folders) folderIndex.push_back(filedFolderOf(folder));
    std::vector<std::pair<size_t, int>> filed;  // entry, folder
    filed.reserve(list.filings.size());
    for (const auto& [entry, folder] : list.filings) filed.emplace_back(entry, folderIndex[folder]);
    std::stable_sort(filed.begin(), filed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    filedRuns_.clear();
    filedRuns_.reserve(2 * filed.size());
    liveFiled_.assign(cache_.size(), kNotFiled);
    std::vector<int> folders;
    for (size_t k = 0; k < filed.size();) {
        const size_t entry = filed[k].first;
        folders.clear();
        for (; k < filed.size() && filed[k].first == entry; ++k) folders.push_back(filed[k].second);
        liveFiled_[entry] = addRun(folders);
    }
    // The links came as a mark per entry; the uuids they name are read
    // when a change needs them.
    liveLinked_ = list.linked;
    linkedKnown_ = false;
}

bool LiveDocuments::update(const std::array<int64_t, 3>& now) {
    KnowledgeBase& kb = *kb_;
    // Only rows this connection read, for the same identity (whose read
    // marks and favourites they show), and nothing read inside a
    // transaction, which may still roll back.
    if (now == kNoStoreMark || mark_ == kNoStoreMark || now[0] != mark_[0] || seq_ < 0 ||
        readFor_ != kb.identity.identity || !kb.outsideTransaction())
        return false;
    // The entries' own vectors are as long as the list whenever it was read.
    if (rowIds_.size() != cache_.size() || liveFiled_.size() != cache_.size()) return false;
    int64_t upTo = 0;
    std::set<std::string> changed;
    // A change that left nothing in the log (indexes or personal rows
    // computed again, blobs removed) cannot be placed; past a few thousand
    // documents the whole list costs less than the rows one by one.
    constexpr size_t kMostChangedRows = 2000;
    if (!kb.listChanges(seq_, upTo, changed) || upTo == seq_ || changed.size() > kMostChangedRows) return false;
    if (changed.empty()) {
        // Records that change no row (the knowledge base's name): every
        // entry stays where it is.
        keepPlaceIfUnchanged(now, upTo);
        return true;
    }
    std::vector<KbDocumentInfo> fresh, trashed, conflicts;
    std::vector<std::pair<std::string, std::string>> filings;
    if (!kb.documentRows(changed, fresh) || !kb.filingsOf(changed, filings) ||
        !kb.viewRows(KnowledgeBase::View::Trash, changed, trashed) ||
        !kb.viewRows(KnowledgeBase::View::Conflicts, changed, conflicts))
        return false;
    MergeChangedRows(trash_, changed, std::move(trashed));
    MergeChangedRows(conflicts_, changed, std::move(conflicts));
    std::vector<std::string> linked = kb.linkedDocuments();
    std::sort(fresh.begin(), fresh.end(), KnowledgeBase::listsBefore);

    // The folders of the documents read again.
    std::unordered_map<std::string_view, std::vector<int>> freshFolders;
    for (const auto& [folder, document] : filings) freshFolders[document].push_back(filedFolderOf(folder));
    const bool linksChanged = !linkedKnown_ || linked != linked_;
    linked_ = std::move(linked);
    linkedKnown_ = true;

    // The kept rows in their order with the fresh rows merged in; a kept row
    // keeps its row id and its run of folders.
    std::unordered_set<std::string_view> replaced(changed.begin(), changed.end());
    std::vector<KbDocumentInfo> merged;
    std::vector<int> ids;
    std::vector<uint32_t> filed;
    std::vector<char> links;
    std::vector<unsigned char> roles;
    const size_t size = cache_.size() + fresh.size();
    merged.reserve(size);
    ids.reserve(size);
    filed.reserve(size);
    links.reserve(size);
    const bool rolesKnown = roles_.size() == cache_.size();
    if (rolesKnown) roles.reserve(size);
    size_t next = 0;
    auto takeFresh = [&](const KbDocumentInfo* before) {
        for (; next < fresh.size() && (!before || KnowledgeBase::listsBefore(fresh[next], *before)); ++next) {
            auto f = freshFolders.find(fresh[next].uuid);
            filed.push_back(f != freshFolders.end() ? addRun(f->second) : kNotFiled);
            links.push_back(std::binary_search(linked_.begin(), linked_.end(), fresh[next].uuid));
            if (rolesKnown) roles.push_back(roleOf(fresh[next].uuid));
            ids.push_back(0);
            merged.push_back(std::move(fresh[next]));
        }
    };
    std::vector<int> movedTo(cache_.size(), -1);
    uint64_t number = 0;
    for (const KbDocumentInfo& row : fresh)
        if (untitledNumberOf(row.title, number)) ++untitled_[number];
    for (size_t i = 0; i < cache_.size(); ++i) {
        if (replaced.count(cache_[i].uuid)) {
            if (untitledNumberOf(cache_[i].title, number)) {
                auto counted = untitled_.find(number);
                if (counted != untitled_.end() && --counted->second == 0) untitled_.erase(counted);
            }
            continue;
        }
        takeFresh(&cache_[i]);
        movedTo[i] = static_cast<int>(merged.size());
        ids.push_back(rowIds_[i]);
        filed.push_back(liveFiled_[i]);
        links.push_back(liveLinked_[i]);
        if (rolesKnown) roles.push_back(roles_[i]);
        merged.push_back(std::move(cache_[i]));
    }
    takeFresh(nullptr);
    replaceEntries(std::move(merged), std::move(movedTo));
    rowIds_ = std::move(ids);
    liveFiled_ = std::move(filed);
    liveLinked_ = std::move(links);
    roles_ = std::move(roles);
    indexEntries();
    if (linksChanged) markLinks();
    compactRuns();
    noteChanged(changed);

    keepPlaceIfUnchanged(now, upTo);
    return true;
}

void LiveDocuments::keepPlaceIfUnchanged(const std::array<int64_t, 3>& now, int64_t upTo) {
    // Kept for the next change only when nothing changed while reading;
    // else the next read reads everything.
    if (kb_->changeMark() == now) {
        mark_ = now;
        seq_ = upTo;
    } else {
        mark_ = kNoStoreMark;
        seq_ = -1;
    }
}

bool LiveDocuments::passOver(int64_t logged) {
    if (!kb_ || !valid_ || mark_ == kNoStoreMark || seq_ < 0 || !kb_->outsideTransaction()) return false;
    int64_t count = 0;
    std::string err;
    if (!kb_->logCount(seq_, count, err) || count != logged) return false;
    const int64_t position = kb_->logPosition();
    if (position < 0) return false;
    seq_ = position;
    mark_ = kb_->changeMark();
    return true;
}

void LiveDocuments::refresh() {
    valid_ = false;
    forest_.reset();  // it names the documents by views into parents_
    parents_ = kb_ ? kb_->responseParents() : std::map<std::string, std::string>{};
    documents();
}

const std::vector<KbDocumentInfo>& LiveDocuments::documents() {
    if (valid_) return cache_;
    // What was read last is still the file's content when the file has not
    // changed since: the same connection, no change through it and none
    // through another one. After a change whose records the log names, only
    // the rows of those documents are read again.
    const std::array<int64_t, 3> now = kb_ ? kb_->changeMark() : kNoStoreMark;
    const bool reread = now == kNoStoreMark || now != mark_;
    if (reread) incremental_ = kb_ && update(now);
    if (reread && !incremental_) {
        KnowledgeBase::DocumentList list;
        mark_ = kNoStoreMark;
        seq_ = -1;
        replaceEntries({}, std::vector<int>(cache_.size(), -1));
        filedFolders_.clear();
        filedFolderIndex_.clear();
        linked_.clear();
        linkedKnown_ = false;
        trash_.clear();
        conflicts_.clear();
        if (kb_) {
            // The log position before the rows: what is logged while they
            // are read is read again after the next change.
            const int64_t seq = kb_->logPosition();
            list = kb_->documentList();
            cache_ = std::move(list.rows);
            trash_ = kb_->documents(KnowledgeBase::View::Trash);
            conflicts_ = kb_->documents(KnowledgeBase::View::Conflicts);
            // Not kept when read inside a transaction, which may still roll
            // back what was read without counting as a change. A change by
            // another connection during the reads shows in the data version
            // after the mark was taken: the next read reads again.
            if (kb_->outsideTransaction() && kb_->changeMark() == now) {
                mark_ = now;
                // A failed read gives no rows: rows merged into it would
                // stay wrong, so an empty list is read in full next time.
                seq_ = cache_.empty() ? -1 : seq;
                readFor_ = kb_->identity.identity;
            }
        }
        index(list);
        readInFull_ = true;
        noteEverything();
        untitled_.clear();
        uint64_t number = 0;
        for (const KbDocumentInfo& row : cache_)
            if (untitledNumberOf(row.title, number)) ++untitled_[number];
    }
    // The response map is read before the documents (refresh).
    updateRoles();
    liveParents_.clear();
    if (!parents_.empty())
        for (size_t i = 0; i < cache_.size(); ++i)
            if (roles_[i] & kAnswered) liveParents_.insert(cache_[i].uuid);
    valid_ = true;
    TAVRI_INVARIANT(roles_.size() == cache_.size() && liveFiled_.size() == cache_.size() &&
                    liveLinked_.size() == cache_.size() && rowIds_.size() == cache_.size());
    return cache_;
}

void LiveDocuments::replaceEntries(std::vector<KbDocumentInfo> entries, std::vector<int> movedTo) {
    if (!cache_.empty()) {
        retired_.push_back({std::move(cache_), std::move(movedTo)});
        ++generation_;
    }
    cache_ = std::move(entries);
}

const KbDocumentInfo* LiveDocuments::successorOf(const KbDocumentInfo* d) const {
    if (inLive(d)) return d;
    for (size_t g = 0; g < retired_.size(); ++g) {
        const std::vector<KbDocumentInfo>& entries = retired_[g].entries;
        if (entries.empty() || d < entries.data() || d >= entries.data() + entries.size()) continue;
        // Down the later reads while the entry moved on.
        size_t at = static_cast<size_t>(d - entries.data());
        for (; g < retired_.size(); ++g) {
            const int next = retired_[g].movedTo[at];
            if (next < 0) return &retired_[g].entries[at];
            at = static_cast<size_t>(next);
        }
        return &cache_[at];
    }
    return nullptr;
}

uint64_t LiveDocuments::nextUntitled(const std::set<uint64_t>& taken) {
    documents();
    uint64_t number = 1;
    while (untitled_.count(number) || taken.count(number)) ++number;
    return number;
}

std::vector<const KbDocumentInfo*> LiveDocuments::derivedView(KnowledgeBase::View view) {
    std::vector<const KbDocumentInfo*> out;
    if (!kb_) return out;
    const std::vector<KbDocumentInfo>& live = documents();
    switch (view) {
    case KnowledgeBase::View::All:
        out.reserve(live.size());
        for (const KbDocumentInfo& d : live) out.push_back(&d);
        break;
    case KnowledgeBase::View::Favorites:
        for (const KbDocumentInfo& d : live)
            if (d.favorite) out.push_back(&d);
        break;
    case KnowledgeBase::View::Unlinked:
        for (size_t i = 0; i < live.size(); ++i)
            if (!liveLinked_[i]) out.push_back(&live[i]);
        break;
    case KnowledgeBase::View::Unfiled: {
        // A response goes where its filed ancestors are: it leaves the
        // unfiled list when a live ancestor is filed.
        std::vector<Run> belowFiled;
        const ResponseForest* tree = parents_.empty() ? nullptr : &forest();
        if (tree)
            for (size_t i = 0; i < live.size(); ++i)
                if (liveFiled_[i] != kNotFiled && (roles_[i] & kAnswered))
                    if (long n = tree->nodeOf(live[i].uuid); n >= 0) belowFiled.push_back(tree->run(n));
        JoinRuns(belowFiled);
        for (size_t i = 0; i < live.size(); ++i) {
            const KbDocumentInfo& d = live[i];
            if (liveFiled_[i] != kNotFiled) continue;
            if ((roles_[i] & kResponse) && !belowFiled.empty()) {
                const long n = tree->nodeOf(d.uuid);
                if (n >= 0 && InRuns(belowFiled, tree->place[static_cast<size_t>(n)])) continue;
            }
            out.push_back(&d);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

std::vector<KbDocumentInfo> LiveDocuments::viewList(KnowledgeBase::View view) {
    if (!kb_) return {};
    switch (view) {
    case KnowledgeBase::View::All:
        return documents();
    // These are parts of the list of all documents (live, no designs, in
    // its order): taken from it instead of asking again.
    case KnowledgeBase::View::Favorites:
    case KnowledgeBase::View::Unlinked:
    case KnowledgeBase::View::Unfiled: {
        std::vector<KbDocumentInfo> out;
        for (const KbDocumentInfo* d : derivedView(view)) out.push_back(*d);
        return out;
    }
    case KnowledgeBase::View::Designs:
        return kb_->designDocuments();
    // Read with the live documents, and kept up to date with them.
    case KnowledgeBase::View::Trash:
        documents();
        return trash_;
    case KnowledgeBase::View::Conflicts:
        documents();
        return conflicts_;
    default:
        return kb_->documents(view);
    }
}

std::vector<KbDocumentInfo> LiveDocuments::folderDocuments(const std::string& folderId) {
    std::vector<KbDocumentInfo> out;
    for (const KbDocumentInfo* d : folderView(folderId)) out.push_back(*d);
    return out;
}

std::vector<const KbDocumentInfo*> LiveDocuments::folderView(const std::string& folderId) {
    std::vector<const KbDocumentInfo*> out;
    if (!kb_) return out;
    const std::vector<KbDocumentInfo>& live = documents();
    std::vector<char> direct(live.size(), 0);
    const int folder = folderIndex(folderId);
    for (size_t i = 0; i < live.size() && folder >= 0; ++i)
        if (const auto [first, last] = filedIn(i); std::find(first, last, folder) != last) {
            out.push_back(&live[i]);
            direct[i] = 1;
        }
    if (parents_.empty() || out.empty()) return out;
    // Then the responses below them, in the list's order.
    const ResponseForest& tree = forest();
    std::vector<Run> below;
    for (size_t i = 0; i < live.size(); ++i)
        if (direct[i] && (roles_[i] & kAnswered))
            if (long n = tree.nodeOf(live[i].uuid); n >= 0) below.push_back(tree.run(n));
    JoinRuns(below);
    for (size_t i = 0; i < live.size() && !below.empty(); ++i) {
        if (direct[i] || !(roles_[i] & kResponse)) continue;
        const long n = tree.nodeOf(live[i].uuid);
        if (n >= 0 && InRuns(below, tree.place[static_cast<size_t>(n)])) out.push_back(&live[i]);
    }
    return out;
}

std::vector<KbDocumentInfo> LiveDocuments::documentsWithDuplicates() {
    std::vector<KbDocumentInfo> out;
    for (const KbDocumentInfo* d : duplicatesView()) out.push_back(*d);
    return out;
}

std::vector<const KbDocumentInfo*> LiveDocuments::duplicatesView() {
    std::vector<const KbDocumentInfo*> out;
    if (!kb_ || duplicates_.empty()) return out;
    // The live rows know whether they are marked.
    const std::vector<KbDocumentInfo>& live = documents();
    updateRoles();
    for (size_t i = 0; i < live.size(); ++i)
        if (roles_[i] & kDuplicate) out.push_back(&live[i]);
    return out;
}

std::vector<LiveDocuments::Counts> LiveDocuments::folderCounts() {
    const std::vector<KbDocumentInfo>& live = documents();
    std::vector<Counts> counts(filedFolders_.size());
    // A document the response map does not name counts in its own folders;
    // the others count in every folder whose run of places holds theirs.
    const ResponseForest* tree = parents_.empty() ? nullptr : &forest();
    std::vector<std::vector<Run>> runs(tree ? filedFolders_.size() : 0);
    std::vector<size_t> liveUpTo, unreadUpTo;  // live and unread documents before each place
    if (tree) {
        liveUpTo.assign(tree->size + 1, 0);
        unreadUpTo.assign(tree->size + 1, 0);
    }
    for (size_t i = 0; i < live.size(); ++i) {
        const KbDocumentInfo& d = live[i];
        const long n = tree && (roles_[i] & (kResponse | kAnswered)) ? tree->nodeOf(d.uuid) : -1;
        if (n >= 0) {
            const size_t at = tree->place[static_cast<size_t>(n)] + 1;
            liveUpTo[at] = 1;
            unreadUpTo[at] = d.unread ? 1 : 0;
        }
        const auto [first, last] = filedIn(i);
        for (const int* f = first; f != last; ++f) {
            const int folder = *f;
            if (n >= 0) {
                runs[static_cast<size_t>(folder)].push_back(tree->run(n));
                continue;
            }
            Counts& c = counts[static_cast<size_t>(folder)];
            ++c.total;
            if (d.unread) ++c.unread;
        }
    }
    if (!tree) return counts;
    for (size_t at = 1; at < liveUpTo.size(); ++at) {
        liveUpTo[at] += liveUpTo[at - 1];
        unreadUpTo[at] += unreadUpTo[at - 1];
    }
    for (size_t folder = 0; folder < runs.size(); ++folder) {
        JoinRuns(runs[folder]);
        for (const Run& run : runs[folder]) {
            counts[folder].total += liveUpTo[run.second] - liveUpTo[run.first];
            counts[folder].unread += unreadUpTo[run.second] - unreadUpTo[run.first];
        }
    }
    return counts;
}

int LiveDocuments::folderIndex(const std::string& folderUuid) const {
    auto known = filedFolderIndex_.find(folderUuid);
    return known != filedFolderIndex_.end() ? known->second : -1;
}

int LiveDocuments::filedFolderOf(const std::string& folderUuid) {
    auto [it, added] = filedFolderIndex_.try_emplace(folderUuid, static_cast<int>(filedFolders_.size()));
    if (added) filedFolders_.push_back(folderUuid);
    return it->second;
}

int LiveDocuments::rowIdOf(std::string_view documentId) {
    auto [id, added] = rowIdTable_.insert(documentId, nextRowId_);
    if (added) ++nextRowId_;
    return id;
}

int LiveDocuments::rowIdOf(const KbDocumentInfo& d) {
    if (!inLive(&d)) return rowIdOf(d.uuid);
    const size_t at = static_cast<size_t>(&d - cache_.data());
    if (at >= rowIds_.size()) return rowIdOf(d.uuid);
    if (rowIds_[at] == 0) rowIds_[at] = rowIdOf(d.uuid);
    return rowIds_[at];
}

void LiveDocuments::forgetRowIds() {
    rowIdTable_.clear();
    std::fill(rowIds_.begin(), rowIds_.end(), 0);
}

size_t LiveDocuments::follow() {
    followers_.emplace_back();
    return followers_.size() - 1;
}

LiveDocuments::Changes LiveDocuments::takeChanges(size_t follower) {
    Changes taken = std::move(followers_[follower]);
    followers_[follower] = Changes{{}, false};
    return taken;
}

void LiveDocuments::noteChanged(const std::set<std::string>& documents) {
    for (Changes& follower : followers_) follower.documents.insert(documents.begin(), documents.end());
}

void LiveDocuments::noteEverything() {
    for (Changes& follower : followers_) follower.everything = true;
}
