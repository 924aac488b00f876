// The design catalogue: the form and view designs of the open knowledge base,
// which of two designs of the same name counts, the name lookups built on
// them, and the duplicate check of the forms' unique fields. Parsing is
// costly and the catalogue is asked on every rebuild, so each of the three
// caches is keyed by the store's design signature and rebuilt only when it
// changed.
#include <SDL.h>

#include <algorithm>
#include <set>

#include "kbd/design_text.h"
#include "kbd/fields.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/window_host.h"

namespace {

// Forms and views sort by their names' keys, byte by byte.
bool DesignNameLess(const KbForm& a, const KbForm& b) { return KbdFieldKey(a.name) < KbdFieldKey(b.name); }
bool DesignNameLess(const KbView& a, const KbView& b) { return KbdFieldKey(a.name) < KbdFieldKey(b.name); }

// The value of a design field counts only as a single text.
std::string SingleDesignText(const KbdDocument& document, const char* field) {
    const KbdField* found = KbdFindField(document, field);
    if (!found || found->values.size() != 1 || !found->values[0].is_string()) return {};
    return found->values[0].get<std::string>();
}

// Walks a view's whole condition tree: every "$form" node names its form by
// the proper name, whatever the node's operator.
template <class Rename>
void CanonicalFormValues(KbViewCondition& condition, const Rename& rename) {
    if (KbdFieldKey(condition.field) == "$form") condition.value = rename(condition.value);
    for (KbViewCondition& child : condition.children) CanonicalFormValues(child, rename);
}

bool SignatureMatches(const std::string& signature, const std::string& key) {
    // An empty signature means the query failed: never a hit.
    return !signature.empty() && signature == key;
}

}  // namespace

DesignCatalogue::DesignCatalogue(WindowHost& host, LiveDocuments& live)
    : host_(host), live_(live), changesFollowed_(live.follow()) {}

std::string DesignCatalogue::designSignature() {
    // The signature cannot have changed while the file did not: the three
    // caches, asked one after the other in a rebuild, share one query.
    KnowledgeBase* kb = host_.knowledgeBase();
    const std::array<int64_t, 3> now = kb->changeMark();
    if (now != KnowledgeBase::kNoChangeMark && now == designSignatureMark_ && !designSignatureText_.empty())
        return designSignatureText_;
    designSignatureText_ = kb->designSignature();
    designSignatureMark_ = kb->outsideTransaction() && kb->changeMark() == now ? now : KnowledgeBase::kNoChangeMark;
    return designSignatureText_;
}

const std::vector<DesignCatalogue::LoadedDesign>& DesignCatalogue::designSources(const std::string& signature) {
    if (SignatureMatches(signature, loadedDesignsKey_)) return loadedDesigns_;
    loadedDesigns_.clear();
    KnowledgeBase* kb = host_.knowledgeBase();
    // The same rows as documents(View::Designs), found through the index of
    // field values instead of a look at every document.
    for (const KbDocumentInfo& row : kb->designDocuments()) {
        LoadedDesign design;
        design.id = row.uuid;
        design.title = row.title;
        KbdDocument document;
        KbDocumentInfo loaded;
        design.loaded = kb->loadDocument(row.uuid, document, loaded, design.loadError);
        if (design.loaded) {
            design.kind = SingleDesignText(document, "$Design");
            const KbdField* field = KbdFindField(document, "$Definition");
            design.definitionIsText = field && field->values.size() == 1 && field->values[0].is_string();
            std::string definition = SingleDesignText(document, "$Definition");
            if (design.kind == "form")
                design.parsed = KbFormParse(definition, design.form, design.parseError);
            else if (design.kind == "view")
                design.parsed = KbViewParse(definition, design.view, design.parseError);
        }
        loadedDesigns_.push_back(std::move(design));
    }
    loadedDesignsKey_ = signature;
    return loadedDesigns_;
}

std::map<std::string, DesignCatalogue::DesignInfo>& DesignCatalogue::designInfos() {
    if (!host_.knowledgeBase()) {
        designInfoCache_.clear();
        designInfoKey_.clear();
        return designInfoCache_;
    }
    std::string signature = designSignature();
    if (SignatureMatches(signature, designInfoKey_)) return designInfoCache_;

    designInfoCache_.clear();
    std::set<std::string> taken;
    for (const LoadedDesign& design : designSources(signature)) {
        DesignInfo info;
        info.name = design.title;
        if (!design.loaded) {
            info.error = design.loadError;
            designInfoCache_[design.id] = info;
            continue;
        }
        info.kind = design.kind;
        std::vector<std::string> names;
        if (design.kind == "form" || design.kind == "view") {
            info.ok = design.parsed;
            info.error = design.parseError;
        } else {
            info.error = "unbekannte Art \"" + info.kind + "\"";
        }
        if (info.ok && design.kind == "form") {
            info.name = design.form.name;
            info.isDefault = design.form.isDefault;
            info.aliases = design.form.alias;
            names = KbFormNames(design.form);
        } else if (info.ok) {
            info.name = design.view.name;
            names = {design.view.name};
        }
        if (info.ok) {
            // Forms and views have name spaces of their own; a clashing
            // design takes none of its names.
            std::vector<std::string> keys;
            for (const std::string& n : names) keys.push_back(info.kind + "\n" + KbdFieldKey(n));
            info.nameClash = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return taken.count(k); });
            if (!info.nameClash) taken.insert(keys.begin(), keys.end());
        }
        designInfoCache_[design.id] = info;
    }
    designInfoKey_ = signature;
    return designInfoCache_;
}

std::string DesignCatalogue::designArt(const DesignInfo& info) const {
    std::string word = info.kind == "form" ? "Maske" : info.kind == "view" ? "Ansicht" : info.kind;
    if (!info.ok) return word + " – fehlerhaft";
    if (info.nameClash) return word + " – unwirksam (Name doppelt)";
    if (info.isDefault) return word + " (Standard)";
    return word;
}

std::vector<KbForm> DesignCatalogue::loadForms() {
    // Without a knowledge base the cache stays: reopening the same file with
    // the same designs finds it again.
    if (!host_.knowledgeBase()) return {};
    std::string signature = designSignature();
    if (SignatureMatches(signature, formsKey_)) return forms_;

    std::set<std::string> taken;
    std::vector<KbForm> list;
    for (const LoadedDesign& design : designSources(signature)) {
        if (!design.loaded || design.kind != "form" || !design.definitionIsText) continue;
        if (!design.parsed) {
            SDL_Log("Maske \"%s\" übergangen: %s", design.title.c_str(), design.parseError.c_str());
            continue;
        }
        KbForm form = design.form;
        form.designId = design.id;
        std::vector<std::string> keys;
        for (const std::string& n : KbFormNames(form)) keys.push_back(KbdFieldKey(n));
        if (std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return taken.count(k); })) continue;
        taken.insert(keys.begin(), keys.end());
        list.push_back(std::move(form));
    }
    std::sort(list.begin(), list.end(), [](const KbForm& a, const KbForm& b) { return DesignNameLess(a, b); });
    formKeys_.clear();
    for (const KbForm& form : list)
        for (const std::string& n : KbFormNames(form)) formKeys_[KbdFieldKey(n)] = form.name;
    forms_ = list;
    formsKey_ = signature;
    return list;
}

std::vector<KbView> DesignCatalogue::loadViews() {
    if (!host_.knowledgeBase()) return {};
    std::string signature = designSignature();
    if (SignatureMatches(signature, viewsKey_)) return views_;

    loadForms();  // brings formKeys_ up to date for the canonical form names
    auto rename = [this](const std::string& name) { return canonicalForm(name); };
    std::set<std::string> taken;
    std::vector<KbView> list;
    for (const LoadedDesign& design : designSources(signature)) {
        if (!design.loaded || design.kind != "view" || !design.definitionIsText) continue;
        if (!design.parsed) {
            SDL_Log("Ansicht \"%s\" übergangen: %s", design.title.c_str(), design.parseError.c_str());
            continue;
        }
        KbView view = design.view;
        view.designId = design.id;
        if (!view.form.empty()) view.form = canonicalForm(view.form);
        if (view.hasSelect) CanonicalFormValues(view.select, rename);
        if (!taken.insert(KbdFieldKey(view.name)).second) continue;
        list.push_back(std::move(view));
    }
    std::sort(list.begin(), list.end(), [](const KbView& a, const KbView& b) { return DesignNameLess(a, b); });
    views_ = list;
    viewsKey_ = signature;
    return list;
}

std::string DesignCatalogue::canonicalForm(const std::string& name) const {
    auto found = formKeys_.find(KbdFieldKey(name));
    return found == formKeys_.end() ? name : found->second;
}

const KbForm* DesignCatalogue::formOf(const std::vector<KbForm>& list, const KbdDocument& document) const {
    const KbdField* field = KbdFindField(document, "$Form");
    if (!field || field->values.empty() || !field->values[0].is_string()) return nullptr;
    std::string name = field->values[0].get<std::string>();
    for (const KbForm& form : list)
        if (KbFormNamed(form, name)) return &form;
    return nullptr;
}

std::string DesignCatalogue::designNameTaken(const std::string& kind, const std::string& name,
                                             const std::string& ignoreId) {
    std::string key = KbdFieldKey(name);
    for (const auto& [id, info] : designInfos()) {
        if (id == ignoreId || !info.ok || info.kind != kind) continue;
        if (KbdFieldKey(info.name) == key) return id;
        for (const std::string& alias : info.aliases)
            if (KbdFieldKey(alias) == key) return id;
    }
    return {};
}

bool DesignCatalogue::readUniqueValues(KnowledgeBase& kb) {
    bool complete = true;
    uniqueValues_.clear();
    for (const KbForm& form : loadForms()) {
        bool unique =
            std::any_of(form.fields.begin(), form.fields.end(), [](const KbFormField& field) { return field.unique; });
        if (!unique) continue;
        UniqueValues kept;
        if (!kb.formFieldValues(KbFormNames(form), kept.values, kept.created)) {
            complete = false;
            continue;
        }
        kept.form = form;
        uniqueValues_.push_back(std::move(kept));
    }
    return complete;
}

bool DesignCatalogue::updateUniqueValues(KnowledgeBase& kb, const std::set<std::string>& changed, bool& same) {
    // Every read first: a failed one leaves the kept values as they were
    // for the full read that follows.
    std::vector<std::pair<KbDocumentValues, KbOrderKeys>> reads(uniqueValues_.size());
    for (size_t i = 0; i < uniqueValues_.size(); ++i)
        if (!kb.formFieldValuesOf(KbFormNames(uniqueValues_[i].form), changed, reads[i].first, reads[i].second))
            return false;
    same = true;
    for (size_t i = 0; i < uniqueValues_.size(); ++i) {
        UniqueValues& kept = uniqueValues_[i];
        auto& [values, created] = reads[i];
        // A document that left the form, went to the trash or was deleted
        // is no longer read; one that joined it is read for the first time.
        for (const std::string& uuid : changed) {
            auto was = kept.values.find(uuid);
            auto is = values.find(uuid);
            if (was == kept.values.end() && is == values.end()) continue;
            same = false;
            if (is == values.end()) {
                kept.values.erase(was);
                kept.created.erase(uuid);
                continue;
            }
            kept.values[uuid] = std::move(is->second);
            auto key = created.find(uuid);
            if (key == created.end())
                kept.created.erase(uuid);
            else
                kept.created[uuid] = std::move(key->second);
        }
    }
    return true;
}

void DesignCatalogue::checkDuplicates() {
    std::map<std::string, KbDuplicate> found;
    if (KnowledgeBase* kb = host_.knowledgeBase()) {
        // The values checked change only through the records of their own
        // documents. The result stands while the file is unchanged since
        // the last check. While the live list has seen every change since
        // (its mark is the file's), with the same designs, only the
        // documents it read again are read again: a save of one document
        // of a large form must not read the whole form.
        const std::array<int64_t, 3> now = kb->changeMark();
        const std::string signature = designSignature();
        const bool known =
            now != KnowledgeBase::kNoChangeMark && !signature.empty() && signature == duplicatesSignature_;
        bool same = known && now == duplicatesMark_;
        bool updated = false;
        if (known && !same && now == live_.mark() && live_.followsCompletely(changesFollowed_))
            updated = updateUniqueValues(*kb, live_.changedFor(changesFollowed_), same);
        if (same) {
            found = checkedDuplicates_;
        } else {
            bool complete = true;
            if (!updated) complete = readUniqueValues(*kb);
            for (const UniqueValues& kept : uniqueValues_)
                for (KbDuplicate& duplicate : KbFindDuplicates(kept.form, kept.values, kept.created))
                    found.emplace(duplicate.document, std::move(duplicate));  // the first entry stays
            checkedDuplicates_ = found;
            duplicatesSignature_ = complete ? signature : std::string();
        }
        duplicatesMark_ = kb->outsideTransaction() && kb->changeMark() == now ? now : KnowledgeBase::kNoChangeMark;
        if (duplicatesMark_ == KnowledgeBase::kNoChangeMark) duplicatesSignature_.clear();
        live_.takeChanges(changesFollowed_);
    } else {
        live_.changeAll(changesFollowed_);
    }
    // Only which documents are marked matters, not the values behind it.
    bool changed = found.size() != duplicates_.size();
    for (auto it = found.begin(); !changed && it != found.end(); ++it) changed = !duplicates_.count(it->first);
    duplicates_ = std::move(found);
    std::set<std::string> marked;
    for (const auto& [uuid, duplicate] : duplicates_) marked.insert(marked.end(), uuid);
    live_.setDuplicates(std::move(marked));
    if (!changed) return;

    SDL_Log("Doppelte Werte: %zu", duplicates_.size());
    if (duplicates_.size() > duplicateCount_) {
        std::string text = std::to_string(duplicates_.size()) + (duplicates_.size() == 1 ? " Dokument" : " Dokumente") +
                           " mit doppelten Werten – Ansicht \"Doppelte Werte\"";
        host_.setStatus(text);
    }
    duplicateCount_ = duplicates_.size();
    // The document windows' information lines name their duplicates.
    host_.updateAllInfos();
}

void DesignCatalogue::makeDesignCopy(KbdDocument& document) {
    const KbdField* kind = KbdFindField(document, "$Design");
    const KbdField* definition = KbdFindField(document, "$Definition");
    if (!kind || !definition || kind->values.size() != 1 || !kind->values[0].is_string() ||
        definition->values.size() != 1 || !definition->values[0].is_string())
        return;
    const std::string kindText = kind->values[0].get<std::string>();
    const std::string text = definition->values[0].get<std::string>();
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    std::string base = document.title;
    if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string())
        base = parsed["name"].get<std::string>();
    std::string candidate = "Kopie von " + base;
    for (int n = 2; !designNameTaken(kindText, candidate, "").empty(); ++n)
        candidate = "Kopie " + std::to_string(n) + " von " + base;
    std::string renamed;
    if (!KbDesignSetName(text, candidate, renamed)) return;
    document.title = candidate;
    KbdSetField(document, "$Definition", "text", {renamed});
}

void DesignCatalogue::defaultFormHint(const std::string& designId) {
    std::vector<std::string> defaults;
    for (const KbForm& form : loadForms())
        if (form.isDefault) defaults.push_back(form.name);
    if (defaults.size() < 2) return;
    const std::map<std::string, DesignInfo>& infos = designInfos();
    auto saved = infos.find(designId);
    if (saved == infos.end() || !saved->second.isDefault) return;
    std::string others;
    for (const std::string& name : defaults)
        if (KbdFieldKey(name) != KbdFieldKey(saved->second.name)) others += (others.empty() ? "" : ", ") + name;
    const std::string hint =
        "Auch " + others + " ist Standardmaske; es gilt " + defaults.front() + " (die erste nach Namen)";
    SDL_Log("%s", hint.c_str());
    host_.setStatus(hint);
    host_.requestFrame();
}

void DesignCatalogue::formRenamedHint(const std::string& oldName, const std::string& newName) {
    KnowledgeBase* kb = host_.knowledgeBase();
    const std::string oldKey = KbdFieldKey(oldName);
    if (!kb || oldKey == KbdFieldKey(newName) || !designNameTaken("form", oldName, "").empty()) return;
    std::map<std::string, std::map<std::string, KbFieldTexts>> fields;
    size_t documents = 0;
    if (kb->allFieldValues(fields)) {
        const std::map<std::string, DesignInfo>& infos = designInfos();
        for (const auto& [uuid, values] : fields) {
            auto form = values.find("$form");
            if (infos.count(uuid) || form == values.end()) continue;
            const std::vector<std::string>& texts = form->second.texts;
            if (std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return KbdFieldKey(t) == oldKey; }))
                ++documents;
        }
    }
    // A view names the form, or selects by it at any depth of its condition.
    auto selects = [&](auto& self, const KbViewCondition& node) -> bool {
        if (KbdFieldKey(node.field) == "$form" && KbdFieldKey(node.value) == oldKey) return true;
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const KbViewCondition& child) { return self(self, child); });
    };
    size_t views = 0;
    for (const KbView& view : loadViews())
        if (KbdFieldKey(view.form) == oldKey || (view.hasSelect && selects(selects, view.select))) ++views;
    if (documents == 0 && views == 0) return;
    const std::string text = std::to_string(documents) + (documents == 1 ? " Dokument" : " Dokumente") + " und " +
                             std::to_string(views) + (views == 1 ? " Ansicht" : " Ansichten") +
                             " nennen noch die Maske \"" + oldName + "\"";
    SDL_Log("%s", text.c_str());
    host_.setStatus(text + " (sie zeigen sie nicht mehr)");
    host_.requestFrame();
}
