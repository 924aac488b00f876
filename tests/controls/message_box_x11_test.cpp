// The standard dialogs in real windows of the X server the test runner
// started: each opens centred over the main window, draws through the
// accelerated renderer and answers by key.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/file_dialog.h"
#include "controls/input_box.h"
#include "controls/message_box.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "gui/translation.h"
#include "tests/controls/file_dialog_support.h"
#include "tests/gui/test_app_support.h"

namespace {

// Each test hands a dialog to app->pendingDialog and drains the app. Only then do expectAt and
// answer follow dialog->owner, which they do without a null check. The tests draw the dialog
// themselves for the screenshot, then answer it by key and read app->dialogResult.
class DialogsUnderX : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment(true);
        GuiSetLanguage("de");
        app = std::make_unique<GuiTestApp>(900, 700);
        SDL_RendererInfo info;
        // A fatal failure in SetUp keeps the test body from running, so no dialog opens when the
        // renderer cannot be queried or is SDL's software one.
        ASSERT_EQ(SDL_GetRendererInfo(app->main->renderer, &info), 0);
        ASSERT_STRNE(info.name, "software") << "the X server gives no accelerated renderer";
        app->drain();
    }
    // Where a w x h dialog must stand: centred over the main window.
    SDL_Point centred(int w, int h) {
        // resolveDialogPosition takes x and y by reference and replaces the centring markers, so
        // the expected place comes from the app's own calculation.
        int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
        app->resolveDialogPosition(x, y, w, h);
        return SDL_Point{x, y};
    }
    void expectAt(GuiDialog* dialog, SDL_Point want) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(dialog->owner->window, &x, &y);
        EXPECT_EQ(x, want.x);
        EXPECT_EQ(y, want.y);
    }
    void answer(GuiDialog* dialog, SDL_Keycode key) {
        // The key carries the dialog's window id, not the main window's, so it is addressed to the
        // dialog.
        SDL_Event e = KeyDown(dialog->owner->windowId, key);
        SDL_PushEvent(&e);
        app->drain();
    }
    std::unique_ptr<GuiTestApp> app;
};

TEST_F(DialogsUnderX, MessageBox) {
    auto* box = static_cast<GuiMessageBoxDialog*>(
        GuiMessageBox("Die Datei „Notizen“ wurde geändert.\nÄnderungen speichern?", "Frage", 6158, -1, -1));
    // static_cast keeps a null pointer null, so this check still catches a box that was not
    // created.
    ASSERT_NE(box, nullptr);
    app->pendingDialog = box;
    app->drain();
    expectAt(box, centred(box->w, box->h));
    SDL_Renderer* r = box->owner->renderer;
    // A window's back buffer has no defined content once presented, so the frame is cleared and
    // drawn afresh right before it is read.
    SDL_RenderClear(r);
    box->render(r);
    EXPECT_TRUE(SaveScreenshot(r, box->w, box->h, "controls_message_box_x11"));
    answer(box, SDLK_RETURN);
    EXPECT_EQ(app->dialogResult, ModalResult::Yes);
}

TEST_F(DialogsUnderX, InputBox) {
    auto* box =
        static_cast<GuiInputDialog*>(GuiInputBox("Name des neuen Ordners:", "Neuer Ordner", "Überschriften", 0));
    ASSERT_NE(box, nullptr);
    app->pendingDialog = box;
    app->drain();
    expectAt(box, centred(420, 117));
    SDL_Renderer* r = box->owner->renderer;
    SDL_RenderClear(r);
    box->render(r);
    EXPECT_TRUE(SaveScreenshot(r, 420, 117, "controls_input_box_x11"));
    answer(box, SDLK_ESCAPE);
    EXPECT_EQ(app->dialogResult, ModalResult::Cancel);
}

TEST_F(DialogsUnderX, FileDialog) {
    const std::string home = std::getenv("HOME");
    // create_directories accepts directories that already exist, so a second run in the same home
    // works too.
    std::filesystem::create_directories(home + "/Dokumente");
    std::filesystem::create_directories(home + "/medien/USB-Stick");
    // The provider holds its own copy of home and so does not depend on this function's local.
    GuiSetMediaRootsProvider([home](const std::string&) { return std::vector<std::string>{home + "/medien"}; });
    GuiSaveFileDialog* d = OpenSaveDialog(app.get(), home, {}, "export.id");
    ASSERT_NE(d, nullptr);
    app->pendingDialog = d;
    app->drain();
    expectAt(d, centred(640, 460));
    SDL_Renderer* r = d->owner->renderer;
    SDL_RenderClear(r);
    d->render(r);
    EXPECT_TRUE(SaveScreenshot(r, 640, 460, "controls_file_dialog_x11"));
    answer(d, SDLK_RETURN);
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    // The provider is set by a free function and not on the app, so it is taken back here for
    // whatever runs afterwards.
    GuiSetMediaRootsProvider({});
}

}  // namespace
