// The design catalogue in the window: which design counts when names clash,
// the labels of designs, the name lookups, the caches keyed by the design
// signature across closing and opening, and the document menu's form items.
// Views by proper names and the duplicate check: components_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "controls/status_bar.h"
#include "gui/menu.h"
#include "kbd/fields.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/preview_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Checks how the catalogue judges the stored designs, when it judges them again, and what the
// document menu and the status bar make of the result. Most tests build designs in the store, hand
// its knowledge base to the window with open(), and then ask the catalogue. Designs added after
// that go through kb(), and the next question has to notice them without being told. The menu
// changes when it is updated, so tests call for that themselves. The text below ends a view's
// definition, closing brace included, so what comes before it must open the object and end in a
// comma.
const std::string kColumns = R"("columns":[{"field":"$Title"}]})";

class DesignsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        store = std::make_unique<PreviewKb>("designs");
    }
    void TearDown() override {
        // The window goes first: it holds the knowledge base that was moved out of the store.
        window.reset();
        store.reset();
    }
    // Hands the knowledge base built so far to the window.
    void open() { A::useKnowledgeBase(*window, std::move(store->kb)); }
    // Valid only while a knowledge base is open, since the pointer is dereferenced unchecked.
    KnowledgeBase& kb() { return *A::kb(*window); }

    // Asking for the names also brings the cached forms up to date; one test calls this for that
    // effect alone.
    std::vector<std::string> formNames() {
        std::vector<std::string> names;
        for (const KbForm& form : A::designs(*window).loadForms()) names.push_back(form.name);
        return names;
    }
    std::vector<std::pair<std::string, std::string>> menuItems() {
        std::vector<std::pair<std::string, std::string>> out;
        for (GuiMenuItem* item : A::designs(*window).formMenu()->items) out.emplace_back(item->name, item->label);
        return out;
    }

    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<PreviewKb> store;
};

TEST_F(DesignsTest, CatalogueDecidesWhichDesignCountsAndLabelsEachOne) {
    // Listed by title case-insensitively: "A" comes before "b", so "A" wins.
    std::string b = store->form("b", "Ticket");
    std::string a = store->form("A", "Ticket");
    std::string view = store->design("Ticket-Ansicht", "view", R"({"version":1,"name":"Ticket",)" + kColumns);
    std::string standard = store->form("Status", "Status", R"(,"default":true)");
    // The name "Zweit" is free, but the alias "status" collides with the form Status, and one
    // clash puts the whole form out of action. Its other alias, "Extra", therefore stays free for
    // the next design.
    std::string aliasClash = store->form("Z-Alias", "Zweit", R"(,"alias":["Extra","status"])");
    std::string extra = store->form("Zz-Extra", "Extra");  // free: the clashing form took no name
    std::string broken = store->design("Kaputt", "form", "{");
    std::string other = store->design("Notiz", "bericht", R"({"version":1})");
    // Two values in the design field count as no kind at all, so the label below starts with an
    // empty kind and the error quotes an empty one.
    KbdDocument twoKinds = TitledDocument("Zwei Arten");
    KbdSetField(twoKinds, "$Design", "text", {"form", "view"});
    std::string twoKindsId = store->create(twoKinds);
    // Opening already asks the catalogue (the form menu's rebuild).
    LogCapture log;
    open();

    // Where the definition gives no name, as for Kaputt and Notiz, the title stands in. A clashing
    // design is still ok, as its definition is readable; only the clash flag takes it out. A "*"
    // accepts any non-empty error.
    struct Case {
        std::string id, name, label;
        bool ok, clash;
        std::string error;
    } cases[] = {
        {a, "Ticket", "Maske", true, false, ""},
        {b, "Ticket", "Maske – unwirksam (Name doppelt)", true, true, ""},
        {view, "Ticket", "Ansicht", true, false, ""},
        {standard, "Status", "Maske (Standard)", true, false, ""},
        {aliasClash, "Zweit", "Maske – unwirksam (Name doppelt)", true, true, ""},
        {extra, "Extra", "Maske", true, false, ""},
        {broken, "Kaputt", "Maske – fehlerhaft", false, false, "*"},
        {other, "Notiz", "bericht – fehlerhaft", false, false, "unbekannte Art \"bericht\""},
        {twoKindsId, "Zwei Arten", " – fehlerhaft", false, false, "unbekannte Art \"\""},
    };
    auto& infos = A::designs(*window).designInfos();
    EXPECT_EQ(infos.size(), std::size(cases));
    for (const Case& c : cases) {
        ASSERT_TRUE(infos.count(c.id)) << c.name;
        const DesignCatalogue::DesignInfo& info = infos.at(c.id);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(A::designs(*window).designArt(info), c.label) << c.name;
        EXPECT_EQ(info.ok, c.ok) << c.name;
        EXPECT_EQ(info.nameClash, c.clash) << c.name;
        if (c.error == "*")
            EXPECT_FALSE(info.error.empty()) << c.name;
        else
            EXPECT_EQ(info.error, c.error) << c.name;
    }

    // Of the form designs, three count: the clashing and the broken ones are left out. They come
    // sorted by name and not by title, so index 2 below is Ticket, held by the design titled "A".
    EXPECT_EQ(formNames(), (std::vector<std::string>{"Extra", "Status", "Ticket"}));
    EXPECT_EQ(A::designs(*window).loadForms()[2].designId, a);
    EXPECT_EQ(log.count("Maske \"Kaputt\" übergangen: " + infos.at(broken).error), 1);
    ASSERT_EQ(A::designs(*window).loadViews().size(), 1u);
    EXPECT_EQ(A::designs(*window).loadViews()[0].designId, view);

    // A clashing design still blocks its names for new designs; the first
    // by id is named.
    EXPECT_EQ(A::designs(*window).designNameTaken("form", "ticket", ""), std::min(a, b));
    EXPECT_EQ(A::designs(*window).designNameTaken("form", "Ticket", a), b);
    // Found through the alias "status" of a form that is itself out of action.
    EXPECT_EQ(A::designs(*window).designNameTaken("form", "STATUS", standard), aliasClash);
    EXPECT_EQ(A::designs(*window).designNameTaken("view", "Ticket", view), "");
    // The broken design has its name only from its title, and that blocks nothing.
    EXPECT_EQ(A::designs(*window).designNameTaken("form", "Kaputt", ""), "");

    // The forms that count are offered in the document menu.
    A::designs(*window).updateFormMenu();
    EXPECT_EQ(A::formMenuNames(*window), (std::vector<std::string>{"Extra", "Status", "Ticket"}));
    A::designs(*window).formMenu()->openAt(MainAppWindow->root, 70, A::menuBar(*window)->h);
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "preview_form_menu");
    // The menu was opened only for the picture and would otherwise stay up.
    MainAppWindow->root->closeAllPopups(false);
}

TEST_F(DesignsTest, CachesFollowTheDesignSignature) {
    store->form("Ticket", "Ticket");
    store->design("Kaputt", "form", "{");
    LogCapture log;
    open();
    EXPECT_EQ(formNames(), std::vector<std::string>{"Ticket"});
    // The second call has to be answered from the cache: the count below allows a single line
    // about the skipped form.
    EXPECT_EQ(formNames(), std::vector<std::string>{"Ticket"});
    std::string reason;
    // The wording of the error is left open, so it is taken from the catalogue and then looked for
    // in the log.
    for (const auto& [id, info] : A::designs(*window).designInfos())
        if (info.name == "Kaputt") reason = info.error;
    EXPECT_EQ(log.count("Maske \"Kaputt\" übergangen: " + reason), 1);

    // A new design changes the signature; a plain document does not.
    std::string uuid, err;
    KbdDocument status = TitledDocument("Status");
    SetTextField(status, "$Design", "form");
    SetTextField(status, "$Definition", R"({"version":1,"name":"Status"})");
    ASSERT_TRUE(kb().createDocument(status, uuid, err)) << err;
    EXPECT_EQ(formNames(), (std::vector<std::string>{"Status", "Ticket"}));
    EXPECT_EQ(A::designs(*window).designInfos().size(), 3u);
    // A copy of the key, to be compared after the plain document has been added.
    std::string key = A::formsKey(*window);
    ASSERT_TRUE(kb().createDocument(TitledDocument("Brief"), uuid, err)) << err;
    // Called for its effect: it gives the cache the chance to rebuild, which must not happen here.
    formNames();
    EXPECT_EQ(A::formsKey(*window), key);

    // Closed: nothing to see, but the caches wait for the same file.
    std::string path = kb().path;
    A::closeKnowledgeBase(*window);
    EXPECT_TRUE(A::designs(*window).designInfos().empty());
    EXPECT_TRUE(A::designs(*window).loadForms().empty());
    // The two forms are still held although loadForms() shows none: closing hides the cache and
    // does not empty it.
    EXPECT_EQ(A::forms(*window).size(), 2u);
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(path));
    // Counts from after the reopening, so the loop looks only at what the next question logs. A
    // rebuilt cache would report the broken form again.
    size_t before = log.lines.size();
    EXPECT_EQ(formNames(), (std::vector<std::string>{"Status", "Ticket"}));
    for (size_t i = before; i < log.lines.size(); ++i) EXPECT_EQ(log.lines[i].find("übergangen"), std::string::npos);
}

TEST_F(DesignsTest, DocumentMenuOffersOneItemPerFormUpToSixteen) {
    // One form more than the menu takes. The leading zero keeps the order of names equal to the
    // order of numbers, with F02 before F10.
    for (int i = 1; i <= 17; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", i);
        store->form(name, name);
    }
    // Without forms the menu has none of the items, not even the two plain ones.
    A::designs(*window).updateFormMenu();
    auto plain = menuItems();
    // These are the menu's fixed items; that there are as many of them as forms is chance.
    EXPECT_EQ(plain.size(), 17u);
    open();

    A::designs(*window).updateFormMenu();
    auto items = menuItems();
    // 18 more items: 16 forms and the two plain ones. Index 0 stays the ordinary new item, the
    // forms take 1 to 16, the plain ones 17 and 18, and the old second item moves to 19. F17 is
    // left out.
    ASSERT_EQ(items.size(), plain.size() + 18);
    EXPECT_EQ(items[0].first, "document_new");
    EXPECT_EQ(items[1], std::make_pair(std::string("document_new_form_F01"), std::string("Neu: F01")));
    EXPECT_EQ(items[16].first, "document_new_form_F16");
    EXPECT_EQ(items[17], std::make_pair(std::string("document_new_plain"), std::string("Neu ohne Maske")));
    EXPECT_EQ(items[18],
              std::make_pair(std::string("document_new_choose"), std::string("Neu mit Maske ...\tStrg+Umschalt+N")));
    EXPECT_EQ(items[19], plain[1]);
    EXPECT_EQ(A::designs(*window).formMenu()->items[16]->id, 591);
    EXPECT_EQ(A::formMenuNames(*window).size(), 16u);

    // An unchanged rebuild keeps the very same items; a new form sorted
    // first moves the others along.
    std::vector<GuiMenuItem*> kept = A::formMenuItems(*window);
    A::designs(*window).updateFormMenu();
    // Compares pointers, so items rebuilt with equal contents would fail.
    EXPECT_EQ(A::formMenuItems(*window), kept);
    std::string uuid, err;
    KbdDocument first = TitledDocument("E");
    SetTextField(first, "$Design", "form");
    SetTextField(first, "$Definition", R"({"version":1,"name":"E"})");
    ASSERT_TRUE(kb().createDocument(first, uuid, err)) << err;
    A::designs(*window).updateFormMenu();
    // "E" sorts before "F01" and takes index 1. The limit stays at 16, so F15 is now the last form
    // shown, F16 drops out, and the total does not change.
    items = menuItems();
    EXPECT_EQ(items[1].first, "document_new_form_E");
    EXPECT_EQ(items[16].first, "document_new_form_F15");
    EXPECT_EQ(items.size(), plain.size() + 18);

    A::closeKnowledgeBase(*window);
    A::designs(*window).updateFormMenu();
    // Closing takes the forms and the two plain items away again, leaving exactly the menu from
    // the start.
    EXPECT_EQ(menuItems(), plain);
    EXPECT_TRUE(A::formMenuItems(*window).empty());
}

}  // namespace

namespace {

// After a form design is saved: another standard form, and documents and
// views that still name a form by its old name, are pointed out.
TEST_F(DesignsTest, HintsAfterAFormWasSaved) {
    store->form("Brief", "Brief", R"(,"default":true)");
    std::string notiz = store->form("Notiz", "Notiz", R"(,"default":true)");
    std::string plain = store->form("Zettel", "Zettel");
    KbdDocument letter = TitledDocument("Ein Brief");
    SetTextField(letter, "$Form", "alt");
    // The same document is stored twice to give two documents, which the plural in the hint
    // counts.
    store->create(letter);
    store->create(letter);
    // The two views name the form in different ways, one by its form entry and one by a condition
    // nested inside a "not". Both have to be found, and "ALT" and "alt" both match the old name
    // "Alt".
    store->design("Alte Briefe", "view", R"({"version":1,"name":"Alte Briefe","form":"ALT",)" + kColumns);
    store->design("Auswahl", "view",
                  R"({"version":1,"name":"Auswahl","select":{"not":{"field":"$form","eq":"alt"}},)" + kColumns);
    open();
    DesignCatalogue& designs = A::designs(*window);
    LogCapture log;
    auto status = [&] { return A::statusBar(*window)->getText(0); };
    // The cases without a hint mark its limits: a form that is not a standard one, a new name
    // differing only in case, an old name that another form still bears, and an old name that
    // nothing refers to.
    struct Case {
        const char* name;
        std::function<void()> hint;
        std::string status;  // "" : no hint
    } cases[] = {
        {"zwei Standardmasken", [&] { designs.defaultFormHint(notiz); },
         "Auch Brief ist Standardmaske; es gilt Brief (die erste nach Namen)"},
        {"keine Standardmaske", [&] { designs.defaultFormHint(plain); }, ""},
        {"umbenannt", [&] { designs.formRenamedHint("Alt", "Brief"); },
         "2 Dokumente und 2 Ansichten nennen noch die Maske \"Alt\" (sie zeigen sie nicht mehr)"},
        {"nur anders geschrieben", [&] { designs.formRenamedHint("brief", "Brief"); }, ""},
        {"der alte Name lebt noch", [&] { designs.formRenamedHint("Notiz", "Brief"); }, ""},
        {"niemand nennt ihn", [&] { designs.formRenamedHint("Weg", "Brief"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a hint from the case before cannot pass for a new one.
        A::statusBar(*window)->setText("", 0);
        c.hint();
        EXPECT_EQ(status(), c.status);
    }
    EXPECT_TRUE(log.mentions("2 Dokumente und 2 Ansichten nennen noch die Maske \"Alt\""));
}

}  // namespace
