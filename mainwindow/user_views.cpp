// User views: the field values of the live documents read once per change of
// the file, completed per document, and what a view selects among them.
#include "mainwindow/user_views.h"

#include <cstdlib>

#include "kbd/fields.h"
#include "kbd/media.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"

UserViews::UserViews(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs)
    : host_(host), live_(live), designs_(designs), changesFollowed_(live.follow()) {}

KbFieldTextMap UserViews::docValues(const KbDocumentInfo& row, const KbAllFieldValues& all) const {
    auto found = all.find(row.uuid);
    return completed(found != all.end() ? found->second : KbFieldTextMap{}, row);
}

KbFieldTextMap UserViews::completed(KbFieldTextMap values, const KbDocumentInfo& row) const {
    auto form = values.find("$form");
    if (form != values.end())
        for (std::string& text : form->second.texts) text = designs_.canonicalForm(text);
    std::vector<std::string> tags;
    tags.reserve(row.tags.size());
    for (const std::vector<std::string>& tag : row.tags) tags.push_back(TagListText({tag}));
    values["$title"] = KbFieldTexts{"text", {row.title}};
    values["$tags"] = KbFieldTexts{"text", std::move(tags)};
    values["$author"] = KbFieldTexts{"text", {row.author}};
    values["$changed"] = KbFieldTexts{"datetime", {row.changed}};
    values["$size"] = KbFieldTexts{"number", {std::to_string(row.size)}};
    return values;
}

std::string UserViews::viewCellText(const std::string& field, const KbFieldTexts* texts) const {
    if (!texts) return "";
    const bool size = KbdFieldKey(field) == "$size";
    const bool shown = texts->type == "date" || texts->type == "datetime" || texts->type == "names";
    if (!size && !shown && texts->texts.size() == 1) return texts->texts.front();
    FormRows rows(host_);
    KbdField typed;
    typed.name = field;
    typed.type = texts->type;
    std::string out;
    for (size_t i = 0; i < texts->texts.size(); ++i) {
        const std::string& text = texts->texts[i];
        if (i) out += "; ";
        if (size)
            out += KbSizeText(std::strtoll(text.c_str(), nullptr, 10));
        else if (shown)
            out += rows.fieldValueInput(typed, text);
        else
            out += text;
    }
    return out;
}

std::vector<const KbDocumentInfo*> UserViews::viewDocuments(const KbView& view,
                                                            const std::vector<const KbDocumentInfo*>& rows) {
    update();
    if (!view.hasSelect) return rows;
    // The condition's fields by the address of their names in it: the
    // lookup per row compares pointers, not texts.
    std::vector<std::pair<const std::string*, FieldColumn*>> fields;
    std::vector<const KbViewCondition*> open{&view.select};
    while (!open.empty()) {
        const KbViewCondition* c = open.back();
        open.pop_back();
        if (!c->field.empty()) fields.emplace_back(&c->field, &fieldColumn(c->field));
        for (const KbViewCondition& child : c->children) open.push_back(&child);
    }
    const KbDocumentInfo* row = nullptr;
    const std::function<const KbFieldTexts*(const std::string&)> fieldOfRow =
        [&](const std::string& name) -> const KbFieldTexts* {
        for (const auto& [written, column] : fields)
            if (written == &name) return fieldOf(row, *column);
        return KbViewField(valuesRead(row), name);
    };
    std::vector<const KbDocumentInfo*> out;
    for (const KbDocumentInfo* r : rows) {
        row = r;
        if (KbViewSelects(view.select, fieldOfRow)) out.push_back(r);
    }
    return out;
}

UserViews::FieldColumn& UserViews::fieldColumn(const std::string& name) {
    update();
    auto [at, added] = columns_.try_emplace(KbdFieldKey(name));
    if (added) {
        at->second.name = name;
        at->second.read = static_cast<size_t>(-1);  // filled by the first fieldOf
    }
    return at->second;
}

const KbFieldTexts* UserViews::fieldOf(const KbDocumentInfo* row, FieldColumn& column) {
    if (column.read != reads_) {
        column.live.assign(liveValues_.size(), nullptr);
        for (size_t i = 0; i < liveValues_.size(); ++i) column.live[i] = KbViewField(liveValues_[i], column.name);
        column.read = reads_;
    }
    // A row of the live list by its place alone: fieldColumn checked that
    // the list is the one read (a list read anew is a change of every
    // document), and comparing ids would touch every row's id once per
    // view and column.
    if (row >= liveData_ && row < liveData_ + liveUuids_.size())
        return column.live[static_cast<size_t>(row - liveData_)];
    if (auto live = liveIndex_.find(row->uuid); live != liveIndex_.end()) return column.live[live->second];
    return KbViewField(valuesRead(row), column.name);
}

void UserViews::update() {
    // Asked once per row of every view: the check that nothing changed
    // copies nothing.
    const std::vector<KbDocumentInfo>& live = live_.documents();
    if (complete_ && live_.followsCompletely(changesFollowed_) && live_.changedFor(changesFollowed_).empty() &&
        liveData_ == live.data() && liveUuids_.size() == live.size())
        return;
    live_.takeChanges(changesFollowed_);
    ++reads_;
    liveData_ = live.data();
    liveUuids_.clear();
    liveIndex_.clear();
    liveValues_.clear();
    others_.clear();
    all_.clear();
    KnowledgeBase* kb = host_.knowledgeBase();
    // A failed read keeps what it read; the next call reads again.
    complete_ = kb && kb->allFieldValues(all_);
    if (kb) ++valueReads_;
    liveUuids_.reserve(live.size());
    liveValues_.reserve(live.size());
    for (const KbDocumentInfo& row : live) {
        liveUuids_.push_back(row.uuid);
        // Moved out: only rows outside the live list are asked about later.
        auto entry = all_.extract(row.uuid);
        liveValues_.push_back(completed(entry ? std::move(entry.mapped()) : KbFieldTextMap{}, row));
    }
    liveIndex_.reserve(liveUuids_.size());
    for (size_t i = 0; i < liveUuids_.size(); ++i) liveIndex_.emplace(liveUuids_[i], i);
}

const KbFieldTextMap& UserViews::valuesOf(const KbDocumentInfo* row) {
    update();
    // A row of the live list is found by its place in it; a list read anew
    // in the same place with other rows is read again.
    for (int attempt = 0; row >= liveData_ && row < liveData_ + liveUuids_.size(); ++attempt) {
        const size_t at = static_cast<size_t>(row - liveData_);
        if (liveUuids_[at] == row->uuid) return liveValues_[at];
        if (attempt > 0) break;
        complete_ = false;
        update();
    }
    return valuesRead(row);
}

const KbFieldTextMap& UserViews::valuesRead(const KbDocumentInfo* row) {
    if (row >= liveData_ && row < liveData_ + liveUuids_.size()) {
        const size_t at = static_cast<size_t>(row - liveData_);
        if (liveUuids_[at] == row->uuid) return liveValues_[at];
    }
    // A copy of a live row: its document's values.
    if (auto live = liveIndex_.find(row->uuid); live != liveIndex_.end()) return liveValues_[live->second];
    auto known = others_.find(row->uuid);
    if (known == others_.end()) known = others_.emplace(row->uuid, docValues(*row, all_)).first;
    return known->second;
}
