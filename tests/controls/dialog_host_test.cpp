// The controls inside a modal dialog of the test application: the OK and
// Cancel buttons and Return and Escape (with a single-line text control
// focused, which leaves Return to the window) answer it once, and the
// dialog's window is destroyed after its answer.
#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

TEST(DialogHost, ButtonsAndKeysAnswerTheDialog) {
    GuiTestEnvironment();
    GuiTestApp app(640, 480);
    const struct {
        const char* how;
        int result;
    } cases[] = {{"ok", ModalResult::OK},
                 {"cancel", ModalResult::Cancel},
                 {"Return", ModalResult::OK},
                 {"Escape", ModalResult::Cancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        GuiDialog* dialog = app.openDialogWindow("Name", 300, 160, [](AppWindow* w) {
            return new GuiDialog(w, -1, 0, 0, 300, 160, SDL_Color{200, 200, 200, 255});
        });
        ASSERT_NE(dialog, nullptr);
        auto* field = static_cast<GuiTextCtrl*>(dialog->addChild(
            new GuiTextCtrl(nullptr, 5, 10, 10, 280, 28, SDL_Color{255, 255, 255, 255}, GuiDefaultFace, 0)));
        dialog->addChild(
            new GuiButton(nullptr, 1, 40, 110, 100, 28, SDL_Color{192, 192, 192, 255}, "OK", GuiDefaultFont, 0));
        dialog->addChild(new GuiButton(nullptr, 0, 160, 110, 100, 28, SDL_Color{192, 192, 192, 255}, "Abbrechen",
                                       GuiDefaultFont, 0));
        dialog->setFocus(field);
        app.pendingDialog = dialog;
        const unsigned int id = dialog->owner->windowId;
        const int answersBefore = app.dialogAnswers;
        auto push = [&](SDL_Event e) {
            SDL_PushEvent(&e);
            app.drain();
        };
        const std::string how = c.how;
        if (how == "ok" || how == "cancel") {
            const int bx = how == "ok" ? 90 : 210;
            push(MouseButton(id, SDL_MOUSEBUTTONDOWN, bx, 124));
            push(MouseButton(id, SDL_MOUSEBUTTONUP, bx, 124));
        } else {
            push(KeyDown(id, how == "Return" ? SDLK_RETURN : SDLK_ESCAPE));
        }
        EXPECT_EQ(app.dialogAnswers, answersBefore + 1);
        EXPECT_EQ(app.dialogResult, c.result);
        EXPECT_EQ(app.modal, nullptr);
        EXPECT_EQ(GuiFindWindowById(id), nullptr) << "destroyed after its answer";
    }
}

}  // namespace
