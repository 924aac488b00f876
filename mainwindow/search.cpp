// The search bar above the document list: showing and hiding it, and running
// a query through the full-text index (trashed documents by their titles).
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/button.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "gui/layout.h"
#include "mainwindow/search_bar.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"

namespace {

// The uuids a search matched, as a set the list's documents are looked up
// in: open addressing over their positions in the store's packed answer,
// so a broad search of 100k matches makes no node nor string per match.
// Each slot keeps the upper half of its uuid's hash beside the position, so
// a probe compares texts only where the hashes agree (the texts lie far
// apart in memory: each comparison is a cache miss).
class MatchSet {
public:
    explicit MatchSet(const KbIdList& uuids) : uuids_(uuids) {
        size_t size = 16;
        while (size < uuids.size() * 2) size <<= 1;
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (size_t i = 0; i < uuids.size(); ++i) {
            const uint64_t hash = std::hash<std::string_view>{}(uuids[i]);
            size_t at = hash & mask_;
            while (slots_[at] != 0) at = (at + 1) & mask_;
            slots_[at] = (hash & kTagBits) | static_cast<uint32_t>(i + 1);
        }
    }
    bool contains(std::string_view uuid) const {
        const uint64_t hash = std::hash<std::string_view>{}(uuid);
        for (size_t at = hash & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
            const uint64_t slot = slots_[at];
            if ((slot & kTagBits) == (hash & kTagBits) && uuids_[(slot & 0xffffffffu) - 1] == uuid) return true;
        }
        return false;
    }

private:
    static constexpr uint64_t kTagBits = 0xffffffff00000000u;
    const KbIdList& uuids_;
    std::vector<uint64_t> slots_;  // hash tag | position + 1 of a uuid; 0: free
    size_t mask_ = 0;
};

// The rowids a search matched, looked up once per row of the list: a bit
// per rowid from the first hit to the last where that takes no more room
// than the rowids themselves (a broad search: the store numbers the list
// rows one after another), else a binary search.
class RowidSet {
public:
    explicit RowidSet(std::vector<int64_t> rowids) : rowids_(std::move(rowids)) {
        if (rowids_.empty()) return;
        first_ = rowids_.front();
        const uint64_t last = offset(rowids_.back());
        if (last / 64 >= rowids_.size()) return;
        bits_.assign(last / 64 + 1, 0);
        for (int64_t rowid : rowids_) bits_[offset(rowid) / 64] |= uint64_t{1} << (offset(rowid) % 64);
    }
    bool contains(int64_t rowid) const {
        if (bits_.empty()) return std::binary_search(rowids_.begin(), rowids_.end(), rowid);
        if (rowid < first_) return false;
        const uint64_t at = offset(rowid);
        return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64) & 1) != 0;
    }

private:
    uint64_t offset(int64_t rowid) const { return static_cast<uint64_t>(rowid) - static_cast<uint64_t>(first_); }

    std::vector<int64_t> rowids_;  // ascending
    int64_t first_ = 0;
    std::vector<uint64_t> bits_;
};

}  // namespace

std::string FoldCaseForSearch(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next == 0x84 || next == 0x96 || next == 0x9C) out[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return out;
}

void SearchBar::create(GuiPanel* listPane, GuiObject* list) {
    listPane_ = listPane;
    list_ = list;
    label_ = new GuiLabel(nullptr, -1, 0, 0, 64, 26, kPaneGrey, " Suchen:", GuiDefaultFont, GuiLabel::LeftAligned);
    text_ = new GuiTextCtrl(nullptr, -1, 0, 0, 200, 26, SDL_Color{255, 255, 255, 255}, UiTextFace(), 0);
    text_->name = "search";
    text_->selectionColour = SDL_Color{0, 120, 215, 255};
    text_->selectedTextColour = SDL_Color{255, 255, 255, 255};
    text_->tooltip = "Titel, Text, Tags und Felder; Wortanfänge genügen (Enter sucht, Escape schließt)";
    go_ = new GuiButton(nullptr, -1, 0, 0, 70, 26, kPaneGrey, "Suchen", GuiDefaultFont, 0);
    go_->name = "search_go";
    go_->tooltip = "Suchen (Enter)";
    close_ = new GuiButton(nullptr, -1, 0, 0, 28, 26, kPaneGrey, "x", GuiDefaultFont, 0);
    close_->name = "search_close";
    close_->tooltip = "Suche schließen (Escape)";

    for (GuiObject* widget : std::vector<GuiObject*>{label_, text_, go_, close_, list}) listPane->addChild(widget);
    auto* searchRow = new GuiBoxSizer(GuiSizerOrientation::Horizontal, 0);
    searchRow->add(label_, 0, 0, 0);
    searchRow->add(text_, 1, 0, 0);
    searchRow->add(go_, 0, 0, 0);
    searchRow->add(close_, 0, 0, 0);
    auto* column = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    column->add(searchRow, 0, GuiSizerFlag::ExpandAcross, 0);
    column->add(list, 1, GuiSizerFlag::ExpandAcross, 0);
    listPane->setSizer(column);
    for (GuiObject* widget : std::vector<GuiObject*>{label_, text_, go_, close_}) widget->h = 0;
    attachSearchBar(false);
    listPane->layout();
}

void SearchBar::attachSearchBar(bool attach) {
    if (!text_ || !listPane_) return;
    GuiObject* bar[] = {label_, text_, go_, close_};
    for (int i = 0; i < 4; ++i) {
        auto& children = listPane_->children;
        auto it = std::find(children.begin(), children.end(), bar[i]);
        bool inside = it != children.end();
        if (attach && !inside) {
            bar[i]->parent = listPane_;
            bar[i]->window = listPane_->window;
            children.insert(children.begin() + std::min<size_t>(static_cast<size_t>(i), children.size()), bar[i]);
        } else if (!attach && inside) {
            host_.forgetWidgets(bar[i]);
            listPane_->forgetChild(bar[i]);
        }
    }
}

void SearchBar::showSearch(bool show) {
    GuiObject* bar[] = {label_, text_, go_, close_};
    if (show) {
        if (!shown_) {
            shown_ = true;
            for (GuiObject* widget : bar) widget->h = 26;
            attachSearchBar(true);
            listPane_->layout();
            SDL_Log("Suche geöffnet");
        }
        MainAppWindow->root->setFocus(text_);
        host_.requestFrame();
        return;
    }
    if (shown_) {
        shown_ = false;
        if (FocusWithin(text_)) MainAppWindow->root->setFocus(list_);
        for (GuiObject* widget : bar) widget->h = 0;
        attachSearchBar(false);
        text_->setValueText("");
        listPane_->layout();
        SDL_Log("Suche geschlossen");
        if (!query_.empty()) {
            query_.clear();
            rebuild();
            host_.syncPreview();
        }
        host_.setStatus("");
    }
    host_.requestFrame();
}

void SearchBar::runSearch() {
    std::string query;
    text_->getValueText(query);
    query_ = TrimSpace(query);
    uint32_t started = SDL_GetTicks();
    rebuild();
    SDL_Log("Suche: %u ms", static_cast<unsigned>(SDL_GetTicks() - started));
    host_.syncPreview();
    if (query_.empty()) host_.setStatus("");
    host_.requestFrame();
}

void SearchBar::rebuild() {
    active_ = true;
    host_.refreshList();
    active_ = false;
}

bool SearchBar::handleButton(const GuiObject* source) {
    if (!source) return false;
    if (source == static_cast<GuiObject*>(close_)) {
        showSearch(false);
        return true;
    }
    if (source == static_cast<GuiObject*>(go_)) {
        runSearch();
        return true;
    }
    return false;
}

std::vector<KbDocumentInfo> SearchBar::filterBySearch(const std::vector<KbDocumentInfo>& documents) {
    std::vector<const KbDocumentInfo*> given;
    given.reserve(documents.size());
    for (const KbDocumentInfo& d : documents) given.push_back(&d);
    std::vector<KbDocumentInfo> kept;
    for (const KbDocumentInfo* d : searchMatches(given, KnowledgeBase::kNoChangeMark)) kept.push_back(*d);
    return kept;
}

std::vector<const KbDocumentInfo*> SearchBar::searchMatches(const std::vector<const KbDocumentInfo*>& documents,
                                                            const std::array<int64_t, 3>& readAt) {
    // The window holds the rows: the store only names the matches. Rows
    // read from the file as it is now are matched by the rowids of their
    // list rows, which touches none of their texts; after a change since,
    // a rowid may name another document, and the uuids decide.
    KnowledgeBase& kb = *host_.knowledgeBase();
    std::vector<int64_t> rowids;
    bool byRowid = readAt != KnowledgeBase::kNoChangeMark && kb.changeMark() == readAt;
    if (byRowid) {
        rowids = kb.searchRowids(query_);
        byRowid = kb.changeMark() == readAt;
    }
    const RowidSet hitRowids(byRowid ? std::move(rowids) : std::vector<int64_t>());
    KbIdList uuids;
    if (!byRowid) uuids = kb.searchIdList(query_);
    const MatchSet hitUuids(uuids);
    auto isHit = [&](const KbDocumentInfo* d) {
        return byRowid ? hitRowids.contains(d->rowid) : hitUuids.contains(d->uuid);
    };
    std::vector<std::string> words;
    std::string word;
    for (char c : query_ + " ") {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (!word.empty()) words.push_back(FoldCaseForSearch(word));
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<const KbDocumentInfo*> kept;
    for (const KbDocumentInfo* d : documents) {
        bool keep = isHit(d);
        if (!keep && d->deleted) {
            std::string title = FoldCaseForSearch(d->title);
            keep = true;
            for (const std::string& w : words)
                if (title.find(w) == std::string::npos) keep = false;
        }
        if (keep) kept.push_back(d);
    }
    host_.setStatus(std::to_string(kept.size()) + " Treffer für „" + query_ + "“");
    SDL_Log("Suche \"%s\": %d Treffer", query_.c_str(), static_cast<int>(kept.size()));
    return kept;
}
