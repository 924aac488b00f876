// User views in the window: the documents a view selects under its
// categories, in the order of its sort column and title, with responses
// below the documents they answer; the cells and sort texts of its columns;
// the counts of every user view in the navigation; one read of the field
// values per change of the file; what the list shows against the plain
// definition over the store's values by document.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "controls/tree_list.h"
#include "core/uuid.h"
#include "kbd/fields.h"
#include "kbd/media.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/user_views.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_ids.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/preview_support.h"

using A = MainWindowTestAccess;

namespace {

// Categorised by "Status", sorted by "Nummer", with responses and the size.
std::string OffenView(const std::string& name, const std::string& sort, const std::string& select = "") {
    // The parts are joined as plain text, so name and sort must need no JSON escaping, and select
    // must be a whole member with its comma at the end, or empty. The columns are numbered from 0:
    // title, "Nummer", size. The tests rely on this when they read cells[0] and cells[2].
    return R"({"version":1,"name":")" + name + R"(",)" + select +
           R"("categorize":["Status"],"responses":true,"columns":[)"
           R"({"field":"$Title","title":"Titel"},)"
           R"({"field":"Nummer","title":"Nr.","sort":")" +
           sort + R"("},{"field":"$Size","title":"Größe"}]})";
}

// A test first fills the store with documents and designs, then calls open(), which hands the
// knowledge base to the window. What it changes after that goes through A::kb, no longer through
// the store.
class UserViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        store = std::make_unique<PreviewKb>("userviews");
    }
    void TearDown() override {
        // The window goes first, since after open() it holds the knowledge base that came from the
        // store.
        window.reset();
        store.reset();
    }
    void open() {
        // The identity is set before the knowledge base comes, so it is already there when the
        // window takes the file over. The move leaves the store without its knowledge base; its
        // identity can still be read.
        A::identity(*window) = store->identity;
        A::useKnowledgeBase(*window, std::move(store->kb));
    }
    // An empty status, number or answers leaves the field out altogether, which is not the same as
    // a field without values. The number is stored as text, answers is the id of the document this
    // one responds to, and bodyLength serves to make documents of different size.
    std::string document(const std::string& title, const std::vector<std::string>& status, const std::string& number,
                         const std::string& answers = "", size_t bodyLength = 10) {
        KbdDocument d = TitledDocument(title, std::string(bodyLength, 'x'));
        if (!status.empty()) {
            std::vector<nlohmann::json> values(status.begin(), status.end());
            KbdSetField(d, "Status", "text", values);
        }
        if (!number.empty()) SetTextField(d, "Nummer", number);
        if (!answers.empty()) SetTextField(d, "$Ref", answers);
        return store->create(d);
    }
    // The navigation item of the user view with that name.
    int viewItem(const std::string& name) {
        // The place of a view in loadViews is its offset from FirstUserView: the third view has
        // the item FirstUserView + 2. It is looked up by name on each call, so a test does not
        // depend on the order of the views.
        std::vector<KbView> views = A::designs(*window).loadViews();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].name == name) return NavItem::FirstUserView + static_cast<int>(i);
        ADD_FAILURE() << "no view " << name;
        return -1;
    }
    // Gives item indexes, not document ids: a document with two category values has two items
    // here. The first column must be the title.
    std::vector<int> itemsTitled(const std::string& title) {
        std::vector<int> out;
        GuiTreeListCtrl* list = A::documentList(*window);
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->getItem(i)->cells[0] == title) out.push_back(i);
        return out;
    }

    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<PreviewKb> store;
};

TEST_F(UserViewsTest, OffenListsByCategorySortColumnAndTitleWithResponses) {
    // Two values in "Status" put Alpha under both categories. The numbers 10, 9 and X tell a sort
    // by number from one by text: ascending, 9 must come before 10, and X after both.
    std::string alpha = document("Alpha", {"offen", "erledigt"}, "10");
    std::string beta = document("Beta", {"offen"}, "9");
    document("Gamma", {"offen"}, "X");
    // Same number: title order, also when the column sorts descending; the
    // longer body is the larger document, its size text the smaller one.
    document("Delta", {}, "9", "", 3000);
    document("Epsilon", {}, "9", "", 400);
    document("Antwort an Beta", {}, "", beta);
    // A cycle of responses stays on top, each without the other below it.
    std::string kreisA = document("Kreis A", {}, "");
    std::string kreisB = document("Kreis B", {}, "", kreisA);
    // Kreis A can point to Kreis B only once B has an id, so it is created without $Ref and then
    // saved again with it. Title and body are given again because the save takes a whole document.
    KbdDocument first = TitledDocument("Kreis A", std::string(10, 'x'));
    SetTextField(first, "$Ref", kreisB);
    store->save(store->head(kreisA), first);
    // The document it answers is not shown: on top.
    std::string gone = document("Weg", {"offen"}, "1");
    document("Waise", {}, "", gone);
    std::string err;
    // Deleted only after Waise was created with its id, so Waise keeps a reference to a document
    // that no view lists.
    ASSERT_TRUE(store->kb->deleteDocument(store->head(gone), err)) << err;
    store->design("Offen", "view", OffenView("Offen", "ascending"));
    store->design("Offen absteigend", "view", OffenView("Offen absteigend", "descending"));
    // The condition says "Offen" while the documents store "offen", so case must not matter. The
    // response to Beta has no status; it is not selected, and the selection of Beta does not bring
    // it in.
    store->design("Nur offen", "view",
                  OffenView("Nur offen", "ascending", R"("select":{"field":"Status","eq":"Offen"},)"));
    LogCapture log;
    open();

    // Under "(ohne)" the documents without a number come before Delta and Epsilon when ascending
    // and after them when descending. "(ohne)" itself stays the last category in both, and equal
    // numbers stay in ascending title order: Delta before Epsilon each time. In the log text a
    // category stands in brackets before its first document, and "> " marks a response.
    struct Case {
        std::string view;
        std::vector<std::string> titles;
        std::string log;
    } cases[] = {
        {"Offen",
         {"erledigt", "  Alpha", "offen", "  Beta", "    Antwort an Beta", "  Alpha", "  Gamma", "(ohne)", "  Kreis A",
          "  Kreis B", "  Waise", "  Delta", "  Epsilon"},
         "[erledigt] Alpha | [offen] Beta | > Antwort an Beta | Alpha | Gamma | [(ohne)] Kreis A | Kreis B | Waise | "
         "Delta | Epsilon"},
        {"Offen absteigend",
         {"erledigt", "  Alpha", "offen", "  Gamma", "  Alpha", "  Beta", "    Antwort an Beta", "(ohne)", "  Delta",
          "  Epsilon", "  Kreis A", "  Kreis B", "  Waise"},
         "[erledigt] Alpha | [offen] Gamma | Alpha | Beta | > Antwort an Beta | [(ohne)] Delta | Epsilon | Kreis A | "
         "Kreis B | Waise"},
        {"Nur offen",
         {"erledigt", "  Alpha", "offen", "  Beta", "  Alpha", "  Gamma"},
         "[erledigt] Alpha | [offen] Beta | Alpha | Gamma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ChooseNavigationItem(*window, viewItem(c.view));
        EXPECT_EQ(ShownTitles(*window), c.titles);
        EXPECT_EQ(log.count("Ansicht " + c.view + ": " + c.log), 1);
        // Each document has one row, whatever items it stands in.
        EXPECT_EQ(A::rows(*window).size(), static_cast<size_t>(c.view == "Nur offen" ? 3 : 9));
    }
    // Nine documents, although the list shows ten document items: Alpha stands in two categories
    // and is counted once. The deleted one is not counted.
    EXPECT_EQ(NavigationText(*window, viewItem("Offen")), "Offen (9)");
    EXPECT_EQ(NavigationText(*window, viewItem("Nur offen")), "Nur offen (3)");
    EXPECT_TRUE(log.mentions("Nur offen 3, Offen 9, Offen absteigend 9"));

    // Both items of the document with two values show the same document.
    ChooseNavigationItem(*window, viewItem("Offen"));
    // The pass draws the chosen view before the picture is taken from the renderer.
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "user_view_offen");
    GuiTreeListCtrl* list = A::documentList(*window);
    std::vector<int> both = itemsTitled("Alpha");
    ASSERT_EQ(both.size(), 2u);
    for (int item : both) {
        list->setSelection({item}, false);
        ASSERT_NE(A::list(*window).selectedDocument(), nullptr);
        EXPECT_EQ(A::list(*window).selectedDocument()->info.uuid, alpha);
    }
    // The selection stays on its item's document across a rebuild; a
    // category row is no document.
    A::refreshList(*window);
    // The last item selected was Alpha under "offen", and the rebuild makes the items anew.
    EXPECT_EQ(A::list(*window).selectedDocument()->info.uuid, alpha);
    // Item 0 is the category row "erledigt".
    list->setSelection({0}, false);
    EXPECT_EQ(A::list(*window).selectedDocument(), nullptr);

    // "Größe" shows the size text and sorts by bytes.
    std::vector<int> delta = itemsTitled("Delta"), epsilon = itemsTitled("Epsilon");
    ASSERT_EQ(delta.size(), 1u);
    ASSERT_EQ(epsilon.size(), 1u);
    // The item's id leads to the document and its size in bytes; the cell holds only the formatted
    // text.
    const int64_t deltaSize = A::list(*window).findDocument(list->getItem(delta[0])->id)->info.size;
    const int64_t epsilonSize = A::list(*window).findDocument(list->getItem(epsilon[0])->id)->info.size;
    EXPECT_EQ(list->getItem(delta[0])->cells[2], KbSizeText(deltaSize));
    ASSERT_GT(deltaSize, epsilonSize);
    // Makes sure the case tells the two sorts apart: ordered by the shown texts Delta would come
    // first, ordered by bytes Epsilon does.
    ASSERT_LT(KbSizeText(deltaSize), KbSizeText(epsilonSize)) << "the texts must sort the other way";
    list->sortBy(2, true);
    std::vector<std::string> shown = ShownTitles(*window);
    // Titles are looked up with the two spaces of their depth, since both documents stand one
    // level below "(ohne)".
    auto at = [&](const std::string& title) { return std::find(shown.begin(), shown.end(), title) - shown.begin(); };
    EXPECT_LT(at("  Epsilon"), at("  Delta"));
}

// viewCellText gets the name of the field and its typed values. Each value is formatted alone and
// the results are joined with "; ", so the sizes 900 and 1234 give two size texts. A date turns
// from 2024-03-01 to 01.03.2024, an identity becomes its name, and a plain number stays as stored.
TEST_F(UserViewsTest, CellsShowValuesAsUsersReadThem) {
    open();
    UserViews& views = A::userViews(*window);
    struct Case {
        std::string field;
        KbFieldTexts texts;
        std::string cell;
    } cases[] = {
        {"$Size", {"number", {"900", "1234"}}, KbSizeText(900) + "; " + KbSizeText(1234)},
        {"Fällig", {"date", {"2024-03-01"}}, "01.03.2024"},
        {"Wer", {"names", {store->identity.identity}}, store->identity.name},
        {"Nummer", {"number", {"10", "2.5"}}, "10; 2.5"},
        {"Text", {"text", {}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(views.viewCellText(c.field, &c.texts), c.cell) << c.field;
    // A null pointer stands for a field the document does not have; the cell is empty, as it is
    // for a field without values.
    EXPECT_EQ(views.viewCellText("Nichts", nullptr), "");
}

// The document names its form by the alias in lower case and carries a stored $Title of its own.
// valuesOf must give the form's proper name, and the title from the row in place of the stored
// one.
TEST_F(UserViewsTest, FormsAreNamedProperlyAndSystemValuesComeFromTheRow) {
    store->form("Ticket", "Ticket", R"(,"alias":["T"])");
    KbdDocument ticket = TitledDocument("Fehler");
    SetTextField(ticket, "$Form", "t");
    SetTextField(ticket, "$Title", "gespeichert");
    std::string id = store->create(ticket);
    open();
    // The forms are loaded before the values are asked for, since the name behind the alias "t"
    // comes from them.
    A::designs(*window).loadForms();
    KbDocumentInfo row;
    for (const KbDocumentInfo& d : A::live(*window).documents())
        if (d.uuid == id) row = d;
    // If the loop found nothing, row would still be empty and the checks below would be about no
    // document.
    ASSERT_EQ(row.uuid, id);
    const KbFieldTextMap& values = A::userViews(*window).valuesOf(&row);
    // The keys of the map are in lower case: the field stored as $Form is found as "$form".
    ASSERT_TRUE(values.count("$form"));
    EXPECT_EQ(values.at("$form").texts, std::vector<std::string>{"Ticket"});
    EXPECT_EQ(values.at("$title").texts, std::vector<std::string>{"Fehler"});
    // The value is the plain number of bytes, not the size text of a cell, so that conditions and
    // sorting can work with it.
    EXPECT_EQ(values.at("$size").texts, std::vector<std::string>{std::to_string(row.size)});
    EXPECT_TRUE(values.count("$created"));
}

TEST_F(UserViewsTest, OneReadOfTheFieldValuesPerChangeOfTheFile) {
    std::string beta = document("Beta", {"offen"}, "9");
    for (int i = 0; i < 3; ++i)
        store->design("Sicht " + std::to_string(i), "view", OffenView("Sicht " + std::to_string(i), "ascending"));
    open();
    ChooseNavigationItem(*window, viewItem("Sicht 1"));
    UserViews& views = A::userViews(*window);
    // Choosing the view has already read the values, so the counter is taken after it and only the
    // refreshes below count.
    const size_t before = views.valueReads();
    A::refreshList(*window);
    EXPECT_EQ(views.valueReads(), before) << "nothing changed";
    KbdDocument changed = TitledDocument("Beta");
    SetTextField(changed, "Status", "erledigt");
    std::string revision, err;
    // The save goes straight to the knowledge base, past the window, so the refresh has to notice
    // by itself that the file has changed. The current head is given as the revision the new one
    // follows.
    ASSERT_TRUE(A::kb(*window)->saveDocument(A::kb(*window)->heads(beta).front(), changed, revision, err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(views.valueReads(), before + 1) << "the counts of three views and the list share one read";
    EXPECT_EQ(ShownTitles(*window), (std::vector<std::string>{"erledigt", "  Beta"}));
}

// What a view shows by its plain definition, over every field value by
// document: each row's values completed one by one, the condition over the
// map, the cells of viewCellText, the category paths and the stable sort of
// the rules; a category row as "[text]", a document row as its cells joined
// with " | ", both indented by their depth. `count` is the number selected.
std::vector<std::string> PlainRows(MainWindow& window, const KbView& view, size_t& count) {
    // The values are read from the store directly and not through UserViews::valuesOf, so a
    // mistake in what that keeps between reads cannot appear on both sides of the comparison.
    std::map<std::string, KbFieldTextMap> all;
    EXPECT_TRUE(A::kb(window)->allFieldValues(all));
    UserViews& views = A::userViews(window);
    struct Entry {
        std::vector<std::string> path, cells, sortTexts;
        std::string title;
    };
    std::vector<Entry> entries;
    count = 0;
    for (const KbDocumentInfo& row : A::live(window).documents()) {
        // A copy, because the system values are written into it below. A document without stored
        // values gets an empty map.
        KbFieldTextMap values = all[row.uuid];
        if (values.count("$form"))
            for (std::string& text : values["$form"].texts) text = A::designs(window).canonicalForm(text);
        std::vector<std::string> tags;
        // Each tag path becomes one value: {"Projekt", "A"} and {"B"} give two texts, not three.
        for (const std::vector<std::string>& tag : row.tags) tags.push_back(TagListText({tag}));
        // These come from the row and replace stored fields of the same name. They must be set
        // before KbViewSelects, as a condition may ask for them.
        values["$title"] = {"text", {row.title}};
        values["$tags"] = {"text", tags};
        values["$author"] = {"text", {row.author}};
        values["$changed"] = {"datetime", {row.changed}};
        values["$size"] = {"number", {std::to_string(row.size)}};
        if (!KbViewSelects(view, values)) continue;
        // Counted once per document, before the categories multiply its entries; the navigation
        // shows this number.
        ++count;
        Entry entry;
        entry.title = row.title;
        for (const KbViewColumn& column : view.columns) {
            const KbFieldTexts* texts = KbViewField(values, column.field);
            entry.cells.push_back(views.viewCellText(column.field, texts));
            // The sort text joins the stored values, the cell the formatted ones. A date therefore
            // sorts as 2024-03-01 though it shows as 01.03.2024, and a size sorts by its bytes.
            std::string joined;
            for (size_t i = 0; texts && i < texts->texts.size(); ++i) joined += (i ? "; " : "") + texts->texts[i];
            entry.sortTexts.push_back(joined);
        }
        // One path for each combination of category values. It starts with a single empty path, so
        // a view without categories still gives one entry. In "Tiefe" Beta has no status, the
        // number 9 and the amounts 12 and 3, which makes two paths: (ohne), 9, 12 and (ohne), 9,
        // 3.
        std::vector<std::vector<std::string>> paths{{}};
        for (const std::string& name : view.categorize) {
            const KbFieldTexts* texts = KbViewField(values, name);
            std::vector<std::string> shown;
            for (size_t i = 0; texts && i < texts->texts.size(); ++i) {
                // Each value is formatted on its own; all of them together would give one joined
                // text and so one category instead of several.
                KbFieldTexts one{texts->type, {texts->texts[i]}};
                shown.push_back(views.viewCellText(name, &one));
            }
            // A missing field and one without values both end here. Without this text the document
            // would have no path and vanish from the view.
            if (shown.empty()) shown.push_back("(ohne)");
            std::vector<std::vector<std::string>> longer;
            for (const std::vector<std::string>& path : paths)
                for (const std::string& text : shown) {
                    longer.push_back(path);
                    longer.back().push_back(text);
                }
            paths = longer;
        }
        for (const std::vector<std::string>& path : paths) {
            entries.push_back(entry);
            entries.back().path = path;
        }
    }
    // Stays -1 when no column sorts, and then the title alone decides within a category.
    int sortColumn = -1;
    bool descending = false;
    for (size_t c = 0; c < view.columns.size(); ++c)
        if (!view.columns[c].sort.empty()) {
            sortColumn = static_cast<int>(c);
            descending = view.columns[c].sort == "descending";
        }
    // Stable, so that entries equal in path, sort text and title keep the order of the live
    // documents.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        // All paths of a view are equally long, one text for each category field, so a.path.size()
        // also holds for b.
        for (size_t i = 0; i < a.path.size(); ++i) {
            if (a.path[i] == b.path[i]) continue;
            // The two texts differ here, so at most one is "(ohne)". The result is true just when
            // that is b, which puts "(ohne)" last whatever the other text is.
            if (a.path[i] == "(ohne)" || b.path[i] == "(ohne)") return b.path[i] == "(ohne)";
            return KbViewCompare(a.path[i], b.path[i]) < 0;
        }
        if (sortColumn >= 0) {
            const int r = KbViewCompare(a.sortTexts[sortColumn], b.sortTexts[sortColumn]);
            // Only the column turns round when descending. Equal sort texts fall through to the
            // title, which always ascends.
            if (r != 0) return descending ? r > 0 : r < 0;
        }
        return KbViewCompare(a.title, b.title) < 0;
    });
    std::vector<std::string> rows, path;
    for (const Entry& entry : entries) {
        // path holds the categories of the entry before. Category rows are written only from the
        // first level that differs: after offen, 9 the path offen, 10 keeps one level and adds
        // just the row "  [10]".
        size_t common = 0;
        while (common < path.size() && path[common] == entry.path[common]) ++common;
        // The deeper levels are cut as well, so that a text which comes again under another parent
        // gets its own category row.
        path.resize(common);
        for (size_t j = common; j < entry.path.size(); ++j) {
            rows.push_back(std::string(2 * j, ' ') + "[" + entry.path[j] + "]");
            path.push_back(entry.path[j]);
        }
        std::string cells;
        for (size_t c = 0; c < entry.cells.size(); ++c) cells += (c ? " | " : "") + entry.cells[c];
        rows.push_back(std::string(2 * entry.path.size(), ' ') + cells);
    }
    return rows;
}

// The list as shown, in the form of PlainRows.
std::vector<std::string> ShownRows(MainWindow& window) {
    std::vector<std::string> out;
    const GuiTreeListCtrl* list = A::documentList(window);
    // Goes by visible row, not by item index, so the result has the order on the screen and only
    // what is unfolded.
    for (int row = 0; row < list->visibleRowCount(); ++row) {
        const GuiTreeListCtrl::Item* item = list->getItem(list->getItemIndexAtRow(row));
        std::string text(2 * static_cast<size_t>(item->depth), ' ');
        // Ids from kFirstGroupingRow on belong to category rows, the ones below to documents. A
        // category has its text in the first cell.
        if (item->id >= kFirstGroupingRow) {
            text += "[" + item->cells[0] + "]";
        } else {
            for (size_t c = 0; c < item->cells.size(); ++c) text += (c ? " | " : "") + item->cells[c];
        }
        out.push_back(text);
    }
    return out;
}

// Every view is compared with PlainRows, first as opened and then after each of five changes to
// the file. The counters of UserViews show besides how the values were read, since a list can be
// right and still have cost too much.
TEST_F(UserViewsTest, EveryViewShowsWhatItsPlainDefinitionGives) {
    // The id is kept because a later step saves this form under another name.
    const std::string ticketForm = store->form("Ticket", "Ticket", R"(,"alias":["T"])");
    // Fields keep the type they are given, unlike in the document() helper, so numbers, dates and
    // names reach the store as such.
    auto make = [&](const std::string& title, const std::vector<std::pair<std::string, KbdField>>& fields,
                    size_t bodyLength = 10) {
        KbdDocument d = TitledDocument(title, std::string(bodyLength, 'x'));
        for (const auto& [name, field] : fields) KbdSetField(d, name, field.type, field.values);
        return d;
    };
    auto field = [](const std::string& type, std::vector<nlohmann::json> values) {
        KbdField f;
        f.type = type;
        f.values = std::move(values);
        return f;
    };
    // Two values in the category field, none, an empty one; dates, times
    // (and a field that is a time in one document and a text in another),
    // names known and unknown, stored numbers, sizes, tags, a form named by
    // its alias and one by its name written otherwise.
    store->create(make("Alpha", {{"Status", field("text", {"offen", "erledigt"})},
                                 {"Nummer", field("text", {"10"})},
                                 {"Fällig", field("date", {"2024-03-01"})},
                                 {"Wer", field("names", {store->identity.identity})},
                                 {"$Form", field("text", {"t"})},
                                 {"Menge", field("number", {2.5})}}));
    KbdDocument beta = make("Beta",
                            {{"Nummer", field("text", {"9"})},
                             {"Zeit", field("datetime", {"2024-05-01T10:00:00.000Z"})},
                             {"Menge", field("number", {12, 3})}},
                            3000);
    beta.tags = {{"Projekt", "A"}, {"B"}};
    const std::string betaId = store->create(beta);
    // Gamma has one name that no one is known by beside the identity of the store, so both kinds
    // meet in one cell and in the categories of "Tickets".
    const std::string gammaId =
        store->create(make("Gamma",
                           {{"Status", field("text", {"offen"})},
                            {"Nummer", field("text", {"X"})},
                            {"$Form", field("text", {"TICKET"})},
                            {"Wer", field("names", {Uuid::generate().toString(), store->identity.identity})}},
                           400));
    store->create(make("delta", {{"Status", field("text", {"erledigt"})}, {"Nummer", field("text", {"9"})}}));
    // "Status" is there but holds no value, which must land under "(ohne)" just like a missing
    // field. "Zeit" is a text here and a time in Beta, so one column has to cope with both types.
    store->create(make("Epsilon", {{"Status", field("text", {})}, {"Zeit", field("text", {"kein Datum"})}}));
    store->design("Alle", "view",
                  R"({"version":1,"name":"Alle","categorize":["Status"],"columns":[{"field":"$Title"},)"
                  R"({"field":"Nummer","sort":"ascending"},{"field":"$Size"},{"field":"Fällig"},{"field":"Wer"},)"
                  R"({"field":"Zeit"},{"field":"$Form"},{"field":"Menge"},{"field":"$Tags"},{"field":"$Created"}]})");
    store->design("Tickets", "view",
                  R"({"version":1,"name":"Tickets","select":{"field":"$Form","eq":"Ticket"},)"
                  R"("categorize":["Wer","Status"],"columns":[{"field":"$Title"},{"field":"$Form"},)"
                  R"({"field":"Nummer","sort":"descending"}]})");
    store->design("Nicht erledigt", "view",
                  R"({"version":1,"name":"Nicht erledigt","select":{"all":[{"field":"Status","ne":"erledigt"},)"
                  R"({"not":{"field":"Nummer","eq":"X"}}]},"columns":[{"field":"$Title","sort":"ascending"},)"
                  R"({"field":"Status"}]})");
    const std::string mengen =
        store->design("Mengen", "view",
                      R"({"version":1,"name":"Mengen","select":{"any":[{"field":"Menge","gt":"10"},)"
                      R"({"field":"Menge","lt":"2.6"},{"field":"Zeit","contains":"DATUM"}]},)"
                      R"("columns":[{"field":"$Title"},{"field":"Menge","sort":"descending"},{"field":"$Author"}]})");
    // Three levels of categories, two of them with several values.
    store->design("Tiefe", "view",
                  R"({"version":1,"name":"Tiefe","categorize":["Status","Nummer","Menge"],)"
                  R"("columns":[{"field":"$Title"},{"field":"Zeit","sort":"ascending"}]})");
    open();
    A::designs(*window).loadForms();

    // The list as shown against the definition, the document behind each
    // row (every view's first column is the title) and the view's count.
    auto check = [&](const KbView& view) {
        // PlainRows sets count, which the check of the navigation below needs, so the rows are
        // compared first.
        size_t count = 0;
        EXPECT_EQ(ShownRows(*window), PlainRows(*window, view, count));
        GuiTreeListCtrl* list = A::documentList(*window);
        for (int i = 0; i < list->itemCount(); ++i) {
            const GuiTreeListCtrl::Item* item = list->getItem(i);
            // Category rows have no document behind them.
            if (item->id >= kFirstGroupingRow) continue;
            const DocumentListPane::Document* row = A::list(*window).findDocument(item->id);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->info.title, item->cells[0]);
        }
        // A view that selects nothing shows its bare name, without "(0)".
        EXPECT_EQ(NavigationText(*window, viewItem(view.name)),
                  count ? view.name + " (" + std::to_string(count) + ")" : view.name);
    };
    // Each view is chosen in turn, which builds its list anew; check alone looks at the list as it
    // stands.
    auto compare = [&](const std::string& when) {
        for (const KbView& view : A::designs(*window).loadViews()) {
            SCOPED_TRACE(when + ": " + view.name);
            ChooseNavigationItem(*window, viewItem(view.name));
            check(view);
        }
    };
    compare("as opened");

    // Changes between two rebuilds of a shown view: a few documents changed
    // are read again alone, a changed design (a form renamed, a view
    // changed) reads every value; either way the list is what its plain
    // definition gives.
    KnowledgeBase& kb = *A::kb(*window);
    // The change functions of the steps write here by reference, so the assertion in the loop can
    // print the error.
    std::string revision, err;
    auto designDocument = [&](const std::string& title, const std::string& kind, const std::string& definition) {
        KbdDocument d = TitledDocument(title);
        SetTextField(d, "$Design", kind);
        SetTextField(d, "$Definition", definition);
        return d;
    };
    // The steps build on one another and their order matters: the restored document is the one
    // deleted just before, and each comparison sees the changes of all earlier steps.
    struct Step {
        std::string what;
        std::string shown;  // the view shown while it changes
        std::function<bool()> change;
        bool changedOnly;
    } steps[] = {
        // The title, the category and the sort value of a document shown.
        {"a save", "Nicht erledigt",
         [&] {
             // The save replaces the whole content. "Zeit", "Menge" and the tags of Beta go too,
             // so views other than the one shown can change their rows as well.
             KbdDocument changed =
                 make("Beta neu", {{"Status", field("text", {"offen"})}, {"Nummer", field("text", {"11"})}});
             return kb.saveDocument(kb.heads(betaId).front(), changed, revision, err);
         },
         true},
        {"a deleted document", "Alle", [&] { return kb.deleteDocument(kb.heads(gammaId).front(), err); }, true},
        {"a restored document", "Alle", [&] { return kb.restoreDocument(gammaId, err); }, true},
        {"a renamed form", "Tickets",
         [&] {
             // The name becomes "Auftrag" and the alias T stays. No ticket is saved again, yet
             // what $Form gives for it can change, so reading only the changed documents would not
             // be enough.
             KbdDocument form = designDocument(
                 "Ticket", "form",
                 R"({"version":1,"name":"Auftrag","fields":[{"name":"Nummer","type":"text"}],"alias":["T"]})");
             return kb.saveDocument(kb.heads(ticketForm).front(), form, revision, err);
         },
         false},
        {"a changed view", "Mengen",
         [&] {
             // Condition, categories and columns all change while the view is shown, so the list
             // has to be rebuilt from the new definition and not just filled with new values.
             KbdDocument view = designDocument(
                 "Mengen", "view",
                 R"({"version":1,"name":"Mengen","select":{"field":"Menge","exists":true},)"
                 R"("categorize":["$Form"],"columns":[{"field":"$Title"},{"field":"Menge","sort":"ascending"},)"
                 R"({"field":"$Created"}]})");
             return kb.saveDocument(kb.heads(mengen).front(), view, revision, err);
         },
         false},
    };
    UserViews& views = A::userViews(*window);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ChooseNavigationItem(*window, viewItem(step.shown));
        // Taken after the view was chosen, so that only the reads of the refresh are counted.
        const size_t reads = views.valueReads(), changedReads = views.changedValueReads();
        ASSERT_TRUE(step.change()) << err;
        A::refreshList(*window);
        // One read serves the list and the counts of all the views. A read of the changed
        // documents alone counts here too; the second counter tells which kind it was.
        EXPECT_EQ(views.valueReads(), reads + 1);
        EXPECT_EQ(views.changedValueReads(), changedReads + (step.changedOnly ? 1 : 0));
        // The shown view is checked before any other is chosen, as choosing a view builds its list
        // anew and would hide a mistake in the refresh.
        for (const KbView& view : A::designs(*window).loadViews())
            if (view.name == step.shown) check(view);
        // Then every view, since a change made while one was shown must reach the others too.
        compare("after " + step.what);
    }
}

}  // namespace
