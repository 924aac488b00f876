// Opening an attachment with the desktop: the window says "Geöffnet" only
// once the desktop's opener has answered, and where no opener runs, or it
// fails, it says so and where the copy lies, without blocking a frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "controls/label.h"
#include "mainwindow/media.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opener_support.h"

using A = MainWindowTestAccess;

namespace {

class DesktopOpeningTest : public DocumentWindowTestBase {
protected:
    DesktopOpeningTest() : DocumentWindowTestBase("desktop_opening") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }

    void SetUp() override {
        DocumentWindowTestBase::SetUp();
        A::openExternally(*window) = true;
        // Only a test's own condition ends its wait, however loaded the machine.
        A::desktopOpening(*window).patienceMs = 600000;
        const std::string files = fixture.folder + "/dateien";
        std::filesystem::create_directories(files);
        WriteFile(files + "/a.pdf", "%PDF-1.4 nur ein Test\n");
        window->handleCommand(MainAppWindow, CmdNewDocument);
        DocumentWindows::OpenDocument* doc = driver->last();
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(A::media(*window).insertFile(*doc, files + "/a.pdf", MediaControl::InsertAs::Auto));
        object = doc->attachments.objects.at(0).object;
        const std::string blob = doc->attachments.objects.at(0).block.blob;
        copy = (std::filesystem::temp_directory_path() / ("tavri-open-" + std::to_string(getuid())) /
                blob.substr(7, 16) / "a.pdf")
                   .string();
    }
    void TearDown() override {
        ASSERT_TRUE(WaitForOpeners(*window));
        DocumentWindowTestBase::TearDown();
    }
    // The texts of the open box, and the box closed; empty when none is open.
    std::string boxText() {
        GuiWindow* box = window->modal;
        if (!box) return "";
        std::string text = box->owner->title + ":";
        for (GuiObject* child : box->children)
            if (auto* label = dynamic_cast<GuiLabel*>(child)) text += " " + label->text;
        driver->dismiss();
        return text;
    }

    std::string object, copy;
};

TEST_F(DesktopOpeningTest, AnOpenerThatFailsOrIsMissingIsSaidWithTheCopy) {
    const struct {
        const char* what;
        std::vector<std::string> opener;
        std::string reason;
    } cases[] = {
        {"no opener", {"/nonexistent/xdg-open"}, "kein Programm zum Öffnen da: /nonexistent/xdg-open fehlt"},
        {"the opener fails", {"false"}, "false endete mit Fehler 1"},
        {"the opener is killed", {"sh", "-c", "kill -9 $$"}, "sh wurde mit Signal 9 abgebrochen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        A::desktopOpening(*window).command = c.opener;
        A::media(*window).openObject(object);
        ASSERT_TRUE(WaitForOpeners(*window));
        EXPECT_EQ(driver->status(), "Nicht geöffnet: a.pdf (" + c.reason + "); die Kopie liegt unter " + copy);
        EXPECT_TRUE(log.mentions("Nicht geöffnet: " + copy + " (" + c.reason + ")"));
        EXPECT_FALSE(log.mentions("Geöffnet: "));
        if (GuiWindow* shown = window->modal; shown && c.opener.size() == 1 && c.opener[0] != "false") {
            GuiEngine::requestFrame();
            window->runPass();
            SaveScreenshot(shown->owner->renderer, shown->owner->w, shown->owner->h, "desktop_opening_failed");
        }
        const std::string box = boxText();
        EXPECT_NE(box.find("Nicht geöffnet:"), std::string::npos) << box;
        EXPECT_NE(box.find("Die Kopie liegt im Ordner"), std::string::npos) << box;
        EXPECT_NE(box.find(std::filesystem::path(copy).parent_path().filename().string()), std::string::npos) << box;
        EXPECT_NE(box.find(c.reason), std::string::npos) << box;
        EXPECT_EQ(ReadFile(copy), "%PDF-1.4 nur ein Test\n");
    }

    // While a question waits, only the status says it: no box comes over it.
    A::desktopOpening(*window).command = {"false"};
    driver->choose(driver->last()->window, "format", CmdLink);
    GuiWindow* question = A::pendingDialog(*window);
    ASSERT_NE(question, nullptr);
    A::media(*window).openObject(object);
    ASSERT_TRUE(WaitForOpeners(*window));
    EXPECT_EQ(driver->status(), "Nicht geöffnet: a.pdf (false endete mit Fehler 1); die Kopie liegt unter " + copy);
    EXPECT_EQ(window->modal, question);
    EXPECT_TRUE(driver->answer(ModalResult::Cancel));
}

TEST_F(DesktopOpeningTest, GeoeffnetComesWhenTheOpenerHasAnswered) {
    LogCapture log;
    const std::string folder = FreshFolder("desktop_opening_ok"), opened = folder + "/opened";
    // An opener that waits for the test's word, then takes the address (its
    // last argument, the shell's $2) and ends well.
    const std::string go = folder + "/go";
    A::desktopOpening(*window).command = {
        "sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; printf '%s\\n' \"$2\" >> \"$1\"", go, opened};
    A::media(*window).openObject(object);
    for (int i = 0; i < 5; ++i) window->runPass();
    EXPECT_EQ(driver->status(), "Wird geöffnet: a.pdf …") << "nothing said before the opener answers";
    EXPECT_TRUE(A::desktopOpening(*window).running());
    WriteFile(go, "");
    ASSERT_TRUE(WaitForOpeners(*window));
    EXPECT_EQ(driver->status(), "Geöffnet: a.pdf (eine Kopie: Änderungen daran bleiben nicht im Dokument)");
    EXPECT_TRUE(log.mentions("Geöffnet: " + copy));
    EXPECT_EQ(OpenedAddresses(opened), (std::vector<std::string>{"file://" + copy}));
    EXPECT_EQ(window->modal, nullptr);

    // An opener that runs the application itself ends only with it: once it
    // has run a while without failing, the window says it opened.
    std::filesystem::remove(go);
    A::desktopOpening(*window).patienceMs = 0;
    A::media(*window).openObject(object);
    window->runPass();
    EXPECT_EQ(driver->status(), "Geöffnet: a.pdf (eine Kopie: Änderungen daran bleiben nicht im Dokument)");
    EXPECT_TRUE(A::desktopOpening(*window).running());
    EXPECT_FALSE(A::desktopOpening(*window).reporting());
    WriteFile(go, "");
}

}  // namespace
