// The window's components on a fake host, without a window or an X server:
// the live documents' row ids across reads, forgetting and adopting; the
// design catalogue's views and forms by their proper names and its
// duplicate check (what it tells the status line and the later components,
// and that a check of the changed documents equals a full one); what a user
// view selects and how its cells read.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "kbd/fields.h"
#include "kbd/media.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/user_views.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/fake_host.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/preview_support.h"

using A = MainWindowTestAccess;

namespace {

const std::string kColumns = R"("columns":[{"field":"$Title"}]})";

// The components the window builds first, in its order, on one fake host.
class ComponentsTest : public ::testing::Test {
protected:
    ComponentsTest() : store("components") {}

    // Hands the knowledge base built so far to the host, as the window does.
    void open() {
        host.id = store.identity;
        host.kb = std::move(store.kb);
        live.setKnowledgeBase(host.kb.get());
    }
    void close() {
        live.setKnowledgeBase(nullptr);
        host.kb.reset();
    }
    KnowledgeBase& kb() { return *host.kb; }
    std::string save(const std::string& uuid, const KbdDocument& document) {
        std::string revision, err;
        EXPECT_TRUE(kb().saveDocument(kb().heads(uuid).front(), document, revision, err)) << err;
        return revision;
    }
    static KbdDocument Numbered(const std::string& form, const std::string& title, const std::string& number) {
        KbdDocument document = TitledDocument(title);
        SetTextField(document, "$Form", form);
        SetTextField(document, "Nummer", number);
        return document;
    }

    PreviewKb store;
    FakeWindowHost host;
    LiveDocuments live;
    DesignCatalogue designs{host, live};
    FormRows formRows{host};
    UserViews views{host, live, designs, formRows};
};

TEST_F(ComponentsTest, ARowIdNamesOneDocumentForTheRunAndNeverComesBack) {
    std::string first = store.create(TitledDocument("Erstes"));
    std::string second = store.create(TitledDocument("Zweites"));
    open();
    live.refresh();
    ASSERT_EQ(live.documents().size(), 2u);
    auto entryOf = [&](const std::string& uuid) -> const KbDocumentInfo& {
        for (const KbDocumentInfo& d : live.documents())
            if (d.uuid == uuid) return d;
        ADD_FAILURE() << "no entry " << uuid;
        return live.documents().front();
    };

    // Counting from 1; an entry has the id of its uuid, asked either way.
    EXPECT_EQ(live.knownRowId(first), 0);
    const int a = live.rowIdOf(entryOf(first));
    const int b = live.rowIdOf(second);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(live.rowIdOf(first), a);
    EXPECT_EQ(live.rowIdOf(entryOf(second)), b);
    EXPECT_EQ(live.knownRowId(second), b);

    // A read of the changed rows keeps every id.
    save(first, TitledDocument("Erstes, geändert"));
    live.refresh();
    ASSERT_TRUE(live.lastReadIncremental());
    EXPECT_EQ(live.rowIdOf(entryOf(first)), a);
    EXPECT_EQ(live.rowIdOf(entryOf(second)), b);

    // A new window's temporary id hands its row id to the document it saved.
    const int fresh = live.rowIdOf("neu:1");
    std::string saved, err;
    ASSERT_TRUE(kb().createDocument(TitledDocument("Neu"), saved, err)) << err;
    live.adoptRowId(saved, fresh);
    live.refresh();
    EXPECT_EQ(live.rowIdOf(entryOf(saved)), fresh);

    // Forgotten for another knowledge base: the entries forget theirs too,
    // and no id is handed out twice.
    live.forgetRowIds();
    EXPECT_EQ(live.knownRowId(first), 0);
    const int again = live.rowIdOf(entryOf(first));
    EXPECT_EQ(again, fresh + 1);
    EXPECT_EQ(live.nextRowId(), again + 1);
    EXPECT_EQ(live.knownRowId(first), again);
    EXPECT_NE(live.rowIdOf(entryOf(second)), b);
}

TEST_F(ComponentsTest, ViewsNameTheirFormsByTheProperName) {
    store.form("Ticket", "Ticket", R"(,"alias":["T"])");
    store.design("Offen", "view",
                 R"({"version":1,"name":"Offen","form":"ticket",)"
                 R"("select":{"any":[{"field":"Status","eq":"T"},{"not":{"field":"$form","ne":"t"}}]},)" +
                     kColumns);
    // Listed after "Offen": its name key is taken, it is left out silently.
    store.design("Offen 2", "view", R"({"version":1,"name":"OFFEN",)" + kColumns);
    store.design("Alle", "view", R"({"version":1,"name":"Alle","form":"Fremd",)" + kColumns);
    open();

    std::vector<KbView> loaded = designs.loadViews();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].name, "Alle");
    EXPECT_EQ(loaded[0].form, "Fremd");  // unknown names stay as written
    const KbView& offen = loaded[1];
    EXPECT_EQ(offen.form, "Ticket");
    ASSERT_EQ(offen.select.children.size(), 2u);
    EXPECT_EQ(offen.select.children[0].value, "T");  // not a "$form" node
    ASSERT_EQ(offen.select.children[1].children.size(), 1u);
    EXPECT_EQ(offen.select.children[1].children[0].value, "Ticket");

    std::vector<KbForm> forms = designs.loadForms();
    KbdDocument document;
    struct Case {
        nlohmann::json value;
        bool found;
    } cases[] = {{"t", true}, {"TICKET", true}, {"Bericht", false}, {7, false}};
    for (const Case& c : cases) {
        KbdSetField(document, "$Form", c.value.is_string() ? "text" : "number", {c.value});
        const KbForm* form = designs.formOf(forms, document);
        EXPECT_EQ(form != nullptr, c.found) << c.value.dump();
        if (form) {
            EXPECT_EQ(form, &forms[0]);
        }
    }
}

TEST_F(ComponentsTest, DuplicateUniqueValuesAreReportedWhenTheyGrow) {
    store.form("Ticket", "Ticket", "", true);
    store.form("Notiz", "Notiz");  // no unique field: never asked
    std::string first = store.create(Numbered("Ticket", "Erstes", "7"));
    std::string second = store.create(Numbered("Ticket", "Zweites", "8"));
    open();
    // The document windows set this to name their duplicates anew.
    int told = 0;
    designs.setOnDuplicatesChanged([&] { ++told; });
    auto check = [&] {
        live.refresh();
        designs.checkDuplicates();
    };

    LogCapture log;
    check();
    EXPECT_TRUE(designs.duplicates().empty());
    EXPECT_EQ(log.lines.size(), 0u);
    EXPECT_EQ(told, 0);

    // The second takes the first one's number.
    std::string revision = save(second, Numbered("ticket", "Zweites", "7"));
    check();
    ASSERT_EQ(designs.duplicates().size(), 1u);
    const KbDuplicate& duplicate = designs.duplicates().begin()->second;
    EXPECT_EQ(duplicate.other == first ? duplicate.document : duplicate.other, second);
    EXPECT_EQ(duplicate.value, "7");
    EXPECT_EQ(log.count("Doppelte Werte: 1"), 1);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"1 Dokument mit doppelten Werten – Ansicht \"Doppelte Werte\""});
    EXPECT_EQ(told, 1);

    // Unchanged: no log line, no word to anyone; fewer: a log line and no
    // status text.
    check();
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(told, 1);
    std::string err;
    ASSERT_TRUE(kb().saveDocument(revision, Numbered("ticket", "Zweites", "9"), revision, err)) << err;
    check();
    EXPECT_TRUE(designs.duplicates().empty());
    EXPECT_EQ(log.count("Doppelte Werte: 0"), 1);
    EXPECT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(told, 2);

    // Without a knowledge base the marks go.
    ASSERT_TRUE(kb().saveDocument(revision, Numbered("ticket", "Zweites", "7"), revision, err)) << err;
    check();
    close();
    check();
    EXPECT_TRUE(designs.duplicates().empty());
    EXPECT_EQ(log.count("Doppelte Werte: 0"), 2);
    EXPECT_EQ(told, 4);
}

// After a change the live list followed, the check reads only the changed
// documents again; what it finds and keeps is what a check of every document
// finds, whatever the change did to the form's documents.
TEST_F(ComponentsTest, DuplicateCheckAfterAChangeEqualsAFullCheck) {
    std::string form = store.form("Auftrag", "Auftrag", "", true);
    store.form("Notiz", "Notiz");
    auto document = [](const std::string& formName, const std::string& number) {
        return Numbered(formName, "Dokument " + number, number);
    };
    std::string a1 = store.create(document("Auftrag", "7"));
    std::string a2 = store.create(document("Auftrag", "8"));
    std::string a3 = store.create(document("Auftrag", "9"));
    std::string n1 = store.create(document("Notiz", "7"));
    std::string a4;
    open();
    live.refresh();
    designs.checkDuplicates();
    ASSERT_EQ(A::uniqueValues(designs).size(), 1u);

    std::string err;
    auto trash = [&](const std::string& uuid) {
        ASSERT_TRUE(kb().deleteDocument(kb().heads(uuid).front(), err)) << err;
    };
    struct Change {
        std::string what;
        std::function<void()> apply;
        bool incremental;   // false: the designs changed, every form is read
        size_t duplicates;  // how many documents are marked after it
    };
    const std::vector<Change> changes = {
        {"ein Wert wird doppelt", [&] { save(a2, document("Auftrag", "7")); }, true, 1},
        {"der doppelte Wert geht", [&] { save(a2, document("Auftrag", "10")); }, true, 0},
        {"wieder doppelt", [&] { save(a3, document("Auftrag", "7")); }, true, 1},
        {"das erste in den Papierkorb", [&] { trash(a1); }, true, 0},
        {"zurückgeholt", [&] { ASSERT_TRUE(kb().restoreDocument(a1, err)) << err; }, true, 1},
        {"eine Notiz wird ein Auftrag", [&] { save(n1, document("auftrag", "10")); }, true, 2},
        {"ein Auftrag wird eine Notiz", [&] { save(a3, document("Notiz", "7")); }, true, 1},
        {"ein neuer Auftrag", [&] { ASSERT_TRUE(kb().createDocument(document("Auftrag", "9"), a4, err)) << err; }, true,
         1},
        {"das erste gelöscht",
         [&] {
             trash(a1);
             int purged = 0;
             ASSERT_TRUE(kb().purgeDocuments({a1}, purged, err)) << err;
         },
         true, 1},
        {"die Maske gilt auch für Notizen",
         [&] {
             KbdDocument design = TitledDocument("Auftrag");
             SetTextField(design, "$Design", "form");
             SetTextField(design, "$Definition",
                          R"({"version":1,"name":"Auftrag","alias":["Notiz"],)"
                          R"("fields":[{"name":"Nummer","type":"text","rules":[{"unique":{}}]}]})");
             save(form, design);
         },
         false, 1},
        {"danach ein Wert geändert", [&] { save(a2, document("Notiz", "9")); }, true, 1},
    };
    auto texts = [](const std::map<std::string, KbDuplicate>& found) {
        std::vector<std::string> out;
        for (const auto& [uuid, d] : found) out.push_back(uuid + " " + d.field + " " + d.value + " " + d.other);
        return out;
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        // A value no change names: a full read drops it, a read of the
        // changed documents leaves it.
        A::uniqueValues(designs).front().values["kein-dokument"] = {{"$form", "Auftrag"}};
        live.refresh();
        designs.checkDuplicates();
        ASSERT_FALSE(A::uniqueValues(designs).empty());
        EXPECT_EQ(A::uniqueValues(designs).front().values.erase("kein-dokument") != 0, change.incremental);
        const std::vector<std::string> found = texts(designs.duplicates());
        const auto kept = A::uniqueValues(designs).front();
        EXPECT_EQ(found.size(), change.duplicates);

        A::forgetDuplicateCheck(designs);
        designs.checkDuplicates();
        EXPECT_EQ(found, texts(designs.duplicates()));
        ASSERT_EQ(A::uniqueValues(designs).size(), 1u);
        EXPECT_EQ(kept.values, A::uniqueValues(designs).front().values);
        EXPECT_EQ(kept.created, A::uniqueValues(designs).front().created);
    }
}

TEST_F(ComponentsTest, AUserViewSelectsByItsConditionAndReadsItsCellsAsUsersDo) {
    store.form("Ticket", "Ticket", R"(,"alias":["T"])");
    store.design("Offen", "view",
                 R"({"version":1,"name":"Offen","select":{"field":"Status","eq":"offen"},)"
                 R"("columns":[{"field":"$Title"},{"field":"$Size"}]})");
    auto ticket = [&](const std::string& title, const std::string& status) {
        KbdDocument document = TitledDocument(title, std::string(2000, 'x'));
        SetTextField(document, "$Form", "t");
        SetTextField(document, "Status", status);
        return store.create(document);
    };
    std::string open1 = ticket("Eins", "offen");
    ticket("Zwei", "erledigt");
    std::string open3 = ticket("Drei", "offen");
    open();
    live.refresh();
    std::vector<KbView> loaded = designs.loadViews();
    ASSERT_EQ(loaded.size(), 1u);

    std::vector<const KbDocumentInfo*> rows;
    for (const KbDocumentInfo& d : live.documents()) rows.push_back(&d);
    std::set<std::string> selected;
    for (const KbDocumentInfo* d : views.viewDocuments(loaded[0], rows)) selected.insert(d->uuid);
    EXPECT_EQ(selected, (std::set<std::string>{open1, open3}));
    // One read of the field values serves every row until the file changes.
    EXPECT_EQ(views.valueReads(), 1u);
    views.viewDocuments(loaded[0], rows);
    EXPECT_EQ(views.valueReads(), 1u);

    // Its cells as users read them: the form by its proper name, a size in
    // kilobytes.
    const KbFieldTextMap& values = views.valuesOf(rows.front());
    ASSERT_TRUE(values.count("$form"));
    EXPECT_EQ(values.at("$form").texts, std::vector<std::string>{"Ticket"});
    ASSERT_TRUE(values.count("$size"));
    EXPECT_EQ(views.viewCellText("$Size", &values.at("$size")), KbSizeText(rows.front()->size));
}

}  // namespace
