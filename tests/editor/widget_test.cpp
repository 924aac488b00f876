// The widget: fonts shared by editors, pictures and their sizes, the
// single-image mode, value texts and the caret blink.
#include "tests/editor/editor_support.h"

#include <unistd.h>

#include <filesystem>

#include "richtext/kbd_conversion.h"

namespace {

// Collects SDL's log messages for as long as it lives. The lines are static because the callback
// gets no object here, so a new capture empties what an earlier one gathered.
struct LogCapture {
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void Output(void*, int, SDL_LogPriority, const char* message) { lines().push_back(message); }
    LogCapture() {
        lines().clear();
        // The previous output function must be read before it is replaced, or the destructor could
        // not put it back.
        SDL_LogGetOutputFunction(&savedFn, &savedData);
        SDL_LogSetOutputFunction(Output, nullptr);
    }
    ~LogCapture() { SDL_LogSetOutputFunction(savedFn, savedData); }
    SDL_LogOutputFunction savedFn = nullptr;
    void* savedData = nullptr;
};

using Widget = EditorTest;

TEST_F(Widget, FontsLiveWhileAnEditorLivesAndMissingOnesFallBackOnce) {
    // A font folder without the bold face, entered as the program's folder.
    namespace fs = std::filesystem;
    fs::path cwd = fs::current_path();
    fs::path dir = fs::temp_directory_path() / "ohne-fett";
    fs::create_directories(dir / "data/fonts");
    for (const auto& entry : fs::directory_iterator(cwd / "data/fonts"))
        if (entry.path().filename() != "OpenSans-Bold.ttf") {
            // With an error code the call does not throw, for instance when a link of that name
            // already exists.
            std::error_code ec;
            fs::create_symlink(entry.path(), dir / "data/fonts" / entry.path().filename(), ec);
        }
    // Fonts are opened by the relative path data/fonts, so changing the working directory is
    // enough to swap the folder. It is changed back before the folder is removed.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        LogCapture log;
        auto* a = new RichTextEditor(nullptr, 1, 0, 0, 200, 100);
        auto* b = new RichTextEditor(nullptr, 2, 0, 0, 200, 100);
        TTF_Font* bold = EditorFont(0, true, false, 15);
        EXPECT_EQ(bold, GuiDefaultFont);
        EXPECT_EQ(EditorFont(0, true, false, 15), GuiDefaultFont);
        TTF_Font* regular = EditorFont(0, false, false, 15);
        EXPECT_NE(regular, GuiDefaultFont);
        // Bold was requested twice and reported once: the fallback is remembered, not tried again
        // at each call.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].rfind("Schrift fehlt: data/fonts/OpenSans-Bold.ttf (", 0), 0u) << log.lines()[0];
        delete a;
        // b still lives: the same font comes back without being opened again.
        EXPECT_EQ(EditorFont(0, false, false, 15), regular);
        // Deleting through the interface needs its virtual destructor. Without the editor's own
        // destructor running, b would go on counting as a living editor and the fonts would stay
        // open.
        delete static_cast<IEditable*>(b);
        // The last editor closed everything but the toolkit's font.
        EXPECT_GT(TTF_FontHeight(GuiDefaultFont), 0);
        auto* c = new RichTextEditor(nullptr, 3, 0, 0, 200, 100);
        EXPECT_EQ(EditorFont(0, true, false, 15), GuiDefaultFont);
        EXPECT_EQ(log.lines().size(), 2u);  // opened anew, so reported anew
        delete c;
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    fs::remove_all(dir);
}

// Checks how a requested size, the picture's own size and a width limit combine, then how large
// pictures and refusals are kept.
TEST_F(Widget, PictureSizes) {
    make(500, 300);
    // A maxWidth of 0 means no limit. With one side given, the other follows the proportions: 400
    // x 300 at width 200 gives 200 * 300 / 400 = 150, and a limit of 100 then shrinks both to 100
    // x 75. Two given sides are taken as they are, 50 x 60, and negative ones count as not given.
    struct Case {
        std::string object;
        int maxWidth;
        int width, height;  // displaySize; 0, 0: refused
    } cases[] = {
        {PictureObject(400, 300, 200, 0), 0, 200, 150},
        {PictureObject(400, 300, 200, 0), 100, 100, 75},
        {PictureObject(400, 300, 0, 150), 0, 200, 150},
        {PictureObject(400, 300, 50, 60), 0, 50, 60},
        {PictureObject(400, 300, -5, -5), 0, 400, 300},
        {PictureObject(4096, 1024), 0, 4096, 1024},
        {PictureObject(0, 10), 0, 0, 0},
        {"kaputt", 0, 0, 0},
    };
    for (const Case& c : cases) {
        RichTextEditor::Image* image = ed->imageFor(c.object);
        if (c.width == 0) {
            EXPECT_EQ(image, nullptr) << c.object;
            continue;
        }
        ASSERT_NE(image, nullptr) << c.object;
        int w = 0, h = 0;
        RichTextEditor::displaySize(*image, c.maxWidth, w, h);
        EXPECT_EQ(w, c.width) << c.object;
        EXPECT_EQ(h, c.height) << c.object;
    }
    // The huge picture is kept reduced, its own size remembered.
    RichTextEditor::Image* big = ed->imageFor(PictureObject(4096, 1024));
    ASSERT_NE(big->surface, nullptr);
    // Both sides are halved, 4096 x 1024 to 2048 x 512. Layout must go by pixelWidth and
    // pixelHeight, not by the surface, or the picture would show at half its size.
    EXPECT_EQ(big->surface->w, 2048);
    EXPECT_EQ(big->surface->h, 512);
    EXPECT_EQ(big->pixelWidth, 4096);
    EXPECT_EQ(big->pixelHeight, 1024);
    // A refused picture is never asked for again.
    int loads = gPictureLoads;
    EXPECT_EQ(ed->imageFor(PictureObject(0, 10)), nullptr);
    EXPECT_EQ(gPictureLoads, loads);
}

TEST_F(Widget, ObjectBlocksShowPicturesOrLabelledBoxes) {
    make(500, 300);
    RtDocument d;
    d.insertObject(RtPos{0, 0}, PictureObject(3000, 2000), "gross.png");
    d.insertObject(d.end(), PictureObject(0, 10), "leer.png");
    ed->setDocument(d);
    ed->layOut();
    // The blocks are found by label, so the test does not depend on which other blocks
    // insertObject leaves around them.
    size_t big = 0, empty = 0;
    for (size_t i = 0; i < ed->doc.blocks.size(); ++i) {
        if (ed->doc.block(i).label == "gross.png") big = i;
        if (ed->doc.block(i).label == "leer.png") empty = i;
    }
    const RichTextEditor::Frag& picture = ed->layouts[big].lines[0].frags[0];
    ASSERT_NE(picture.image, nullptr);
    // The picture is shrunk to the line's width and keeps its proportions: 458 * 2000 / 3000 =
    // 305.3, cut to 305.
    EXPECT_EQ(picture.width, 458);
    EXPECT_EQ(picture.imageHeight, 305);
    const RichTextEditor::Frag& box = ed->layouts[empty].lines[0].frags[0];
    EXPECT_EQ(box.image, nullptr);
    EXPECT_EQ(box.text, "leer.png");
    // The fragment's width covers the label alone; the drawn box is 16 pixels wider.
    EXPECT_EQ(RichTextEditor::objectBoxWidth(ed->layouts[empty]), box.width + 16);
}

TEST_F(Widget, SingleImageModeFitsTheOnePicture) {
    make(460, 300);
    ed->setFitSingleImage(true);
    RtDocument d;
    RtBlock para;
    // A paragraph of nothing but spaces and a line break does not count as content, so the
    // document still holds a single image.
    para.runs.push_back(RtRun{"  \n", RtStyle{}, "", ""});
    d.blocks = RtBlockList{para};
    d.insertObject(d.end(), PictureObject(400, 800), "hoch.png");
    ed->setDocument(d);
    EXPECT_EQ(ed->singleImageFitHeight(), 268);
    ed->layOut();
    const RichTextEditor::Frag* f = nullptr;
    for (auto& bl : ed->layouts)
        if (!bl.lines.empty() && !bl.lines[0].frags.empty() && bl.lines[0].frags[0].image) f = &bl.lines[0].frags[0];
    ASSERT_NE(f, nullptr);
    // The height decides here: 268 of 800 pixels scales the width of 400 to 400 * 268 / 800 = 134.
    EXPECT_EQ(f->width, 134);
    EXPECT_EQ(f->imageHeight, 268);
    // One letter anywhere ends the mode.
    ed->caret = ed->anchor = RtPos{0, 0};
    ed->insertTyped("x");
    // A height of 0 says that the mode does not apply, although the setting itself is still on.
    EXPECT_EQ(ed->singleImageFitHeight(), 0);
    // Setting the same value lays out nothing anew.
    ed->layOut();
    ed->setFitSingleImage(true);
    // The layout above left the editor clean, so a dirty flag here could only come from the
    // repeated call.
    EXPECT_FALSE(ed->layoutDirty);
}

TEST_F(Widget, ValueTexts) {
    make();
    EXPECT_TRUE(ed->setValueText("a\nb"));
    // The line break becomes a paragraph break, which value() writes as " | ". One undo takes back
    // the whole text.
    EXPECT_EQ(value(), "a | b");
    ed->undo();
    EXPECT_EQ(value(), "");
    // A read-only editor refuses, so a screenplay step that sets it fails.
    ed->setReadOnly(true);
    EXPECT_FALSE(ed->setValueText("x"));
    EXPECT_EQ(value(), "");
}

TEST_F(Widget, BadUtf8IsKeptAndSaved) {
    make();
    EXPECT_TRUE(ed->setValueText(std::string("\xFF\xFE", 2)));
    SDL_SetClipboardText("");
    // The editor's own clipboard holds formatted paragraphs for one text, and the next line puts a
    // different text on the system clipboard. Pasting must notice the mismatch and take the
    // system's text; otherwise "unbenutzt" would appear.
    RichTextEditor::setClipboard(std::string("x\xFF\xFE", 3), Paragraphs({"unbenutzt"}));
    SDL_SetClipboardText("\xFF\xFE");
    ed->paste(false);
    EXPECT_EQ(value(), std::string("\xFF\xFE\xFF\xFE", 4));  // kept as they came
    std::vector<KbdBlock> blocks;
    EXPECT_NO_THROW(blocks = RtToKbd(ed->doc));
    KbdDocument d;
    d.body = blocks;
    std::string text;
    EXPECT_NO_THROW(text = KbdWrite(d));
    EXPECT_FALSE(text.empty());
}

TEST_F(Widget, CaretBlinksOnlyWithTheKeyboardFocus) {
    make();
    app->windowHasFocus = true;
    // The caret stays on for 530 ms from the moment it becomes active: started at 1000, it is
    // still on at 1529 and off at 1530.
    ed->update(1000);
    EXPECT_TRUE(ed->caretActive);
    EXPECT_TRUE(ed->caretOn);
    ed->update(1529);
    EXPECT_TRUE(ed->caretOn);
    ed->update(1530);
    EXPECT_FALSE(ed->caretOn);
    app->windowHasFocus = false;  // another program took the keyboard
    ed->update(1600);
    EXPECT_FALSE(ed->caretActive);
    // Losing the focus resets the phase to on, so the caret is visible at once when the focus
    // returns, not in the middle of a pause.
    EXPECT_TRUE(ed->caretOn);
    app->windowHasFocus = true;
    ed->update(1700);
    EXPECT_TRUE(ed->caretActive);
    EXPECT_TRUE(ed->caretOn);
}

// The frame loop rests while nothing moves; the caret blinks all the same.
TEST_F(Widget, CaretBlinksWhileTheLoopRests) {
    make();
    app->lowPower = true;
    app->windowHasFocus = true;
    app->focusedEditor = ed;
    app->drain();
    std::vector<Uint32> turns;
    bool on = ed->caretOn;
    const Uint32 done = RunLoopUntil(
        *app, app->afterFrame,
        [&] {
            // A turn is noted when the caret differs from what the previous check saw, so the
            // times are those of the loop's frames.
            if (ed->caretOn != on) turns.push_back(SDL_GetTicks());
            on = ed->caretOn;
            return turns.size() >= 2;
        },
        4000);
    // A result of 0 means that 4000 ms passed without two turns. The assertion also guards the
    // access to turns[1] below.
    ASSERT_NE(done, 0u) << turns.size() << " turns";
    // The phase is 530 ms; 10 ms are allowed for the first turn being noticed late.
    EXPECT_GE(turns[1] - turns[0], 520u);
}

TEST_F(Widget, NewDocumentsLetGoOfPicturesTheyDoNotShow) {
    make(500, 300);
    RtDocument first;
    first.insertObject(RtPos{0, 0}, PictureObject(100, 80), "a.png");
    first.insertObject(first.end(), PictureObject(0, 10), "kaputt.png");
    ed->setDocument(first);
    draw();
    // The refused picture has an entry too, which is how its failure is remembered.
    ASSERT_EQ(ed->images.size(), 2u);
    RtDocument second;
    second.insertObject(RtPos{0, 0}, PictureObject(60, 60), "b.png");
    ed->setDocument(second);
    draw();
    // Changing the document and drawing it drops loaded pictures that it no longer shows. The
    // marker of a failed one stays, so that picture is not asked for again.
    EXPECT_EQ(ed->images.count(PictureObject(100, 80)), 0u);
    EXPECT_EQ(ed->images.count(PictureObject(0, 10)), 1u);  // the failed marker stays
    EXPECT_EQ(ed->images.count(PictureObject(60, 60)), 1u);
    // Going back loads the picture again and draws it.
    ed->setDocument(first);
    draw();
    ASSERT_EQ(ed->images.count(PictureObject(100, 80)), 1u);
    // The texture belonged to the dropped entry, so drawing has to create a new one.
    EXPECT_NE(ed->images[PictureObject(100, 80)].texture, nullptr);
}

}  // namespace
