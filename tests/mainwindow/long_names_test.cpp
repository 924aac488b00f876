// Attachments whose names are as long as a file name may be (up to 255
// bytes): opened as temporary copies, the copy beside a changed one too, and
// saved elsewhere under their own name, which stays as it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "controls/file_dialog.h"
#include "controls/text_ctrl.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

// Takes four attachment names of 236 to 255 bytes through one round each: insert the file, open
// it, overwrite the temporary copy, open it again, then save it through the file dialog. The
// copies lie in a folder per user that outlives a run, so SetUp deletes it before a document
// exists. Each round has its own source folder and content, so a file mixed up with another
// round's shows in the byte comparison.
std::string CopyFolder() {
    return (std::filesystem::temp_directory_path() / ("tavri-open-" + std::to_string(getuid()))).string();
}

// Sorted because a directory iterator promises no order. Subfolders are listed by name but not
// entered, and a missing folder throws.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class LongNamesTest : public DocumentWindowTestBase {
protected:
    LongNamesTest() : DocumentWindowTestBase("long_names") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        DocumentWindowTestBase::SetUp();
        // Copies left by an earlier run would upset the count of two names below; a folder that
        // does not exist is no error here.
        std::filesystem::remove_all(CopyFolder());
        A::openExternally(*window) = false;
        window->handleCommand(MainAppWindow, CmdNewDocument);
        doc = driver->last();
        ASSERT_NE(doc, nullptr);
    }
    OpenDocument* doc = nullptr;
};

TEST_F(LongNamesTest, TheLongestNamesOpenAndSaveAsTheyAre) {
    const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC";  // äöü
    // The limit counts bytes, not characters: 232 + 4 gives 236, 251 + 4 gives 255, and the three
    // umlauts take 6 bytes, so 6 + 245 + 4 is 255 bytes in 252 characters.
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {
        {"236 Byte", std::string(232, 'a') + ".pdf"},
        {"237 Byte", std::string(233, 'b') + ".pdf"},
        {"255 Byte", std::string(251, 'c') + ".pdf"},
        {"255 Byte mit Umlauten", umlauts + std::string(245, 'd') + ".pdf"},
    };
    MediaControl& media = A::media(*window);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        const std::string folder = fixture.folder + "/fall" + std::to_string(++round);
        std::filesystem::create_directories(folder + "/gespeichert");
        const std::string bytes = std::string("Inhalt ") + c.what;
        WriteFile(folder + "/" + c.name, bytes);
        ASSERT_TRUE(media.insertFile(*doc, folder + "/" + c.name, MediaControl::InsertAs::Attachment));
        const RtMedia medium = doc->attachments.objects.back();
        ASSERT_EQ(medium.block.filename, c.name);
        // The folder of this attachment's copies is named by the 16 characters of the blob
        // reference that follow its first seven.
        const std::string copies = CopyFolder() + "/" + medium.block.blob.substr(7, 16);

        media.openObject(medium.object);
        EXPECT_EQ(driver->status(),
                  "Geöffnet: " + c.name + " (eine Kopie: Änderungen daran bleiben nicht im Dokument)");
        EXPECT_EQ(ReadFile(copies + "/" + c.name), bytes);
        // A changed copy is the user's: the next one gets a name beside it
        // that fits, with the extension kept.
        WriteFile(copies + "/" + c.name, "geändert");
        media.openObject(medium.object);
        std::vector<std::string> names = NamesIn(copies);
        // The overwritten copy and the new one. A name of 255 bytes has no room for an addition,
        // so the new name must shorten the old one to stay within the limit.
        ASSERT_EQ(names.size(), 2u);
        for (const std::string& name : names) {
            EXPECT_LE(name.size(), 255u);
            EXPECT_TRUE(name.ends_with(".pdf")) << name;
            // The copy under the original name now holds the changed text; the other must hold the
            // attachment's own bytes.
            if (name != c.name) {
                EXPECT_EQ(ReadFile(copies + "/" + name), bytes);
            }
        }

        media.askSaveObject(medium.object);
        auto* dialog = dynamic_cast<GuiFileDialog*>(A::pendingDialog(*window));
        ASSERT_NE(dialog, nullptr);
        dialog->nameField->setText(folder + "/gespeichert/" + c.name);
        dialog->onAccept();
        // The answer of the dialog is handled in a later pass, so status and files are checked
        // after the queue is empty.
        window->drain();
        EXPECT_EQ(driver->status(), "Gespeichert unter " + folder + "/gespeichert/" + c.name);
        EXPECT_EQ(NamesIn(folder + "/gespeichert"), std::vector<std::string>{c.name}) << "nothing left beside it";
        EXPECT_EQ(ReadFile(folder + "/gespeichert/" + c.name), bytes);
        EXPECT_EQ(window->modal, nullptr) << "no error box";
    }
}

}  // namespace
