// User views: which live documents a view design selects, and the texts its
// list shows for them. The field values of every document come from one
// store query per change of the file, shared by the navigation's counts of
// every user view and the list's fill of the shown one; each live
// document's values are completed (proper form names, the system values of
// its list row) once per read, never per view or per comparison. Owns that
// read and nothing else; no widgets. GUI thread only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kbd/view.h"
#include "store/knowledge_base.h"

class DesignCatalogue;
class LiveDocuments;
class WindowHost;

// What the store gives per document id: field key to its type and texts.
using KbAllFieldValues = std::map<std::string, KbFieldTextMap>;

class UserViews {
public:
    UserViews(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs);

    // The field texts a view sees of a document: its stored values with the
    // form named by its proper name, and "$title", "$tags", "$author",
    // "$changed" and "$size" from the list row.
    KbFieldTextMap docValues(const KbDocumentInfo& row, const KbAllFieldValues& all) const;
    // A column's display text: sizes as "1.2 KB", dates, times and
    // identities as users read them, the values joined with "; ".
    std::string viewCellText(const std::string& field, const KbFieldTexts* texts) const;
    // The rows the view selects, in the given order.
    std::vector<const KbDocumentInfo*> viewDocuments(const KbView& view,
                                                     const std::vector<const KbDocumentInfo*>& rows);

    // docValues of a row, as read for the current state of the file (the
    // live documents already read for it); valid until the next call that
    // finds the file changed.
    const KbFieldTextMap& valuesOf(const KbDocumentInfo* row);
    // How often the store was asked for every field value (tests, benchmarks).
    size_t valueReads() const { return valueReads_; }

    // One field of every live document, found once per document and read:
    // a view over 100k documents looks a field up once per row, not once
    // per view, condition or comparison.
    struct FieldColumn {
        std::string name;                       // as written
        size_t read = 0;                        // the read its entries point into
        std::vector<const KbFieldTexts*> live;  // per entry of the live list; null: none
    };
    // The column of a field, for the current state of the file; it stays
    // where it is while the window lives.
    FieldColumn& fieldColumn(const std::string& name);
    // The row's entry of the column's field, as KbViewField of valuesOf
    // gives it. Reads nothing anew: the caller asked for the column first.
    const KbFieldTexts* fieldOf(const KbDocumentInfo* row, FieldColumn& column);

private:
    friend class MainWindowTestAccess;

    // Reads the values again when the live documents saw a change since.
    void update();
    // valuesOf without checking the file for changes.
    const KbFieldTextMap& valuesRead(const KbDocumentInfo* row);
    // docValues of an entry already taken out of the store's map.
    KbFieldTextMap completed(KbFieldTextMap values, const KbDocumentInfo& row) const;

    WindowHost& host_;
    LiveDocuments& live_;
    DesignCatalogue& designs_;
    size_t changesFollowed_;

    KbAllFieldValues all_;  // what the store gave; live documents' entries moved out
    // Per entry of the live documents as last read: its uuid and completed
    // values. A row is found by its place in that list, checked by uuid.
    const KbDocumentInfo* liveData_ = nullptr;
    std::vector<std::string> liveUuids_;
    std::vector<KbFieldTextMap> liveValues_;
    std::unordered_map<std::string_view, size_t> liveIndex_;  // views into liveUuids_
    // Rows that are no entry of the live list, completed on first ask.
    std::unordered_map<std::string, KbFieldTextMap> others_;
    bool complete_ = false;  // the last read succeeded; else the next call reads again
    size_t valueReads_ = 0;
    size_t reads_ = 0;  // reads of the values, also without a knowledge base: columns follow it
    // By field key; never erased, so a column handed out stays valid.
    std::unordered_map<std::string, FieldColumn> columns_;
};
