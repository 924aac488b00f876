// The shared dialog frame: the button row's place, centring over the main
// window inside the display, one answer per dialog, the editor focused
// before the dialog comes back, Return in a multi-line box.
#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/text_ctrl.h"
#include "dialogs/dialog_frame.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// Smallest dialog that uses the shared frame: one multi-line box plus the OK and cancel buttons.
// The tests below open it to look at the frame without the logic of a real dialog.
class FrameDialog : public GuiDialog {
public:
    FrameDialog(AppWindow* window_, int w_, int h_) : GuiDialog(window_, -1, 0, 0, w_, h_, DialogBackground) {
        // Taking 24 off the width leaves a margin of 12 on both sides: a 400 wide dialog gets a
        // box of 376.
        box = AddDialogTextCtrl(this, "box", 12, 12, w_ - 24, 60, MonoFace(), GuiTextCtrl::MultiLine);
        AddOkCancelButtons(this, w_, h_);
    }
    GuiTextCtrl* box;
    const char* className() const override { return "FrameDialog"; }
};

// The window and the dialog get the same size, which the button row is also placed by; differing
// sizes would shift the buttons against the window's edge.
FrameDialog* OpenFrameDialog(int w = 400, int h = 200) {
    return OpenAppDialog<FrameDialog>("Rahmen", w, h, [&](AppWindow* window) { return new FrameDialog(window, w, h); });
}

TEST(DialogFrame, ButtonRowSitsAtTheBottomRight) {
    GuiTestEnvironment();
    DialogTestApp app(640, 480);
    for (const auto& size : {SDL_Point{400, 200}, SDL_Point{760, 560}}) {
        FrameDialog* dialog = OpenFrameDialog(size.x, size.y);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        // Positions count from the right and bottom edges. At 400 x 200, OK covers x 180 to 280
        // and cancel 288 to 388, which leaves 8 between them and 12 to the edge; y is 163, and
        // with a height of 25 again 12 remain below.
        const struct {
            const char* name;
            int x;
            int id;
            const char* label;
        } buttons[] = {{"ok", size.x - 220, 1, "OK"}, {"cancel", size.x - 112, 0, "Abbrechen"}};
        for (const auto& b : buttons) {
            auto* button = dynamic_cast<GuiButton*>(driver.named(b.name));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->x, b.x);
            EXPECT_EQ(button->y, size.y - 37);
            EXPECT_EQ(button->w, 100);
            EXPECT_EQ(button->h, 25);
            EXPECT_EQ(button->id, b.id);
            EXPECT_EQ(button->label, b.label);
        }
        EXPECT_STREQ(dialog->owner->title.c_str(), "Rahmen");
        driver.key(SDLK_ESCAPE);
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
}

TEST(DialogFrame, CentredOverTheMainWindowInsideTheDisplay) {
    GuiTestEnvironment();
    DialogTestApp app(640, 480);
    SDL_Rect bounds{};
    // Usable bounds leave out areas such as a taskbar, and they belong to the display the main
    // window is on, which need not start at 0,0.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(app.main->window), &bounds), 0);
    // The second case puts all but the main window's top left corner beyond the display, so plain
    // centring would place the dialog outside.
    const struct {
        const char* where;
        int mainX, mainY;
    } cases[] = {{"middle", bounds.x + 100, bounds.y + 80},
                 {"right bottom edge", bounds.x + bounds.w - 100, bounds.y + bounds.h - 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        SDL_SetWindowPosition(app.main->window, c.mainX, c.mainY);
        app.drain();
        // Position and size are read back rather than assumed, since the window system may not
        // place the window exactly where it was asked to.
        int mx = 0, my = 0, mw = 0, mh = 0;
        SDL_GetWindowPosition(app.main->window, &mx, &my);
        SDL_GetWindowSize(app.main->window, &mw, &mh);
        FrameDialog* dialog = OpenFrameDialog(400, 200);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        int x = 0, y = 0;
        SDL_GetWindowPosition(dialog->owner->window, &x, &y);
        // Centred, then limited. On a display from 0 to 1920 with the main window at 1820 and 640
        // wide, centring gives 1820 + 120 = 1940; the right limit 1920 - 400 brings it to 1520.
        // The outer max keeps the left edge from falling before the display's start.
        const int wantX = std::max(bounds.x, std::min(mx + (mw - 400) / 2, bounds.x + bounds.w - 400));
        const int wantY = std::max(bounds.y, std::min(my + (mh - 200) / 2, bounds.y + bounds.h - 200));
        EXPECT_EQ(x, wantX);
        EXPECT_EQ(y, wantY);
        EXPECT_LE(x + 400, bounds.x + bounds.w);
        EXPECT_LE(y + 200, bounds.y + bounds.h);
        driver.click("cancel");
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
}

TEST(DialogFrame, AnswersOnceAndGivesTheFocusBack) {
    GuiTestEnvironment();
    DialogTestApp app(640, 480);
    auto* mainEditor = static_cast<GuiTextCtrl*>(
        app.main->root->addChild(new GuiTextCtrl(nullptr, 5, 10, 10, 300, 28, DialogFieldColour, GuiDefaultFace, 0)));
    // Gives the main window a focused editor before the dialog opens, so there is something for
    // the focus to return to.
    app.main->root->setFocus(mainEditor);
    ASSERT_EQ(app.focusedEditor, mainEditor);

    FrameDialog* dialog = OpenFrameDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setFocus(dialog->box);
    DialogDriver driver(app, dialog);
    EXPECT_EQ(app.modal, dialog);
    EXPECT_EQ(app.focusedEditor, dialog->box);

    // The handlers are called directly because a click could not reach a dialog that has already
    // ended. The object stays valid for all three calls, as its window goes only with
    // processDestroyRequests below.
    dialog->onAccept();  // the host's "ok", before the window is gone
    dialog->onAccept();  // a second "ok" after the end
    dialog->onCancel();
    // One command in spite of three calls, and the result stays OK although a cancel came last:
    // the first answer decides.
    EXPECT_EQ(app.countCommands(DialogClosedCommand), 1);
    EXPECT_EQ(app.dialogResult, ModalResult::OK);
    EXPECT_EQ(app.focusedEditor, mainEditor);
    app.processDestroyRequests();
    // The driver kept its own copy of the window id, so the lookup works without touching the
    // destroyed dialog.
    EXPECT_EQ(GuiFindWindowById(driver.windowId), nullptr);
}

TEST(DialogFrame, ReturnKeyReachesAMultiLineBox) {
    GuiTestEnvironment();
    DialogTestApp app(640, 480);
    FrameDialog* dialog = OpenFrameDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setFocus(dialog->box);
    DialogDriver driver(app, dialog);
    driver.type("a");
    DeliverReturnKey(dialog->box);
    driver.type("b");
    EXPECT_EQ(dialog->box->text, "a\nb");
    // endedWith wants exactly one answer since the driver was made, so this also proves that the
    // Return above did not end the dialog.
    driver.key(SDLK_ESCAPE);
    EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
}

TEST(DialogFrame, MonoFontIsVeraMono) {
    GuiTestEnvironment();
    DialogTestApp app(640, 480);
    // Has to be an ASSERT: the family name below is read through this pointer.
    ASSERT_NE(MonoFace(), nullptr);
    EXPECT_NE(MonoFace(), GuiDefaultFace);
    EXPECT_STREQ(MonoFace()->family_name, "Bitstream Vera Sans Mono");
    EXPECT_NE(MonoFont(), GuiDefaultFont);
    EXPECT_TRUE(TTF_FontFaceIsFixedWidth(MonoFont()));
    // Equal pointers from two calls show that the face is shared and not loaded anew per call.
    EXPECT_EQ(MonoFace(), MonoFace()) << "opened once";
}

}  // namespace
