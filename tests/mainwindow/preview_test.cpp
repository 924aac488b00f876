// The preview: its title, tag and information lines for documents in every
// state, when it is rebuilt and when not, a document that does not load, and
// the read marks (the delayed one of the preview and those set by hand).
#include <gtest/gtest.h>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
#include "gui/layout.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/preview_support.h"
#include "tests/store/kb_test_access.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

class PreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        store = std::make_unique<PreviewKb>("preview");
        A::identity(*window) = store->identity;
    }
    void TearDown() override {
        window.reset();
        store.reset();
    }
    void open() { A::useKnowledgeBase(*window, std::move(store->kb)); }
    KnowledgeBase& kb() { return *A::kb(*window); }

    KbDocumentInfo infoOf(const std::string& id) {
        for (View view : {View::All, View::Trash})
            for (const KbDocumentInfo& info : kb().documents(view))
                if (info.uuid == id) return info;
        ADD_FAILURE() << "nicht gelistet: " << id;
        return {};
    }
    bool unread(const std::string& id) { return infoOf(id).unread; }
    // Shows the row of `id` as the current one and lets the preview follow.
    void preview(const std::string& id, const std::vector<std::string>& list = {}) {
        ShowRows(*window, list.empty() ? std::vector<std::string>{id} : list, id);
        A::preview(*window).syncPreview();
    }
    // Runs the frame handling as if the mark's delay had passed.
    void delayPasses() {
        A::markReadDue(*window) = SDL_GetTicks();
        window->onFrame(MainAppWindow);
    }
    size_t openBoxes() { return window->windows.size() - 1; }

    using View = KnowledgeBase::View;
    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<PreviewKb> store;
};

TEST_F(PreviewTest, LinesShowTitleTagsAndTheDocumentsState) {
    KbdDocument report = TitledDocument("Bericht", "Text des Berichts");
    report.tags = {{"A", "B"}, {"C"}};
    AddMedia(report, KbdBlock::Image, store->blob("Bild"), "bild.png");
    for (const char* file : {"a.pdf", "b.pdf", "c.pdf"})
        AddMedia(report, KbdBlock::Attachment, store->blob(file), file);
    std::string reportId = store->create(report);

    KbdDocument pictures = TitledDocument("");
    AddMedia(pictures, KbdBlock::Image, store->blob("eins"), "eins.png");
    AddMedia(pictures, KbdBlock::Image, store->blob("zwei"), "zwei.png");
    std::string picturesId = store->create(pictures);

    std::string plan = store->create(TitledDocument("Plan", "Basis"));
    std::string base = store->head(plan);
    store->save(base, TitledDocument("Plan", "links"));
    store->save(base, TitledDocument("Plan", "rechts"));

    std::string trashed = store->create(TitledDocument("Ärger mit Über"));
    std::string err;
    ASSERT_TRUE(store->kb->deleteDocument(store->head(trashed), err)) << err;

    KbdDocument secret = TitledDocument("Geheim", "nur für Anna");
    secret.recipients = {store->identity.identity};
    std::string secretId = store->create(secret);

    Identity bernd;
    ASSERT_TRUE(Identity::create("Bernd", bernd, err)) << err;
    // Written by a later version of the format: shown, but only to read.
    std::string newer = store->create(TitledDocument("Neuer", "aus der Zukunft"));
    KnowledgeBaseTestAccess::exec(*store->kb,
                                  ("UPDATE revisions SET body = replace(body, '\"version\":1', '\"version\":2')"
                                   " WHERE document_uuid = '" +
                                   newer + "'")
                                      .c_str());

    std::string forBerndId;
    {
        // Bernd seals one for himself alone: Anna cannot open its body.
        std::unique_ptr<KnowledgeBase> his = KnowledgeBase::open(store->path, bernd, err);
        ASSERT_TRUE(his) << err;
        KbdDocument forBernd = TitledDocument("Für Bernd", "nur für Bernd");
        forBernd.recipients = {bernd.identity};
        ASSERT_TRUE(his->createDocument(forBernd, forBerndId, err)) << err;
    }
    open();

    auto changed = [&](const std::string& id) {
        return "Geändert " + IsoToLocalText(infoOf(id).changed) + " von Anna";
    };
    struct Case {
        std::string id, title, tags, info;
    } cases[] = {
        {reportId, "Bericht", "Tags: A/B; C", changed(reportId) + " · 1 Bild, 3 Anhänge"},
        {picturesId, "(ohne Titel)", "Keine Tags", changed(picturesId) + " · 2 Bilder"},
        {plan, "Plan", "Keine Tags", "Konflikt: 2 Fassungen – Dokument → Konflikt lösen ..."},
        {trashed, "Ärger mit Über", "Keine Tags", "Im Papierkorb (Wiederherstellen im Kontextmenü der Liste)"},
        {secretId, "Geheim", "Keine Tags", changed(secretId) + " · Verschlüsselt für: Anna"},
        {forBerndId, "Für Bernd", "Keine Tags", "Verschlüsselt für: Bernd – nur sie können es lesen"},
        {newer, "Neuer", "Keine Tags", "Aus einer neueren Tavri-Version – nur lesbar"},
    };
    for (const Case& c : cases) {
        preview(c.id);
        EXPECT_EQ(A::previewId(*window), c.id);
        EXPECT_EQ(WidgetText("preview_title"), c.title);
        EXPECT_EQ(WidgetText("preview_tags"), c.tags) << c.title;
        EXPECT_EQ(WidgetText("preview_info"), c.info) << c.title;
        ASSERT_NE(A::preview(*window).editor(), nullptr);
        EXPECT_TRUE(A::preview(*window).editor()->readOnly);
    }
    EXPECT_EQ(openBoxes(), 0u);

    preview(reportId);
    std::string body;
    A::preview(*window).editor()->getValueText(body);
    EXPECT_NE(body.find("Text des Berichts"), std::string::npos);
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "preview_report");

    // No current row: the pane shows its empty text again.
    A::documentList(*window)->setSelection({}, false);
    A::preview(*window).syncPreview();
    EXPECT_TRUE(A::previewId(*window).empty());
    EXPECT_EQ(WidgetText("document_view"), A::emptyPaneText(*window));

    KbdDocument strangers;
    strangers.recipients = {"0123456789abcdef", bernd.identity};
    EXPECT_EQ(A::preview(*window).recipientsText(strangers), "Verschlüsselt für: 01234567, Bernd");
    EXPECT_EQ(A::preview(*window).conflictText(plan, true),
              "Konflikt: 2 Fassungen – Dokument → Konflikt lösen ... (Speichern übernimmt diese als Lösung)");
}

TEST_F(PreviewTest, OnlyAnotherRevisionRebuildsThePreview) {
    std::string id = store->create(TitledDocument("Notiz", "erste Fassung"));
    std::string other = store->create(TitledDocument("Andere"));
    open();
    preview(id, {id, other});
    ASSERT_NE(A::preview(*window).editor(), nullptr);
    A::preview(*window).editor()->tooltip = "dieselbe Vorschau";

    // A rebuild of the list with the same head keeps the page.
    preview(id, {other, id});
    ASSERT_NE(A::preview(*window).editor(), nullptr);
    EXPECT_EQ(A::preview(*window).editor()->tooltip, "dieselbe Vorschau");

    std::string revision, err;
    ASSERT_TRUE(kb().saveDocument(kb().heads(id).front(), TitledDocument("Notiz 2", "zweite"), revision, err)) << err;
    preview(id, {id, other});
    EXPECT_EQ(A::previewRevision(*window), revision);
    EXPECT_EQ(WidgetText("preview_title"), "Notiz 2");
    EXPECT_NE(A::preview(*window).editor()->tooltip, "dieselbe Vorschau");
}

// The preview follows its splitter and the window's size: title, tags,
// information line and body lie inside the document pane, the title 6 px
// below its top edge and the body 6 px above its bottom, wherever the sash
// stands (and nothing is cut off or left empty above them).
TEST_F(PreviewTest, ThePreviewFollowsItsSplitterAndTheWindowsSize) {
    KbdDocument report = TitledDocument("Mit anderen Rechnern lernen", "Speichern, ändern, kennen lernen.");
    report.tags = {{"Rechnern"}, {"Muster"}};
    std::string id = store->create(report);
    std::string other = store->create(TitledDocument("Speichern und Ändern"));
    std::string third = store->create(TitledDocument("Name ändern"));
    open();
    preview(id, {id, other, third});
    struct Size {
        int w, h;
    } sizes[] = {{1024, 768}, {1280, 960}};
    for (const Size& size : sizes) {
        SDL_SetWindowSize(MainAppWindow->window, size.w, size.h);
        window->drain();
        ASSERT_EQ(MainAppWindow->w, size.w);
        ASSERT_EQ(A::mainSplitter(*window)->w, size.w);
        GuiSplitterWindow* splitter = A::documentSplitter(*window);
        const int room = splitter->h;
        int place = 0;
        for (int sash : {120, room / 2, room - 220}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + ", sash " + std::to_string(sash));
            splitter->setSashPosition(sash);
            window->runPass();
            const GuiPanel* pane = A::documentPane(*window);
            const SDL_Rect inside = pane->rect();
            for (const char* name : {"preview_title", "preview_tags", "preview_info", "preview"}) {
                const GuiObject* widget = MainAppWindow->root->findByName(name);
                ASSERT_NE(widget, nullptr) << name;
                EXPECT_GE(widget->x, inside.x) << name;
                EXPECT_GE(widget->y, inside.y) << name;
                EXPECT_LE(widget->x + widget->w, inside.x + inside.w) << name;
                EXPECT_LE(widget->y + widget->h, inside.y + inside.h) << name;
            }
            EXPECT_EQ(MainAppWindow->root->findByName("preview_title")->y, inside.y + 6);
            const GuiObject* body = MainAppWindow->root->findByName("preview");
            EXPECT_EQ(body->y + body->h, inside.y + inside.h - 6);
            SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h,
                           "preview_splitter_" + std::to_string(size.w) + "_" + std::to_string(++place));
        }
    }
}

TEST_F(PreviewTest, ADocumentThatDoesNotLoadIsReportedOncePerRevision) {
    std::string broken = store->create(TitledDocument("Kaputt"));
    std::string alsoBroken = store->create(TitledDocument("Auch kaputt"));
    std::string fine = store->create(TitledDocument("Heil"));
    for (const std::string& id : {broken, alsoBroken})
        KnowledgeBaseTestAccess::exec(*store->kb,
                                      ("UPDATE revisions SET body = '{' WHERE document_uuid = '" + id + "'").c_str());
    open();

    LogCapture log;
    for (int rebuild = 0; rebuild < 3; ++rebuild) preview(broken, {broken, fine});
    EXPECT_EQ(openBoxes(), 1u);
    EXPECT_EQ(WidgetText("document_view"), A::emptyPaneText(*window));
    EXPECT_TRUE(A::previewId(*window).empty());
    size_t reported = 0;
    for (const std::string& line : log.lines) reported += line.rfind("Dokument nicht geladen: ", 0) == 0;
    EXPECT_EQ(reported, 3u);

    preview(fine, {broken, fine});
    EXPECT_EQ(WidgetText("preview_title"), "Heil");
    preview(alsoBroken, {alsoBroken});
    EXPECT_EQ(openBoxes(), 2u);
}

TEST_F(PreviewTest, PreviewMarksReadAfterTheDelayOnlyWhenItMaySign) {
    std::string first = store->create(TitledDocument("Erstes"));
    std::string second = store->create(TitledDocument("Zweites"));
    std::string err;
    ASSERT_TRUE(store->kb->markRead({first, second}, false, err)) << err;
    open();
    A::markReadDelay(*window) = 500;
    LogCapture log;

    // Left before the delay: the first stays unread.
    preview(first, {first, second});
    EXPECT_EQ(A::markReadId(*window), first);
    preview(second, {first, second});
    A::markReadId(*window) = first;  // a late frame still holding the first one
    delayPasses();
    EXPECT_TRUE(unread(first));
    EXPECT_TRUE(A::markReadId(*window).empty());

    // Locked or missing identity: nothing written, no box, one log line.
    for (bool missing : {false, true}) {
        Identity locked = store->identity;
        locked.private_key.clear();
        A::identity(*window) = missing ? Identity() : locked;
        A::previewId(*window).clear();
        preview(first, {first, second});
        delayPasses();
        EXPECT_TRUE(unread(first));
        EXPECT_EQ(openBoxes(), 0u);
    }
    EXPECT_EQ(log.count("Nicht als gelesen markiert (ID gesperrt): Erstes"), 2);

    // Unlocked and still shown: marked once the delay has passed.
    A::identity(*window) = store->identity;
    A::previewId(*window).clear();
    preview(first, {first, second});
    delayPasses();
    EXPECT_FALSE(unread(first));
    EXPECT_EQ(log.count("Gelesen (Vorschau): Erstes"), 1);

    // A delay of 0 never marks.
    A::markReadDelay(*window) = 0;
    preview(second, {first, second});
    EXPECT_TRUE(A::markReadId(*window).empty());
    delayPasses();
    EXPECT_TRUE(unread(second));
}

// While nothing moves the window's frame loop rests; the delayed mark still
// falls due on time, not at the next input.
TEST_F(PreviewTest, TheDelayedMarkFallsDueWhileTheWindowRests) {
    std::string id = store->create(TitledDocument("Erstes"));
    std::string err;
    ASSERT_TRUE(store->kb->markRead({id}, false, err)) << err;
    open();
    A::autoReplication(*window) = false;
    A::markReadDelay(*window) = 300;
    preview(id);
    const Uint32 shown = SDL_GetTicks();
    ASSERT_TRUE(unread(id));
    const Uint32 marked = RunLoopUntil(
        *window, window->afterFrame, [&] { return !unread(id); }, 4000);
    ASSERT_NE(marked, 0u) << "still unread while the window rested";
    EXPECT_GE(marked - shown, 300u);
}

TEST_F(PreviewTest, MarksByHandWinOverThePendingPreviewMark) {
    std::string first = store->create(TitledDocument("Erstes"));
    std::string second = store->create(TitledDocument("Zweites"));
    std::string third = store->create(TitledDocument("Drittes"));
    std::string err;
    ASSERT_TRUE(store->kb->markRead({first, second, third}, false, err)) << err;
    open();
    A::markReadDelay(*window) = 500;
    LogCapture log;

    // Marked unread by hand while its delayed mark waits: it stays unread.
    preview(first, {first, second, third});
    ASSERT_EQ(A::markReadId(*window), first);
    window->handleCommand(MainAppWindow, CmdMarkUnread);
    EXPECT_TRUE(A::markReadId(*window).empty());
    delayPasses();
    EXPECT_TRUE(unread(first));
    EXPECT_EQ(log.count("Ungelesen: Erstes"), 1);

    // The mark rebuilt the list in its own order: put the three rows back.
    ShowRows(*window, {first, second, third}, first);
    A::documentList(*window)->setSelection({0, 1}, false);
    window->handleCommand(MainAppWindow, CmdMarkRead);
    EXPECT_FALSE(unread(first));
    EXPECT_FALSE(unread(second));
    EXPECT_TRUE(unread(third));

    // All of the list's unread rows; the rows are as the list last read them.
    ShowRows(*window, {first, second, third}, first);
    window->handleCommand(MainAppWindow, CmdMarkAllRead);
    EXPECT_EQ(log.count("Alle als gelesen markiert: 1"), 1);
    EXPECT_FALSE(unread(third));
    ShowRows(*window, {first, second, third}, first);
    A::markAllRead(*window);
    EXPECT_EQ(log.count("Alle als gelesen markiert: 0"), 1);
    EXPECT_EQ(openBoxes(), 0u);

    // Asked by hand while the file is open read-only, the store's refusal
    // is shown.
    Identity locked = store->identity;
    locked.private_key.clear();
    A::identity(*window) = locked;
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(store->path));
    ShowRows(*window, {first}, first);
    window->handleCommand(MainAppWindow, CmdMarkUnread);
    EXPECT_EQ(openBoxes(), 1u);
    EXPECT_TRUE(log.mentions("Lesemarke nicht gesetzt: "));
    EXPECT_FALSE(unread(first));
}

}  // namespace
