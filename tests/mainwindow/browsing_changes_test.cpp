// A rebuild after a change re-reads only the rows of the documents the record
// log names: after every kind of change (through the window's connection,
// another connection or a replication) the kept rows, the list and every
// count equal what a full read of the file gives, and changes the log cannot
// place are read in full.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "controls/text_ctrl.h"
#include "replication/replicator.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

std::string RowText(const KbDocumentInfo& d) {
    std::ostringstream out;
    out << d.uuid << " " << d.revision << " " << d.title << " | " << d.author << " | " << d.changed << " " << d.deleted
        << d.conflict << d.favorite << d.unread << d.encrypted << " " << d.size << " |";
    for (const auto& tag : d.tags) {
        for (const std::string& level : tag) out << " " << level;
        out << ";";
    }
    return out.str();
}

std::vector<std::string> RowTexts(const std::vector<KbDocumentInfo>& rows) {
    std::vector<std::string> out;
    for (const KbDocumentInfo& d : rows) out.push_back(RowText(d));
    return out;
}

// What the user sees of the list and the navigation: per row its level,
// every cell, bold, collapsed and selected, and the document the row
// stands for.
struct Shown {
    std::vector<std::string> rows;
    std::string counts;
    bool operator==(const Shown& o) const { return rows == o.rows && counts == o.counts; }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    out << shown.counts << "\n";
    for (const std::string& row : shown.rows) out << "  " << row << "\n";
    return out;
}

Shown ShownNow(MainWindow& window) {
    Shown shown{{}, A::navigation(window).countsText()};
    const GuiTreeListCtrl* list = A::documentList(window);
    for (int row = 0; row < list->visibleRowCount(); ++row) {
        const int index = list->getItemIndexAtRow(row);
        const GuiTreeListCtrl::Item* item = list->getItem(index);
        std::string line = std::string(2 * static_cast<size_t>(item->depth), ' ');
        for (int c = 0; c < static_cast<int>(list->columns.size()); ++c) {
            const auto& runs = list->getCellRuns(index, c);
            line += list->getDisplayText(index, c) + (!runs.empty() && runs[0].bold ? "* | " : " | ");
        }
        line += list->isExpanded(index) ? "" : "zu ";
        line += list->isSelected(index) ? "gewählt " : "";
        const DocumentListPane::Document* document = A::list(window).findDocument(item->id);
        line += document ? RowText(document->info) : "kein Dokument";
        shown.rows.push_back(line);
    }
    return shown;
}

// The list the window shows while the changes come.
struct ListState {
    const char* name;
    int navigationItem;  // 0: the folder
    std::string folderPath;
};

std::string StateName(const ::testing::TestParamInfo<ListState>& info) { return info.param.name; }

class BrowsingChangesTest : public ::testing::TestWithParam<ListState> {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        ASSERT_TRUE(MakeBrowseKnowledgeBase("browse_changes", fixture));
        // A replica of the same identity, in step before the window opens.
        std::string err;
        replicaPath = fixture.folder + "/replik.kb";
        {
            auto kb = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
            ASSERT_TRUE(kb) << err;
            KnowledgeBase::create(replicaPath, "Replik", fixture.identity, err, kb->databaseUuid).reset();
            ReplicationReport r = Replicator::replicateWith(*kb, replicaPath, ReplicationOptions());
            ASSERT_TRUE(r.ok) << r.error;
        }
        window = OpenBrowseWindow(fixture);
        // The one-time purge after an open writes read marks of the identity
        // it started with: the changes below switch identities.
        ASSERT_TRUE(window->runUntilTheWorkerIsDone());
        A::refreshList(*window);
        const ListState& state = GetParam();
        const int item =
            state.navigationItem ? state.navigationItem : A::folderItems(*window).at(folder(state.folderPath));
        ChooseNavigationItem(*window, item);
        // A collapsed parent and a selected row must come through every
        // rebuild as they were.
        SelectDocument(*window, BrowseUuid(8));
        GuiTreeListCtrl* list = A::documentList(*window);
        for (int i = 0; i < list->itemCount(); ++i)
            if (!list->getItem(i)->children.empty()) {
                list->setExpanded(i, false, false);
                break;
            }
    }
    void TearDown() override { window.reset(); }

    KnowledgeBase& kb() { return *A::kb(*window); }
    std::string revisionOf(KnowledgeBase& base, const std::string& uuid) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(base.loadDocument(uuid, document, info, err)) << err;
        return info.revision;
    }
    void retitle(KnowledgeBase& base, const std::string& uuid, const std::string& title) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err, revision;
        ASSERT_TRUE(base.loadDocument(uuid, document, info, err)) << err;
        document.title = title;
        ASSERT_TRUE(base.saveDocument(info.revision, document, revision, err)) << err;
    }
    void setFields(const std::string& uuid, const std::vector<std::pair<std::string, std::string>>& fields) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err, revision;
        ASSERT_TRUE(kb().loadDocument(uuid, document, info, err)) << err;
        document.fields.clear();
        for (const auto& [name, value] : fields) {
            KbdField field;
            field.name = name;
            field.type = "text";
            field.values = {value};
            document.fields.push_back(field);
        }
        ASSERT_TRUE(kb().saveDocument(info.revision, document, revision, err)) << err;
    }
    std::string folder(const std::string& path) const { return BrowseFolderUuid(*window, path); }

    BrowseFixture fixture;
    std::string replicaPath;
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_P(BrowsingChangesTest, RowsAndCountsAfterEachChangeEqualAFullRead) {
    std::string err;
    struct Change {
        const char* name;
        bool rowsOnly;  // read as the rows of the documents the log names
        std::function<void()> apply;
        bool windowOnly = false;  // no store change: nothing is read, the rows stay in place
    };
    const std::vector<Change> changes = {
        // The row of a document whose window gets unsaved changes is made
        // anew with " *", the others stay.
        {"Fenster mit ungespeicherten Änderungen", true,
         [&] {
             DocumentWindows& documents = A::documents(*window);
             documents.openWindow(BrowseUuid(8), nullptr);
             DocumentWindows::OpenDocument* doc = documents.openOf(A::list(*window).idOf(BrowseUuid(8)));
             ASSERT_NE(doc, nullptr);
             documents.markModified(*doc);
             if (A::list(*window).rowOf(BrowseUuid(8))) {
                 std::vector<std::string> titles = ShownTitles(*window);
                 EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
                     return t.find("Ticket eins") != std::string::npos && t.ends_with(" *");
                 }));
             }
         },
         true},
        {"Speichern mit neuem Titel", true, [&] { retitle(kb(), BrowseUuid(8), "Aaa vorne"); }},
        {"Papierkorb", true, [&] { ASSERT_TRUE(kb().deleteDocument(revisionOf(kb(), BrowseUuid(4)), err)) << err; }},
        {"Hauptdokument in den Papierkorb", true,
         [&] { ASSERT_TRUE(kb().deleteDocument(revisionOf(kb(), BrowseUuid(5)), err)) << err; }},
        {"Wiederherstellen", true, [&] { ASSERT_TRUE(kb().restoreDocument(BrowseUuid(4), err)) << err; }},
        {"Gelesen", true,
         [&] {
             ASSERT_TRUE(kb().markRead({BrowseUuid(2), BrowseUuid(9)}, true, err)) << err;
         }},
        {"Ungelesen", true, [&] { ASSERT_TRUE(kb().markRead({BrowseUuid(1)}, false, err)) << err; }},
        {"Favorit", true, [&] { ASSERT_TRUE(kb().setFavorite(BrowseUuid(7), true, err)) << err; }},
        {"In einen Ordner", true, [&] { ASSERT_TRUE(kb().addToFolder(folder("Privat"), BrowseUuid(6), err)) << err; }},
        {"Aus einem Ordner", true,
         [&] { ASSERT_TRUE(kb().removeFromFolder(folder("Privat"), BrowseUuid(6), err)) << err; }},
        {"Verknüpfung auf ein Dokument", true,
         [&] {
             KbdDocument document;
             KbDocumentInfo info;
             std::string revision;
             ASSERT_TRUE(kb().loadDocument(BrowseUuid(7), document, info, err)) << err;
             KbdBlock paragraph;
             KbdRun link;
             link.kind = KbdRun::DocumentLink;
             link.text = "siehe";
             link.database = kb().databaseUuid;
             link.document = BrowseUuid(1);
             paragraph.runs.push_back(link);
             document.body.push_back(paragraph);
             ASSERT_TRUE(kb().saveDocument(info.revision, document, revision, err)) << err;
         }},
        {"Doppelter Wert behoben", true,
         [&] {
             setFields(BrowseUuid(9), {{"$Form", "Ticket"}, {"Nummer", "T-2"}});
         }},
        {"Ein Dokument bekommt die Maske und einen doppelten Wert", true,
         [&] {
             setFields(BrowseUuid(2), {{"$Form", "Ticket"}, {"Nummer", "T-1"}});
         }},
        {"Konflikt entsteht", true,
         [&] {
             KbdDocument document;
             KbDocumentInfo info;
             std::string base, revision;
             ASSERT_TRUE(kb().loadDocument(BrowseUuid(1), document, info, err)) << err;
             base = info.revision;
             for (const char* title : {"Fassung eins", "Fassung zwei"}) {
                 document.title = title;
                 ASSERT_TRUE(kb().saveDocument(base, document, revision, err)) << err;
             }
         }},
        {"Neuer Name der Datenbank", true, [&] { ASSERT_TRUE(kb().setName("Umbenannt", err)) << err; }},
        {"Endgültig gelöscht", true,
         [&] {
             int purged = 0;
             ASSERT_TRUE(kb().purgeDocuments({BrowseUuid(5)}, purged, err)) << err;
             ASSERT_EQ(purged, 1);
         }},
        {"Über eine zweite Verbindung", true,
         [&] {
             auto other = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
             ASSERT_TRUE(other) << err;
             retitle(*other, BrowseUuid(9), "Zweite Verbindung");
             ASSERT_TRUE(other->markRead({BrowseUuid(10)}, true, err)) << err;
         }},
        {"Replikation aus einer anderen Datei", true,
         [&] {
             {
                 auto replica = KnowledgeBase::open(replicaPath, fixture.identity, err);
                 ASSERT_TRUE(replica) << err;
                 retitle(*replica, BrowseUuid(2), "Aus der Replik");
                 KbdDocument fresh;
                 fresh.title = "Neu in der Replik";
                 std::string uuid;
                 ASSERT_TRUE(replica->createDocument(fresh, uuid, err)) << err;
             }
             ReplicationReport r = Replicator::replicateWith(kb(), replicaPath, ReplicationOptions());
             ASSERT_TRUE(r.ok) << r.error;
         }},
        // A folder revision changes the filings of the documents inside.
        {"Ordner gelöscht", false, [&] { ASSERT_TRUE(kb().deleteFolder(folder("Projekte"), err)) << err; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        if (HasFatalFailure()) return;
        A::refreshList(*window);
        EXPECT_EQ(A::live(*window).lastReadIncremental(), change.rowsOnly && !change.windowOnly);
        // The unchanged rows are kept as they were, the others made anew.
        EXPECT_EQ(A::list(*window).filledInPlace(), change.rowsOnly);
        Shown kept = ShownNow(*window);

        auto fresh = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
        ASSERT_TRUE(fresh) << err;
        for (KnowledgeBase::View view :
             {KnowledgeBase::View::All, KnowledgeBase::View::Trash, KnowledgeBase::View::Conflicts})
            EXPECT_EQ(RowTexts(A::live(*window).viewList(view)), RowTexts(fresh->documents(view)))
                << static_cast<int>(view);
        fresh.reset();

        // The same window reading everything again shows the same.
        A::liveMark(*window) = KnowledgeBase::kNoChangeMark;
        A::refreshList(*window);
        EXPECT_FALSE(A::live(*window).lastReadIncremental());
        EXPECT_FALSE(A::list(*window).filledInPlace());
        EXPECT_EQ(kept, ShownNow(*window));
    }
}

// A search narrows the rows the list holds in place, and ending it widens
// them again: each time the list shows what a fill from scratch shows (the
// collapsed parent and the selection included).
TEST_P(BrowsingChangesTest, ASearchRefillsInPlaceAndShowsWhatAFullFillShows) {
    for (const char* query : {"angeb", "e", "kreis", "nirgends", "", "ärger"}) {
        SCOPED_TRACE(query);
        A::search(*window).field()->setValueText(query);
        A::search(*window).runSearch();
        EXPECT_TRUE(A::list(*window).filledInPlace());
        const Shown narrowed = ShownNow(*window);

        A::liveMark(*window) = KnowledgeBase::kNoChangeMark;
        A::refreshList(*window);
        EXPECT_FALSE(A::list(*window).filledInPlace());
        EXPECT_EQ(narrowed, ShownNow(*window));
    }
}

// Changes that leave nothing in the log, and changes of whose read marks
// count, are read in full: only the rows of the documents the log names
// would miss them.
TEST_P(BrowsingChangesTest, ChangesTheLogCannotPlaceAreReadInFull) {
    std::string err;
    Identity second;
    ASSERT_TRUE(Identity::create("Zweite", second, err)) << err;
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"Indizes neu aufgebaut", [&] { ASSERT_TRUE(kb().rebuildIndexes(err)) << err; }},
        {"Eine andere Identität speichert",
         [&] {
             ASSERT_TRUE(kb().setIdentity(second, err)) << err;
             retitle(kb(), BrowseUuid(1), "Von der zweiten");
         }},
        // Her profile is known by now: the log holds only the revision,
        // while every read mark changed with the identity.
        {"Wieder die erste Identität speichert",
         [&] {
             ASSERT_TRUE(kb().setIdentity(fixture.identity, err)) << err;
             retitle(kb(), BrowseUuid(1), "Wieder von der ersten");
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        if (HasFatalFailure()) return;
        A::refreshList(*window);
        EXPECT_FALSE(A::live(*window).lastReadIncremental());
        auto fresh = KnowledgeBase::open(fixture.kbPath, kb().identity, err);
        ASSERT_TRUE(fresh) << err;
        EXPECT_EQ(RowTexts(A::liveCache(*window)), RowTexts(fresh->documents(KnowledgeBase::View::All)));
    }
}

// A read of the live documents that no fill follows (a folder renamed
// rebuilds only the navigation) moves their entries: until the next fill
// every row shows and names what it showed before, whether its document
// stayed, was read again, went to the trash or everything was read anew,
// and however many reads came between two looks at the list.
TEST_P(BrowsingChangesTest, RowsShowWhatTheyShowedUntilTheNextFill) {
    std::string err;
    struct Step {
        const char* name;
        std::function<void()> apply;
        bool look;  // look at the list after this step's read
    };
    const std::vector<Step> steps = {
        {"Speichern mit neuem Titel", [&] { retitle(kb(), BrowseUuid(8), "Aaa vorne"); }, true},
        {"Papierkorb", [&] { ASSERT_TRUE(kb().deleteDocument(revisionOf(kb(), BrowseUuid(4)), err)) << err; }, false},
        {"Noch ein Titel", [&] { retitle(kb(), BrowseUuid(3), "Zzz hinten"); }, true},
        {"Alles neu gelesen",
         [&] {
             retitle(kb(), BrowseUuid(6), "Neu gelesen");
             A::liveMark(*window) = KnowledgeBase::kNoChangeMark;
         },
         false},
        {"Danach nur die Zeilen", [&] { retitle(kb(), BrowseUuid(2), "Nur die Zeile"); }, true},
    };
    const std::vector<std::string> shown = ShownNow(*window).rows;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        if (HasFatalFailure()) return;
        A::navigation(*window).refreshFolders();
        if (step.look) {
            EXPECT_EQ(ShownNow(*window).rows, shown);
        }
    }
    A::refreshList(*window);
    const Shown filled = ShownNow(*window);
    A::liveMark(*window) = KnowledgeBase::kNoChangeMark;
    A::refreshList(*window);
    EXPECT_EQ(filled, ShownNow(*window));
}

INSTANTIATE_TEST_SUITE_P(Lists, BrowsingChangesTest,
                         ::testing::Values(ListState{"AlleDokumente", 1, ""}, ListState{"NachDatum", 3, ""},
                                           ListState{"OhneOrdner", 8, ""}, ListState{"Papierkorb", 6, ""},
                                           ListState{"OrdnerProjekte", 0, "Projekte"}),
                         StateName);

}  // namespace
