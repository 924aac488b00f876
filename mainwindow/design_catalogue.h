// The design catalogue: the form and view designs of the open knowledge
// base, which of two designs of the same name counts, the name lookups built
// on them, the duplicate check of the forms' unique fields, and the document
// menu's items for new documents with a form. Parsing is costly and the
// catalogue is asked on every rebuild, so each cache is keyed by the store's
// design signature and rebuilt only when it changed. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kbd/form.h"
#include "kbd/form_rules.h"
#include "kbd/view.h"
#include "store/knowledge_base.h"

class GuiMenu;
struct GuiMenuItem;
class LiveDocuments;
class WindowHost;

class DesignCatalogue {
public:
    // What the window knows of one design document.
    struct DesignInfo {
        std::string kind;
        std::string name;
        bool ok = false;
        bool nameClash = false;
        std::string error;
        bool isDefault = false;
        std::vector<std::string> aliases;
    };

    DesignCatalogue(WindowHost& host, LiveDocuments& live);

    // Every design document by uuid, parsed and checked for name clashes.
    std::map<std::string, DesignInfo>& designInfos();
    // "Maske", "Ansicht (Standard)", "Maske – fehlerhaft", ...: the list's Art column.
    std::string designArt(const DesignInfo& info) const;
    // The forms and views that count, by name; the others are logged.
    std::vector<KbForm> loadForms();
    std::vector<KbView> loadViews();
    // The proper name of a form named by its name or an alias.
    std::string canonicalForm(const std::string& name) const;
    const KbForm* formOf(const std::vector<KbForm>& forms, const KbdDocument& document) const;
    // The uuid of another design of the kind that already has the name (or
    // alias); empty when it is free.
    std::string designNameTaken(const std::string& kind, const std::string& name, const std::string& ignoreId);

    // Checks the unique fields of every form again where a document that
    // takes part may have changed; a change of the marked set is logged and
    // handed to the live documents.
    void checkDuplicates();
    // The documents whose unique values clash, with what clashes.
    const std::map<std::string, KbDuplicate>& duplicates() const { return duplicates_; }
    // Told after a check changed the marked set (the document windows,
    // built later, name their duplicates in their information lines).
    void setOnDuplicatesChanged(std::function<void()> changed) { duplicatesChanged_ = std::move(changed); }

    // A design document about to be stored as a copy gets a name no design
    // of its kind has ("Kopie von Ticket", "Kopie 2 von Ticket", ...), in its
    // definition and title; anything else stays as it is.
    void makeDesignCopy(KbdDocument& document);

    // After a form design was saved: a hint when another form is the
    // standard form too (the first by name counts).
    void defaultFormHint(const std::string& designId);
    // After a form was saved under another name: how many documents and
    // views still name the old one.
    void formRenamedHint(const std::string& oldName, const std::string& newName);

    // The document menu whose form items this catalogue keeps.
    void setFormMenu(GuiMenu* menu) { formMenu_ = menu; }
    GuiMenu* formMenu() const { return formMenu_; }
    // One "Neu: " item per form (at most 16, CmdNewWithForm on), then "Neu
    // ohne Maske" and "Neu mit Maske ...", in step with the forms.
    void updateFormMenu();
    // The form names behind the form items, in command order.
    const std::vector<std::string>& formMenuNames() const { return formMenuNames_; }

private:
    friend class MainWindowTestAccess;

    // The design documents as loaded and parsed for one design signature,
    // shared by the caches so that a change of designs reads and parses
    // each design once, not three times.
    struct LoadedDesign {
        std::string id;
        std::string title;
        bool loaded = false;
        std::string loadError;
        std::string kind;               // "$Design" as a single text, else ""
        bool definitionIsText = false;  // "$Definition" is a single text
        bool parsed = false;
        std::string parseError;
        KbForm form;  // kind "form", parsed
        KbView view;  // kind "view", parsed
    };
    // The store's design signature, asked again only when the file changed.
    std::string designSignature();
    const std::vector<LoadedDesign>& designSources(const std::string& signature);

    WindowHost& host_;
    LiveDocuments& live_;
    size_t changesFollowed_;

    std::map<std::string, DesignInfo> designInfoCache_;
    std::string designInfoKey_;
    std::vector<KbForm> forms_;
    std::string formsKey_;
    std::map<std::string, std::string> formKeys_;  // KbdFieldKey of a form name or alias → the form's name
    std::vector<KbView> views_;
    std::string viewsKey_;
    std::vector<LoadedDesign> loadedDesigns_;
    std::string loadedDesignsKey_;
    std::string designSignatureText_;
    std::array<int64_t, 3> designSignatureMark_{-1, -1, -1};

    // The values of one form with a unique field as the store last gave
    // them, brought up to date document by document between full reads.
    struct UniqueValues {
        KbForm form;
        KbDocumentValues values;
        KbOrderKeys created;
    };
    // Reads the values of every form with a unique field; false when a read
    // failed (that form is then left out).
    bool readUniqueValues(KnowledgeBase& kb);
    // Reads again only the changed documents' values; `same` when none of
    // them is or was of a checked form. False (nothing kept changed) when a
    // read failed.
    bool updateUniqueValues(KnowledgeBase& kb, const std::set<std::string>& changed, bool& same);

    std::map<std::string, KbDuplicate> duplicates_;
    size_t duplicateCount_ = 0;  // how many the status line last reported
    std::function<void()> duplicatesChanged_;
    std::vector<UniqueValues> uniqueValues_;                // what the last check read, in form order
    std::map<std::string, KbDuplicate> checkedDuplicates_;  // what the last check found
    std::string duplicatesSignature_;                       // the designs they were checked for
    std::array<int64_t, 3> duplicatesMark_{-1, -1, -1};     // the file's state then

    GuiMenu* formMenu_ = nullptr;
    std::vector<GuiMenuItem*> formMenuItems_;
    std::vector<std::string> formMenuNames_;
};
