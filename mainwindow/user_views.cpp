// User views: the field values of the live documents, read once per change
// of the file (of the changed documents only when few changed), the fields
// views ask for found per document, and what a view selects among them.
#include "mainwindow/user_views.h"

#include <algorithm>
#include <cstdlib>

#include "kbd/fields.h"
#include "kbd/media.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/local_times.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"

namespace {

// What a cell shows of one value of a field of that type.
std::string ShownValue(FormRows& rows, KbdField& typed, bool size, const std::string& text) {
    if (size) return KbSizeText(std::strtoll(text.c_str(), nullptr, 10));
    return rows.fieldValueInput(typed, text);
}

bool ShownAsTyped(std::string_view type) { return type == "date" || type == "datetime" || type == "names"; }

}  // namespace

// One node of a view's condition while it is evaluated over many rows.
struct UserViews::Test {
    enum Kind { All, Any, Not, Leaf } kind = Leaf;
    const KbViewCondition* condition = nullptr;
    std::vector<size_t> children;
    Column* column = nullptr;  // leaves of a known kind
    bool comparesValues = false;
    bool holdsFor[2][2] = {};         // by whether the field has values, and whether any passed
    std::vector<signed char> passes;  // per text number: whether it passes, -1 before it was asked
};

UserViews::UserViews(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, FormRows& formRows)
    : host_(host), live_(live), designs_(designs), formRows_(formRows), changesFollowed_(live.follow()) {}

UserViews::~UserViews() = default;

std::string UserViews::viewCellText(const std::string& field, const KbFieldTexts* texts) const {
    if (!texts) return "";
    const bool size = KbdFieldKey(field) == "$size";
    const bool shown = ShownAsTyped(texts->type);
    if (!size && !shown && texts->texts.size() == 1) return texts->texts.front();
    KbdField typed;
    typed.name = field;
    typed.type = texts->type;
    std::string out;
    for (size_t i = 0; i < texts->texts.size(); ++i) {
        if (i) out += "; ";
        out += size || shown ? ShownValue(formRows_, typed, size, texts->texts[i]) : texts->texts[i];
    }
    return out;
}

void UserViews::startFill() {
    ++fill_;
    times_ = std::make_unique<LocalTimes>();
}

UserViews::Id UserViews::shown(Column& column, Id type, Id value) {
    if (!column.size && !ShownAsTyped(text(type))) return value;
    const bool names = !column.size && text(type) == "names";
    if (column.shownType == kNoText && !names) column.shownType = type;
    if (column.shownFill != fill_) {
        column.shownFill = fill_;
        column.shownOther.clear();
    }
    Id* known = nullptr;
    if (type == column.shownType) {
        if (value >= column.shownOf.size()) column.shownOf.resize(table_.texts.size(), kNoText);
        known = &column.shownOf[value];
    } else {
        known = &column.shownOther.try_emplace(uint64_t(type) << 32 | value, kNoText).first->second;
    }
    if (*known != kNoText) return *known;
    std::string out;
    if (!column.size && text(type) == "datetime") {
        if (!times_) times_ = std::make_unique<LocalTimes>();
        out = times_->of(text(value));
    }
    if (out.empty()) {
        KbdField typed;
        typed.name = column.name;
        typed.type = text(type);
        out = ShownValue(formRows_, typed, column.size, std::string(text(value)));
    }
    // Names are few and shown in every fill anew: kept once.
    return *known = names ? intern(out) : table_.texts.add(out);
}

UserViews::Id UserViews::cellOf(Column& column, const Values& values) {
    if (values.count == 1) return shown(column, values.type, values.texts[0]);
    std::string out;
    for (uint32_t i = 0; i < values.count; ++i) {
        if (i) out += "; ";
        out += text(shown(column, values.type, values.texts[i]));
    }
    // Of the many documents with several values most share theirs with others.
    return intern(out);
}

UserViews::Id UserViews::joined(const Values& values) {
    if (values.count == 1) return values.texts[0];
    std::string out;
    for (uint32_t i = 0; i < values.count; ++i) {
        if (i) out += "; ";
        out += text(values.texts[i]);
    }
    return intern(out);
}

std::vector<const KbDocumentInfo*> UserViews::viewDocuments(const KbView& view,
                                                            const std::vector<const KbDocumentInfo*>& rows) {
    update();
    if (!view.hasSelect) return rows;
    std::vector<Test> tests;
    auto compile = [&](auto& self, const KbViewCondition& c) -> size_t {
        const size_t at = tests.size();
        tests.emplace_back();
        tests[at].condition = &c;
        const std::string& op = c.op;
        if (op == "all" || op == "any" || op == "not") {
            tests[at].kind = op == "all" ? Test::All : op == "any" ? Test::Any : Test::Not;
            for (const KbViewCondition& child : c.children) {
                const size_t inner = self(self, child);
                tests[at].children.push_back(inner);
            }
            return at;
        }
        Test& leaf = tests[at];
        if (op == "exists" || op == "missing" || op == "ne" || op == "eq" || op == "lt" || op == "gt" ||
            op == "contains")
            leaf.column = &column(c.field);
        leaf.comparesValues = op != "exists" && op != "missing";
        for (int has = 0; has < 2; ++has)
            for (int any = 0; any < 2; ++any) leaf.holdsFor[has][any] = KbViewLeafHolds(c, has != 0, any != 0);
        return at;
    };
    compile(compile, view.select);
    std::vector<const KbDocumentInfo*> out;
    for (const KbDocumentInfo* r : rows)
        if (holds(tests, 0, placeOf(r))) out.push_back(r);
    return out;
}

bool UserViews::holds(std::vector<Test>& tests, size_t test, size_t slot) {
    Test& t = tests[test];
    switch (t.kind) {
    case Test::All:
        for (size_t child : t.children)
            if (!holds(tests, child, slot)) return false;
        return true;
    case Test::Any:
        for (size_t child : t.children)
            if (holds(tests, child, slot)) return true;
        return false;
    case Test::Not:
        return !t.children.empty() && !holds(tests, t.children.front(), slot);
    case Test::Leaf:
        break;
    }
    if (!t.column) return false;
    const Values values = valuesAt(slot, *t.column);
    const bool has = values.count > 0;
    bool any = false;
    if (has && t.comparesValues) {
        for (uint32_t i = 0; i < values.count && !any; ++i) {
            const Id id = values.texts[i];
            if (id >= t.passes.size()) t.passes.resize(table_.texts.size(), -1);
            signed char& passes = t.passes[id];
            if (passes < 0) passes = KbViewValuePasses(*t.condition, text(id)) ? 1 : 0;
            any = passes != 0;
        }
    }
    return t.holdsFor[has][any];
}

UserViews::Column& UserViews::column(const std::string& name) {
    update();
    const std::string key = KbdFieldKey(name);
    auto [at, added] = columns_.try_emplace(key);
    if (added) {
        at->second.name = name;
        at->second.size = key == "$size";
        at->second.fromRow =
            key == "$title" || key == "$tags" || key == "$author" || key == "$changed" || key == "$size";
    }
    return at->second;
}

UserViews::Values UserViews::fieldOf(const KbDocumentInfo* row, Column& column) {
    return valuesAt(placeOf(row), column);
}

UserViews::Values UserViews::valuesAt(size_t slot, Column& column) {
    if (column.read != reads_) {
        column.entries.clear();
        column.values.clear();
        column.keyLooked = false;
        column.shownType = kNoText;
        column.shownOf.clear();
        column.read = reads_;
    }
    const uint32_t document = documentAt_[slot];
    if (document >= column.entries.size()) column.entries.resize(table_.documents.size(), {kUnknown, 0, 0});
    Column::Entry& entry = column.entries[document];
    if (entry.type == kUnknown) entry = entryOf(column, document);
    if (entry.type == kNoText) return {};
    return {entry.type, column.values.data() + entry.first, entry.count};
}

UserViews::Column::Entry UserViews::entryOf(Column& column, uint32_t document) {
    const uint32_t first = static_cast<uint32_t>(column.values.size());
    if (column.fromRow) {
        const KbDocumentInfo* row = rowOf_[document];
        if (!row) return {kNoText, 0, 0};
        const std::string key = KbdFieldKey(column.name);
        Id type = 0;
        if (key == "$title") {
            type = intern("text");
            column.values.push_back(table_.texts.add(row->title));
        } else if (key == "$tags") {
            type = intern("text");
            for (const std::vector<std::string>& tag : row->tags) column.values.push_back(intern(TagListText({tag})));
        } else if (key == "$author") {
            type = intern("text");
            column.values.push_back(intern(row->author));
        } else if (key == "$changed") {
            type = intern("datetime");
            column.values.push_back(table_.texts.add(row->changed));
        } else {
            type = intern("number");
            column.values.push_back(intern(std::to_string(row->size)));
        }
        return {type, first, static_cast<uint32_t>(column.values.size()) - first};
    }
    if (!column.keyLooked) {
        column.keyLooked = true;
        if (!table_.texts.find(KbdFieldKey(column.name), column.key)) column.key = kNoText;
    }
    const KbFieldValueTable::Field* field = column.key == kNoText ? nullptr : table_.fieldOf(document, column.key);
    if (!field) return {kNoText, 0, 0};
    column.values.insert(column.values.end(), table_.values.begin() + field->first,
                         table_.values.begin() + field->first + field->count);
    return {field->type, first, field->count};
}

uint32_t UserViews::documentFor(std::string_view uuid) {
    size_t document = 0;
    // A row without values gets a document without fields.
    if (!table_.documentOf(uuid, document)) document = table_.addDocument(uuid);
    if (document >= rowOf_.size()) rowOf_.resize(table_.documents.size(), nullptr);
    return static_cast<uint32_t>(document);
}

size_t UserViews::placeOf(const KbDocumentInfo* row) {
    // A row of the live list by its place alone: the caller asked for the
    // values of the list as read (a list read anew is a change), and
    // comparing ids would touch every row's id once per view and column.
    if (row >= liveData_ && row < liveData_ + liveCount_) return static_cast<size_t>(row - liveData_);
    if (byUuid_.empty())
        for (size_t i = 0; i < liveCount_; ++i) byUuid_.emplace(liveData_[i].uuid, i);
    if (auto known = byUuid_.find(row->uuid); known != byUuid_.end()) return known->second;
    // Another row: its document's values, the system values of the row as given.
    others_.push_back(*row);
    const uint32_t document = documentFor(row->uuid);
    rowOf_[document] = &others_.back();
    for (auto& [key, column] : columns_)
        if (document < column.entries.size()) column.entries[document].type = kUnknown;
    documentAt_.push_back(document);
    byUuid_.emplace(others_.back().uuid, documentAt_.size() - 1);
    return documentAt_.size() - 1;
}

void UserViews::update() {
    // Asked once per view and column: the check that nothing changed
    // copies nothing.
    const std::vector<KbDocumentInfo>& live = live_.documents();
    KnowledgeBase* kb = host_.knowledgeBase();
    if (complete_ && kb == readFrom_ && live_.followsCompletely(changesFollowed_) &&
        live_.changedFor(changesFollowed_).empty() && liveData_ == live.data() && liveCount_ == live.size())
        return;
    const bool followed = complete_ && kb && kb == readFrom_ && live_.followsCompletely(changesFollowed_);
    const LiveDocuments::Changes changes = live_.takeChanges(changesFollowed_);
    // The documents of the live rows before, without the other rows.
    std::vector<uint32_t> before = std::move(documentAt_);
    before.resize(std::min(before.size(), liveCount_));
    byUuid_.clear();
    others_.clear();
    maps_.clear();
    liveData_ = live.data();
    liveCount_ = live.size();
    documentAt_.clear();
    // After a change of a few documents only theirs are read, unless a
    // design is among them: a form renamed or given another alias changes
    // the proper form name of documents that did not change.
    constexpr size_t kMostChanged = 2000;
    if (followed && !changes.everything && changes.documents.size() <= kMostChanged &&
        readChanged(*kb, changes.documents)) {
        std::vector<char> changed(table_.documents.size(), 0);
        for (const std::string& uuid : changes.documents) {
            size_t document = 0;
            if (table_.documentOf(uuid, document)) changed[document] = 1;
        }
        placeLiveRows(&before, &changed);
        return;
    }
    readAll(kb);
    placeLiveRows(nullptr, nullptr);
}

void UserViews::readAll(KnowledgeBase* kb) {
    ++reads_;
    ++fill_;  // the shown texts were of the numbers of the last read
    readFrom_ = kb;
    rowOf_.clear();
    // A failed read keeps what it read; the next call reads again.
    if (kb) {
        complete_ = kb->allFieldValues(table_);
        ++valueReads_;
    } else {
        table_.clear();
        complete_ = false;
    }
    std::vector<size_t> all(table_.documents.size());
    for (size_t d = 0; d < all.size(); ++d) all[d] = d;
    nameForms(all);
}

bool UserViews::readChanged(KnowledgeBase& kb, const std::set<std::string>& changed) {
    Id design = kNoText;
    const bool designs = table_.texts.find("$design", design);
    auto isDesign = [&](const KbFieldValueTable& table, std::string_view uuid, Id key) {
        size_t document = 0;
        return key != kNoText && table.documentOf(uuid, document) && table.fieldOf(document, key);
    };
    for (const std::string& uuid : changed)
        if (designs && isDesign(table_, uuid, design)) return false;
    KbFieldValueTable part;
    if (!kb.fieldValuesOf(changed, part)) return false;
    Id partDesign = kNoText;
    if (part.texts.find("$design", partDesign))
        for (const std::string& uuid : changed)
            if (isDesign(part, uuid, partDesign)) return false;
    ++valueReads_;
    ++changedValueReads_;
    const std::vector<size_t> documents = table_.replace({changed.begin(), changed.end()}, part);
    nameForms(documents);
    // Their entries are worked out again; the keys of new fields looked up.
    for (auto& [key, column] : columns_) {
        column.keyLooked = false;
        for (size_t document : documents)
            if (document < column.entries.size()) column.entries[document].type = kUnknown;
    }
    return true;
}

void UserViews::nameForms(const std::vector<size_t>& documents) {
    // Forms by their proper names, so that aliases and differently written
    // names select and show as the form; each distinct text asked once.
    Id form = 0;
    if (!table_.texts.find("$form", form)) return;
    std::unordered_map<Id, Id> proper;
    for (size_t d : documents) {
        const KbFieldValueTable::Field* field = table_.fieldOf(d, form);
        if (!field) continue;
        for (uint32_t v = field->first; v < field->first + field->count; ++v) {
            auto [at, added] = proper.try_emplace(table_.values[v], 0);
            if (added) at->second = intern(designs_.canonicalForm(std::string(text(table_.values[v]))));
            table_.values[v] = at->second;
        }
    }
}

void UserViews::placeLiveRows(const std::vector<uint32_t>* before, const std::vector<char>* changed) {
    documentAt_.resize(liveCount_);
    // The rows that did not change keep their order among themselves: each
    // takes the document of the next unchanged row before, when that is its
    // document; every other row is looked up by its uuid.
    size_t next = 0;
    auto unchanged = [&](size_t at) {
        const uint32_t document = (*before)[at];
        return document >= changed->size() || !(*changed)[document];
    };
    for (size_t i = 0; i < liveCount_; ++i) {
        const KbDocumentInfo& row = liveData_[i];
        if (before) {
            while (next < before->size() && !unchanged(next)) ++next;
            if (next < before->size()) {
                const uint32_t document = (*before)[next];
                if (text(table_.documents[document].uuid) == row.uuid) {
                    documentAt_[i] = document;
                    ++next;
                    continue;
                }
            }
        }
        documentAt_[i] = documentFor(row.uuid);
    }
    if (!before) putInLiveOrder();
    rowOf_.assign(table_.documents.size(), nullptr);
    for (size_t i = 0; i < liveCount_; ++i) rowOf_[documentAt_[i]] = &liveData_[i];
}

void UserViews::putInLiveOrder() {
    // The views go through the live rows in their order, and a column keeps
    // its entries by document: with the documents in the store's order each
    // row's entry would be a miss of the cache, per view and column.
    constexpr uint32_t kUnplaced = static_cast<uint32_t>(-1);
    std::vector<uint32_t> order, placeOf(table_.documents.size(), kUnplaced);
    order.reserve(table_.documents.size());
    auto place = [&](uint32_t document) {
        if (placeOf[document] != kUnplaced) return;
        placeOf[document] = static_cast<uint32_t>(order.size());
        order.push_back(document);
    };
    for (size_t i = 0; i < liveCount_; ++i) place(documentAt_[i]);
    for (size_t d = 0; d < table_.documents.size(); ++d) place(static_cast<uint32_t>(d));
    table_.reorder(order);
    for (size_t i = 0; i < liveCount_; ++i) documentAt_[i] = placeOf[documentAt_[i]];
}

const KbFieldTextMap& UserViews::valuesOf(const KbDocumentInfo* row) {
    update();
    // A row of the live list is found by its place in it; a list read anew
    // in the same place with other rows is read again.
    if (row >= liveData_ && row < liveData_ + liveCount_ &&
        text(table_.documents[documentAt_[static_cast<size_t>(row - liveData_)]].uuid) != row->uuid) {
        complete_ = false;
        update();
    }
    const size_t slot = placeOf(row);
    auto known = maps_.find(slot);
    if (known != maps_.end()) return known->second;
    KbFieldTextMap values = table_.textMap(documentAt_[slot]);
    for (const char* name : {"$title", "$tags", "$author", "$changed", "$size"}) {
        Column& c = column(name);
        const Values v = valuesAt(slot, c);
        KbFieldTexts& texts = values[name];
        texts.type = text(v.type);
        texts.texts.clear();
        for (uint32_t i = 0; i < v.count; ++i) texts.texts.emplace_back(text(v.texts[i]));
    }
    return maps_.emplace(slot, std::move(values)).first->second;
}
