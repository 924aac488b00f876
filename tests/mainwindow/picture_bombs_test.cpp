// Pictures that cannot take the machine down: every format SDL_image reads,
// sound or hostile and named as a picture, inserted through Einfügen → Bild,
// inserted as the editor's and the list's pasted file lists insert it, and
// drawn from its blob as a replicated image block would be; SDL's
// allocations are watched throughout. And a clipboard text the editor or the
// list cannot take says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "editor/rich_text_editor.h"
#include "kbd/media.h"
#include "richtext/kbd_conversion.h"
#include "tests/gui/demo_player_support.h"
#include "tests/gui/picture_samples_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;
using InsertAs = MediaControl::InsertAs;

namespace {

class PictureBombs : public DocumentWindowTestBase {
protected:
    PictureBombs() : DocumentWindowTestBase("bilder") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }

    void SetUp() override {
        DocumentWindowTestBase::SetUp();
        A::openExternally(*window) = false;
        files = fixture.folder + "/dateien";
        std::filesystem::create_directories(files);
        for (const PictureSample& sample : samples) WriteFile(files + "/" + sample.fileName, sample.bytes);
        window->handleCommand(MainAppWindow, CmdNewDocument);
        doc = driver->last();
        ASSERT_NE(doc, nullptr);
    }

    MediaControl& media() { return A::media(*window); }
    // The block the last insertion put into the text.
    KbdBlock lastObject() {
        std::vector<RtMedia> objects = RtMediaOf(doc->editor->doc);
        return objects.empty() ? KbdBlock() : objects.back().block;
    }
    // The title of the open box, which is then closed.
    std::string refusal() {
        GuiWindow* box = window->modal;
        std::string title = box ? box->owner->title : "(kein Kasten)";
        driver->dismiss();
        return title;
    }
    static std::string UriList(const std::vector<std::string>& paths) {
        std::string text;
        for (const std::string& path : paths) text += "file://" + path + "\r\n";
        return text;
    }

    const std::vector<PictureSample> samples = PictureSamples();
    std::string files;
    OpenDocument* doc = nullptr;
};

TEST_F(PictureBombs, OnlyWhatTheEditorDrawsBecomesAPictureAndNothingAsksForGigabytes) {
    LogCapture log;
    for (const PictureSample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::string path = files + "/" + sample.fileName;
        SdlAllocationWatch watch(PictureAllocationBound());

        // Einfügen → Bild: a picture, or the refusal that points to Anhang.
        const size_t before = RtMediaOf(doc->editor->doc).size();
        EXPECT_EQ(media().insertFile(*doc, path, InsertAs::Image), sample.drawn);
        if (sample.drawn) {
            EXPECT_EQ(lastObject().kind, KbdBlock::Image);
        } else {
            EXPECT_EQ(refusal(), "Nicht eingefügt");
            EXPECT_TRUE(log.mentions("\"" + sample.fileName + "\" ist kein Bild, das Tavri zeigen kann"));
            EXPECT_EQ(RtMediaOf(doc->editor->doc).size(), before);
        }

        // A pasted or dropped file: a picture only when drawn, else an attachment.
        ASSERT_TRUE(media().insertFile(*doc, path, InsertAs::Auto));
        const KbdBlock inserted = lastObject();
        EXPECT_EQ(inserted.kind, sample.drawn ? KbdBlock::Image : KbdBlock::Attachment);
        EXPECT_EQ(inserted.filename, sample.fileName);

        // Its blob as an image block from another replica: drawn at its
        // size, or no surface at all.
        KbdBlock image = KbImageBlock(inserted.blob, sample.fileName, KbMimeType(sample.fileName));
        int width = -1, height = -1;
        SDL_Surface* pixels = media().loadObjectImage(RtObjectFor(image), width, height);
        EXPECT_EQ(pixels != nullptr, sample.drawn);
        if (pixels) {
            EXPECT_EQ(pixels->w, sample.width);
            EXPECT_EQ(pixels->h, sample.height);
            SDL_FreeSurface(pixels);
        }
        EXPECT_EQ(watch.largestRefused(), 0u) << "asked SDL for " << (watch.largestRefused() >> 20) << " MiB";
    }
    // The drawn ones are pictures in the window, the others attachments.
    doc->window->root->setFocus(doc->editor);
    driver->key(doc->window, SDLK_HOME, KMOD_LCTRL);
    GuiEngine::requestFrame();
    window->runPass();
    window->runPass();
    SaveScreenshot(doc->window->renderer, doc->window->w, doc->window->h, "picture_formats");
}

TEST_F(PictureBombs, PastedFileListsMakeAttachmentsOfThemInTheEditorAndInTheList) {
    std::vector<std::string> hostile;
    for (const PictureSample& sample : samples)
        if (!sample.drawn) hostile.push_back(files + "/" + sample.fileName);
    SdlAllocationWatch watch(PictureAllocationBound());
    LogCapture log;

    SDL_SetClipboardText(UriList(hostile).c_str());
    doc->editor->paste(false);
    const std::vector<RtMedia> objects = RtMediaOf(doc->editor->doc);
    ASSERT_EQ(objects.size(), hostile.size());
    for (const RtMedia& object : objects) EXPECT_EQ(object.block.kind, KbdBlock::Attachment) << object.block.filename;

    A::copies(*window).pasteDocuments();
    for (const std::string& path : hostile) {
        EXPECT_EQ(log.count("Dokument aus Datei: " + KbBaseName(path) + " (Anhang)"), 1) << path;
    }
    EXPECT_EQ(watch.largestRefused(), 0u) << "asked SDL for " << (watch.largestRefused() >> 20) << " MiB";
}

TEST_F(PictureBombs, AClipboardTextThatCannotBeTakenSaysWhy) {
    struct Case {
        GuiClipboard::TextRead read;
        std::string reason;
    } cases[] = {
        {GuiClipboard::TextRead::TooLarge,
         "Der Text in der Zwischenablage ist größer als 16.0 MB: so viel fasst kein Dokument."},
        {GuiClipboard::TextRead::NotDelivered,
         "Das Programm, aus dem der Text kopiert wurde, hat ihn nicht geliefert."},
    };
    for (const Case& c : cases) {
        RichTextEditor::clipboardGetText = [&](std::string& text) {
            text.clear();
            return c.read;
        };
        LogCapture log;
        doc->editor->paste(false);
        EXPECT_EQ(refusal(), "Nicht eingefügt");
        EXPECT_EQ(log.count("Nicht eingefügt: " + c.reason), 1);
        EXPECT_EQ(doc->editor->doc.plainText(RtPos{0, 0}, doc->editor->doc.end()), "");
        // The list's paste reads the same clipboard for its file lists.
        A::copies(*window).pasteDocuments();
        EXPECT_EQ(refusal(), "Tavri");
        EXPECT_EQ(log.count("Nicht eingefügt: " + c.reason), 2);
    }
    RichTextEditor::clipboardGetText = &GuiClipboard::getText;
}

}  // namespace
