// Pasting large texts on a real X server: what another program offers in
// INCR pieces and what this program copied itself arrive whole; a text no
// document can hold is refused, and the owner is told why.
#include "tests/editor/editor_support.h"

#include "gui/clipboard.h"
#include "tests/gui/x11_support.h"

namespace {

std::string LongText(std::size_t size) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = i % 80 == 79 ? ' ' : static_cast<char>('a' + i % 26);
    return text;
}

class LargePaste : public EditorTest {
protected:
    void SetUp() override {
        onX11 = true;
        EditorTest::SetUp();
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        RichTextEditor::clipboardHasImage = nullptr;
        RichTextEditor::clipboardGetImage = nullptr;
        make(300, 200);
    }
    void TearDown() override {
        RichTextEditor::clipboardHasImage = &GuiClipboard::hasImage;
        RichTextEditor::clipboardGetImage = &GuiClipboard::getImage;
        EditorTest::TearDown();
    }
    static X11TestClipboardOwner::Options Offering(const std::string& text, std::size_t chunk) {
        X11TestClipboardOwner::Options options;
        options.mode = X11TestClipboardOwner::Mode::Incr;
        options.target = "UTF8_STRING";
        options.data.assign(text.begin(), text.end());
        options.chunk = chunk;
        return options;
    }
};

TEST_F(LargePaste, TextInIncrPiecesArrivesWhole) {
    // 3 MB as xclip sends it: in pieces of just under 1 MiB.
    const std::string text = LongText(3'000'000);
    X11TestClipboardOwner owner(Offering(text, (std::size_t{1} << 20) - 1));
    ed->paste(false);
    const std::string pasted = ed->doc.plainText(RtPos{0, 0}, ed->doc.end());
    EXPECT_EQ(pasted.size(), text.size());
    EXPECT_TRUE(pasted == text);
    EXPECT_EQ(owner.chunksSent(), 3);
}

TEST_F(LargePaste, OwnCopyArrivesWhole) {
    ed->setDocument(Paragraphs({LongText(3'000'000)}));
    ed->anchor = RtPos{0, 0};
    ed->caret = ed->doc.end();
    ed->copy();
    RichTextEditor::keptValid = false;  // as text from elsewhere, through the X server
    RichTextEditor* other = new RichTextEditor(root, 8, 320, 20, 300, 200);
    root->addChild(other);
    other->paste(false);
    EXPECT_EQ(other->doc.plainText(RtPos{0, 0}, other->doc.end()).size(), 3'000'000u);
}

TEST_F(LargePaste, TextNoDocumentHoldsIsRefusedWithItsReason) {
    std::vector<GuiClipboard::TextRead> refusals;
    ed->onPasteRefused = [&](GuiClipboard::TextRead why) { refusals.push_back(why); };
    X11TestClipboardOwner owner(Offering(LongText(kGuiClipboardMaxTextBytes + 1), 65536));
    ed->paste(false);
    EXPECT_EQ(ed->doc.plainText(RtPos{0, 0}, ed->doc.end()).size(), 0u);
    EXPECT_EQ(refusals, std::vector<GuiClipboard::TextRead>{GuiClipboard::TextRead::TooLarge});
}

}  // namespace
