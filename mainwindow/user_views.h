// User views: which live documents a view design selects, and the texts its
// list shows for them. The field values of every document come from one
// store query, held flat (KbFieldValueTable) and shared by the navigation's
// counts of every user view and the list's fill of the shown one; after a
// change of a few documents only theirs are read again. A field a view asks
// for is found once per document and read; what a view works out of a value
// (whether it meets a condition, how a cell shows it) once per distinct
// text, never per view, row or comparison. Owns those reads and nothing
// else; no widgets. GUI thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kbd/view.h"
#include "kbd/view_values.h"
#include "store/knowledge_base.h"

class DesignCatalogue;
class FormRows;
class LiveDocuments;
class LocalTimes;
class WindowHost;

class UserViews {
public:
    using Id = KbTextPool::Id;

    UserViews(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, FormRows& formRows);
    ~UserViews();

    // A column's display text: sizes as "1.2 KB", dates, times and
    // identities as users read them, the values joined with "; ".
    std::string viewCellText(const std::string& field, const KbFieldTexts* texts) const;
    // The rows the view selects, in the given order.
    std::vector<const KbDocumentInfo*> viewDocuments(const KbView& view,
                                                     const std::vector<const KbDocumentInfo*>& rows);

    // The field texts a view sees of a row: its stored values with the form
    // named by its proper name, and "$title", "$tags", "$author", "$changed"
    // and "$size" from the row; as read for the current state of the file
    // (the live documents already read for it), valid until the next call
    // that finds the file changed.
    const KbFieldTextMap& valuesOf(const KbDocumentInfo* row);
    // How often the store was asked for field values: for every document,
    // or for the documents changed since (tests, benchmarks).
    size_t valueReads() const { return valueReads_; }
    size_t changedValueReads() const { return changedValueReads_; }

    // One field of one row: its type and values as numbers of texts.
    struct Values {
        Id type = kNoText;  // kNoText: the row has no such field
        const Id* texts = nullptr;
        uint32_t count = 0;
    };
    static constexpr Id kNoText = static_cast<Id>(-1);

    // One field of every document asked about, found once per document
    // and read.
    struct Column {
        std::string name;                       // as first written
        bool size = false;                      // "$size": its cells show sizes
        bool fromRow = false;                   // a system value of the list row, not a stored one
        size_t read = static_cast<size_t>(-1);  // the read its entries are of
        Id key = kNoText;                       // the stored values' key, when looked up
        bool keyLooked = false;
        struct Entry {
            Id type;         // kNoText: no such field; kUnknown: not worked out yet
            uint32_t first;  // its values: values[first, first + count)
            uint32_t count;
        };
        std::vector<Entry> entries;  // per document of the table
        std::vector<Id> values;
        // How its cells show values: of the type shown first per text
        // number (kNoText: not worked out yet), for the read; of other
        // types and of names (identities may be named otherwise at the next
        // fill) by type and value, for the fill `shownFill`.
        Id shownType = kNoText;
        std::vector<Id> shownOf;
        size_t shownFill = 0;
        std::unordered_map<uint64_t, Id> shownOther;
    };
    // The column of a field, for the current state of the file; it stays
    // where it is while the window lives.
    Column& column(const std::string& name);
    // The row's values of the column's field, as valuesOf would give them;
    // valid until the column is asked about the next row. Reads nothing
    // anew: the caller asked for the column first.
    Values fieldOf(const KbDocumentInfo* row, Column& column);

    // The place of a row among the rows asked about: its place in the live
    // list, else by uuid, else a new place after the live rows. Places
    // stay until the next change of the live documents.
    size_t placeOf(const KbDocumentInfo* row);
    size_t places() const { return documentAt_.size(); }

    // Texts by number. Equal texts may have different numbers (titles and
    // times are kept without looking for them); intern gives the one number
    // of a text, for comparing texts by their numbers. Numbers stay valid
    // until the next call that finds the file changed.
    std::string_view text(Id id) const { return table_.texts.text(id); }
    Id intern(std::string_view text) { return table_.texts.intern(text); }
    // Cells are shown anew from here on: identities may have other names
    // than at the last fill.
    void startFill();
    // One value as a cell of the column shows it (viewCellText of a field
    // holding just that value).
    Id shown(Column& column, Id type, Id value);
    // The cell of the column for these values.
    Id cellOf(Column& column, const Values& values);
    // The values joined with "; ", as sort texts are; the empty text for none.
    Id joined(const Values& values);

private:
    friend class MainWindowTestAccess;
    struct Test;
    static constexpr Id kUnknown = static_cast<Id>(-2);

    // Reads the values again when the live documents saw a change since:
    // those of the changed documents when that is all that changed, else
    // every document's.
    void update();
    void readAll(KnowledgeBase* kb);
    bool readChanged(KnowledgeBase& kb, const std::set<std::string>& changed);
    // Forms by their proper names in the values of these documents.
    void nameForms(const std::vector<size_t>& documents);
    // The table's document of each live row, and each document's row.
    void placeLiveRows(const std::vector<uint32_t>* before, const std::vector<char>* changed);
    uint32_t documentFor(std::string_view uuid);
    // After a read of every value: the table's documents in the order of
    // the live rows, the others after them.
    void putInLiveOrder();
    // The column's values of the row at that place.
    Values valuesAt(size_t slot, Column& column);
    Column::Entry entryOf(Column& column, uint32_t document);
    bool holds(std::vector<Test>& tests, size_t test, size_t slot);

    WindowHost& host_;
    LiveDocuments& live_;
    DesignCatalogue& designs_;
    FormRows& formRows_;
    size_t changesFollowed_;

    // What the store gave, the forms named properly, documents added for
    // rows without values; texts the views add.
    KbFieldValueTable table_;
    const KnowledgeBase* readFrom_ = nullptr;
    bool complete_ = false;  // the last read succeeded; else the next call reads every value
    size_t valueReads_ = 0;
    size_t changedValueReads_ = 0;
    size_t reads_ = 0;  // reads of every value, also without a knowledge base: columns follow it

    // Per place: the table's document. The live rows come first, found by
    // their address in the list read; copies and other rows are kept after
    // them. Per document of the table: the row its system values come from.
    const KbDocumentInfo* liveData_ = nullptr;
    size_t liveCount_ = 0;
    std::vector<uint32_t> documentAt_;
    std::vector<const KbDocumentInfo*> rowOf_;
    std::unordered_map<std::string_view, size_t> byUuid_;  // by uuid; made on the first row not found by address
    std::deque<KbDocumentInfo> others_;                    // rows that are no entry of the live list
    std::unordered_map<size_t, KbFieldTextMap> maps_;      // valuesOf by place

    size_t fill_ = 0;                    // fills started
    std::unique_ptr<LocalTimes> times_;  // the zone's offsets for the fill
    // By field key; never erased, so a column handed out stays valid.
    std::unordered_map<std::string, Column> columns_;
};
