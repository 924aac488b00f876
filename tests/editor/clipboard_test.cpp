// The clipboard: rich copies between editors, plain text from elsewhere,
// file lists, clipboard images and read-only editors.
#include "tests/editor/editor_support.h"

#include <filesystem>
#include <fstream>

namespace {

// Exercises copy, cut and paste on two editors in one window. A copy puts plain text on the system
// clipboard while the styled document is kept aside; a paste whose clipboard text matches that
// kept copy brings the styles back, and other text arrives plain. File URIs and images are offered
// to the owner's callbacks instead. The clipboard and the two image hooks are shared by both
// editors and outlive a test, so the hooks are reset before and after it and the tests put their
// own text on the clipboard before pasting.
class Clipboard : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        RichTextEditor::clipboardHasImage = nullptr;
        RichTextEditor::clipboardGetImage = nullptr;
        make(300, 200, 10, 10);
        // Stands at x 320, to the right of ed, which covers x 10 to 310, so the two editors do not
        // overlap.
        other = new RichTextEditor(root, 8, 320, 10, 300, 200);
        root->addChild(other);
    }
    void TearDown() override {
        RichTextEditor::clipboardHasImage = nullptr;
        RichTextEditor::clipboardGetImage = nullptr;
        EditorTest::TearDown();
    }
    // Block 0 reads "Hallo Welt" with "Welt" bold from offset 6, block 1 reads "zwei". A selection
    // from {0, 6} to {1, 2} therefore takes the bold word, the block break and "zw".
    RtDocument boldWorld() {
        RtDocument d;
        RtBlock b;
        b.runs = {StyledRun("Hallo "), StyledRun("Welt", true)};
        RtBlock second;
        second.runs = {StyledRun("zwei")};
        d.blocks = RtBlockList{b, second};
        return d;
    }
    RichTextEditor* other = nullptr;
};

TEST_F(Clipboard, RichBetweenEditorsPlainFromElsewhere) {
    ed->setDocument(boldWorld());
    ed->anchor = RtPos{0, 6};
    ed->caret = RtPos{1, 2};
    ed->copy();
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "Welt\nzw");
    // SDL_GetClipboardText returns a buffer that the caller has to release with SDL_free.
    SDL_free(text);
    other->paste(false);
    std::string v;
    other->getValueText(v);
    // getValueText joins blocks with " | ", while the clipboard text has a newline at the same
    // place.
    EXPECT_EQ(v, "Welt | zw");
    EXPECT_TRUE(other->doc.styleAt(RtPos{0, 1}).bold);
    // The same text with CR LF still matches the kept copy.
    SDL_SetClipboardText("Welt\r\nzw");
    // Starting from an empty document makes sure that the style read below comes from this paste
    // and not from the one before.
    other->setDocument(RtDocument());
    other->paste(false);
    EXPECT_TRUE(other->doc.styleAt(RtPos{0, 1}).bold);
    // Ctrl+Shift+V pastes plain even though the copy matches.
    other->setDocument(RtDocument());
    root->setFocus(other);
    Route(root, KeyDown(app->main->windowId, SDLK_v, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_FALSE(other->doc.styleAt(RtPos{0, 1}).bold);
    other->getValueText(v);
    EXPECT_EQ(v, "Welt | zw");
    // Another program's text arrives plain; one undo step removes it.
    SDL_SetClipboardText("fremd");
    other->setDocument(RtDocument());
    other->paste(false);
    other->getValueText(v);
    EXPECT_EQ(v, "fremd");
    other->undo();
    other->getValueText(v);
    EXPECT_EQ(v, "");
}

TEST_F(Clipboard, PastedTextNeverContinuesALink) {
    RtDocument d;
    RtBlock b;
    b.runs = {StyledRun("Verweis", false, "https://example.org")};
    d.blocks = RtBlockList{b};
    ed->setDocument(d);
    ed->caret = ed->anchor = RtPos{0, 3};
    SDL_SetClipboardText("xyz");
    ed->paste(false);
    // The text now reads "Verxyzweis". Offset 5 lies within the pasted letters, so a link style
    // carried on from the left would show its url here.
    EXPECT_TRUE(ed->doc.styleAt(RtPos{0, 5}).url.empty());
}

TEST_F(Clipboard, CutAndReadOnly) {
    ed->setDocument(boldWorld());
    ed->anchor = RtPos{0, 0};
    ed->caret = RtPos{0, 5};
    SDL_SetClipboardText("vorher");
    ed->setReadOnly(true);
    ed->cut();
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "vorher");  // not even copied
    SDL_free(text);
    // The clipboard holds "vorher" at this point, so a paste that got through would show in the
    // value.
    ed->paste(false);
    std::string v;
    ed->getValueText(v);
    EXPECT_EQ(v, "Hallo Welt | zwei");
    ed->copy();  // copying still works
    text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "Hallo");
    SDL_free(text);
    ed->setReadOnly(false);
    ed->cut();
    ed->getValueText(v);
    EXPECT_EQ(v, " Welt | zwei");
    ed->caret = ed->anchor = ed->doc.end();
    // The cut left "Hallo" on the clipboard. Pasted at the end it joins the last block and starts
    // no new one.
    ed->paste(false);
    ed->getValueText(v);
    EXPECT_EQ(v, " Welt | zweiHallo");
}

TEST_F(Clipboard, FileUrisGoToTheOwnerPlainPathsStayText) {
    std::string dir = std::filesystem::temp_directory_path().string() + "/einfuegen";
    std::filesystem::create_directories(dir);
    std::string file = dir + "/notiz.txt";
    std::ofstream(file) << "x";
    std::vector<std::vector<std::string>> offered;
    bool accept = true;
    // The lambda reads accept by reference, so changing the variable later changes the owner's
    // answer without installing a new callback.
    ed->onPasteFiles = [&](const std::vector<std::string>& paths) {
        offered.push_back(paths);
        return accept;
    };
    std::string v;
    SDL_SetClipboardText(("file://" + file).c_str());
    ed->paste(false);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], std::vector<std::string>{file});
    ed->getValueText(v);
    EXPECT_EQ(v, "");  // handled by the owner: no text
    // The owner declining it gets the text.
    accept = false;
    ed->paste(false);
    ed->getValueText(v);
    EXPECT_EQ(v, "file://" + file);
    // A bare path of an existing file is text, never the file.
    ed->setDocument(RtDocument());
    SDL_SetClipboardText(file.c_str());
    ed->paste(false);
    // Both offers come from the two URI pastes above, so the bare path added none.
    EXPECT_EQ(offered.size(), 2u);
    ed->getValueText(v);
    EXPECT_EQ(v, file);
    std::filesystem::remove_all(dir);
}

TEST_F(Clipboard, ImagesOnlyWithoutText) {
    int imageReads = 0;
    // Kept to compare with null after the paste; nothing here reads through the pointer.
    SDL_Surface* lastImage = nullptr;
    RichTextEditor::clipboardHasImage = [] { return true; };
    RichTextEditor::clipboardGetImage = [&]() -> SDL_Surface* {
        ++imageReads;
        return SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    };
    int offered = 0;
    ed->onPasteImage = [&](SDL_Surface* image, std::string& object, std::string& label) {
        ++offered;
        lastImage = image;
        object = "{\"bild\":\"neu\"}";
        label = "eingefuegt.png";
        return true;
    };
    SDL_SetClipboardText("Text");
    ed->paste(false);
    EXPECT_EQ(imageReads, 0);  // a clipboard with text never offers its image
    ed->setDocument(RtDocument());
    SDL_SetClipboardText("");
    ed->paste(false);
    EXPECT_EQ(offered, 1);
    EXPECT_NE(lastImage, nullptr);
    bool found = false;
    for (const RtBlock& b : ed->doc.blocks) found |= b.kind == RtBlock::Object && b.object == "{\"bild\":\"neu\"}";
    EXPECT_TRUE(found);
    // A refused clipboard image (too large to decode) pastes nothing.
    RichTextEditor::clipboardGetImage = [&]() -> SDL_Surface* { return nullptr; };
    ed->setDocument(RtDocument());
    ed->paste(false);
    EXPECT_EQ(offered, 1);
    // The empty document keeps its one block, and modified stays false because nothing was
    // inserted.
    EXPECT_EQ(ed->doc.blocks.size(), 1u);
    EXPECT_FALSE(ed->modified);
    // Without onPasteImage nothing is read.
    other->paste(false);
    std::string v;
    other->getValueText(v);
    EXPECT_EQ(v, "");
}

}  // namespace
