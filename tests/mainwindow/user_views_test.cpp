// User views in the window: the documents a view selects under its
// categories, in the order of its sort column and title, with responses
// below the documents they answer; the cells and sort texts of its columns;
// the counts of every user view in the navigation; one read of the field
// values per change of the file.
#include <gtest/gtest.h>

#include "controls/tree_list.h"
#include "kbd/fields.h"
#include "kbd/media.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/preview_support.h"

using A = MainWindowTestAccess;

namespace {

// Categorised by "Status", sorted by "Nummer", with responses and the size.
std::string OffenView(const std::string& name, const std::string& sort, const std::string& select = "") {
    return R"({"version":1,"name":")" + name + R"(",)" + select +
           R"("categorize":["Status"],"responses":true,"columns":[)"
           R"({"field":"$Title","title":"Titel"},)"
           R"({"field":"Nummer","title":"Nr.","sort":")" +
           sort + R"("},{"field":"$Size","title":"Größe"}]})";
}

class UserViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        store = std::make_unique<PreviewKb>("userviews");
    }
    void TearDown() override {
        window.reset();
        store.reset();
    }
    void open() {
        A::identity(*window) = store->identity;
        A::useKnowledgeBase(*window, std::move(store->kb));
    }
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
        std::vector<KbView> views = A::designs(*window).loadViews();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].name == name) return NavItem::FirstUserView + static_cast<int>(i);
        ADD_FAILURE() << "no view " << name;
        return -1;
    }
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
    KbdDocument first = TitledDocument("Kreis A", std::string(10, 'x'));
    SetTextField(first, "$Ref", kreisB);
    store->save(store->head(kreisA), first);
    // The document it answers is not shown: on top.
    std::string gone = document("Weg", {"offen"}, "1");
    document("Waise", {}, "", gone);
    std::string err;
    ASSERT_TRUE(store->kb->deleteDocument(store->head(gone), err)) << err;
    store->design("Offen", "view", OffenView("Offen", "ascending"));
    store->design("Offen absteigend", "view", OffenView("Offen absteigend", "descending"));
    store->design("Nur offen", "view",
                  OffenView("Nur offen", "ascending", R"("select":{"field":"Status","eq":"Offen"},)"));
    LogCapture log;
    open();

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
    EXPECT_EQ(NavigationText(*window, viewItem("Offen")), "Offen (9)");
    EXPECT_EQ(NavigationText(*window, viewItem("Nur offen")), "Nur offen (3)");
    EXPECT_TRUE(log.mentions("Nur offen 3, Offen 9, Offen absteigend 9"));

    // Both items of the document with two values show the same document.
    ChooseNavigationItem(*window, viewItem("Offen"));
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
    EXPECT_EQ(A::list(*window).selectedDocument()->info.uuid, alpha);
    list->setSelection({0}, false);
    EXPECT_EQ(A::list(*window).selectedDocument(), nullptr);

    // "Größe" shows the size text and sorts by bytes.
    std::vector<int> delta = itemsTitled("Delta"), epsilon = itemsTitled("Epsilon");
    ASSERT_EQ(delta.size(), 1u);
    ASSERT_EQ(epsilon.size(), 1u);
    const int64_t deltaSize = A::list(*window).findDocument(list->getItem(delta[0])->id)->info.size;
    const int64_t epsilonSize = A::list(*window).findDocument(list->getItem(epsilon[0])->id)->info.size;
    EXPECT_EQ(list->getItem(delta[0])->cells[2], KbSizeText(deltaSize));
    ASSERT_GT(deltaSize, epsilonSize);
    ASSERT_LT(KbSizeText(deltaSize), KbSizeText(epsilonSize)) << "the texts must sort the other way";
    list->sortBy(2, true);
    std::vector<std::string> shown = ShownTitles(*window);
    auto at = [&](const std::string& title) { return std::find(shown.begin(), shown.end(), title) - shown.begin(); };
    EXPECT_LT(at("  Epsilon"), at("  Delta"));
}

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
    EXPECT_EQ(views.viewCellText("Nichts", nullptr), "");
}

TEST_F(UserViewsTest, FormsAreNamedProperlyAndSystemValuesComeFromTheRow) {
    store->form("Ticket", "Ticket", R"(,"alias":["T"])");
    KbdDocument ticket = TitledDocument("Fehler");
    SetTextField(ticket, "$Form", "t");
    SetTextField(ticket, "$Title", "gespeichert");
    std::string id = store->create(ticket);
    open();
    A::designs(*window).loadForms();
    KbDocumentInfo row;
    for (const KbDocumentInfo& d : A::live(*window).documents())
        if (d.uuid == id) row = d;
    ASSERT_EQ(row.uuid, id);
    const KbFieldTextMap& values = A::userViews(*window).valuesOf(&row);
    ASSERT_TRUE(values.count("$form"));
    EXPECT_EQ(values.at("$form").texts, std::vector<std::string>{"Ticket"});
    EXPECT_EQ(values.at("$title").texts, std::vector<std::string>{"Fehler"});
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
    const size_t before = views.valueReads();
    A::refreshList(*window);
    EXPECT_EQ(views.valueReads(), before) << "nothing changed";
    KbdDocument changed = TitledDocument("Beta");
    SetTextField(changed, "Status", "erledigt");
    std::string revision, err;
    ASSERT_TRUE(A::kb(*window)->saveDocument(A::kb(*window)->heads(beta).front(), changed, revision, err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(views.valueReads(), before + 1) << "the counts of three views and the list share one read";
    EXPECT_EQ(ShownTitles(*window), (std::vector<std::string>{"erledigt", "  Beta"}));
}

}  // namespace
