// Buttons in a real window: clicks strictly inside, auto-repeat, toggles,
// check boxes, radio groups, value texts and the two faces.
#include "controls/button.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

// Sends mouse events to buttons and checks their state, commands and drawn pixels. A test adds its
// buttons to the main window's root; press() routes an event there, and the commands that come
// back gather in app->commands, where clicks() counts them until a test clears the list. Time is
// not waited for: the repeat test hands update() its own tick values. The faces and the screenshot
// are read from the renderer, so passes() has to draw first.
class ButtonTest : public ::testing::Test {
protected:
    // Each test gets its own application, so no commands or controls carry over. root and wid are
    // taken from its main window and are valid only as long as app lives.
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(480, 240);
        root = app->main->root;
        wid = app->main->windowId;
    }
    // The cast relies on addChild returning the object it was given.
    GuiButton* add(GuiButton* button) { return static_cast<GuiButton*>(root->addChild(button)); }
    void press(int px, int py, Uint32 type) { Route(root, MouseButton(wid, type, px, py)); }
    int clicks() const { return app->countCommands(ButtonCommand); }

    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    unsigned int wid = 0;
};

TEST_F(ButtonTest, ClickCountsOnlyStrictlyInside) {
    GuiButton* b =
        add(new GuiButton(nullptr, 7, 20, 30, 80, 24, SDL_Color{192, 192, 192, 255}, "OK", GuiDefaultFont, 0));
    // The colour given to the constructor does not become the background, although its alpha is
    // 255; setBackgroundColor does that in the test of the faces.
    EXPECT_EQ(b->bg.a, 0);
    // The button covers x 20 to 100 and y 30 to 54, and points on these lines count as outside. So
    // 21,31 clicks, while 20,40 (left), 60,30 (top), 100,40 (right, 20 + 80) and 60,54 (bottom, 30
    // + 24) do not.
    struct {
        int rx, ry, expected;
    } cases[] = {{60, 40, 1}, {21, 31, 1}, {20, 40, 0}, {60, 30, 0}, {100, 40, 0}, {60, 54, 0}, {200, 150, 0}};
    for (const auto& c : cases) {
        app->commands.clear();
        press(60, 40, SDL_MOUSEBUTTONDOWN);
        EXPECT_TRUE(b->pressed);
        EXPECT_EQ(clicks(), 0) << "no command at the press";
        // The window delivers the release to the button that took the press.
        press(c.rx, c.ry, SDL_MOUSEBUTTONUP);
        EXPECT_FALSE(b->pressed);
        // Must stop here on a mismatch: back() on an empty command list would be undefined.
        ASSERT_EQ(clicks(), c.expected) << c.rx << "," << c.ry;
        if (c.expected) {
            EXPECT_EQ(app->commands.back().value, 7);
            EXPECT_EQ(app->commands.back().source, b);
        }
    }
    // A plain button has no value: reading fails and leaves the caller's string alone, and writing
    // is refused.
    std::string value = "x";
    EXPECT_FALSE(b->getValueText(value));
    EXPECT_EQ(value, "x");
    EXPECT_FALSE(b->setValueText("1"));
    EXPECT_FALSE(b->pressed);
}

TEST_F(ButtonTest, AutoRepeatAfterDelayThenEveryInterval) {
    GuiButton* b =
        add(new GuiButton(nullptr, 3, 10, 10, 60, 24, SDL_Color{}, "+", GuiDefaultFont, GuiButton::AutoRepeat));
    press(30, 20, SDL_MOUSEBUTTONDOWN);
    const Uint32 t0 = b->pressTicks;
    // Plays frames 16 ms apart, the last at 992 ms, counted from the tick the button noted at the
    // press.
    for (Uint32 t = 0; t <= 1000; t += 16) b->update(t0 + t);
    // First repeat at 400 ms, then at the first frame 60 ms after the last: 400, 464, ... 976.
    const int repeats = clicks();
    // The moments listed above make ten repeats; one more or less is accepted.
    EXPECT_GE(repeats, 9);
    EXPECT_LE(repeats, 11);
    press(30, 20, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(clicks(), repeats) << "no click at the release after repeating";

    app->commands.clear();
    press(30, 20, SDL_MOUSEBUTTONDOWN);
    b->update(b->pressTicks + 399);
    EXPECT_EQ(clicks(), 0);
    press(30, 20, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(clicks(), 1) << "released early: one click at the release";

    // Across the 32-bit wrap of the tick count.
    app->commands.clear();
    press(30, 20, SDL_MOUSEBUTTONDOWN);
    // Both fields move together, so that neither the delay nor the interval is measured from the
    // real clock.
    b->pressTicks = b->lastRepeatTicks = 0xFFFFFF00u;
    // This sum has already wrapped, to 0x8F, but the unsigned difference to the press is still
    // 399, one short of the delay. With 0x90 it is 256 + 144 = 400.
    b->update(0xFFFFFF00u + 399);
    EXPECT_EQ(clicks(), 0);
    b->update(0x00000090u);  // 400 ms later, after the wrap
    EXPECT_EQ(clicks(), 1);
    press(30, 20, SDL_MOUSEBUTTONUP);
}

TEST_F(ButtonTest, ToggleAndCheckBoxFlipOnPressAndSendNoCommand) {
    GuiButton* toggle =
        add(new GuiButton(nullptr, 4, 10, 10, 80, 24, SDL_Color{}, "An", GuiDefaultFont, GuiButton::Toggle));
    GuiCheckBox* check = static_cast<GuiCheckBox*>(
        root->addChild(new GuiCheckBox(nullptr, 5, 10, 60, 120, 18, SDL_Color{}, "Häkchen", GuiDefaultFont, 0)));
    std::vector<bool> heard;
    check->toggleListeners.push_back([&](GuiButton*, bool state) { heard.push_back(state); });
    for (GuiButton* b : {toggle, static_cast<GuiButton*>(check)}) {
        std::string value;
        const int cx = b->x + 5, cy = b->y + 5;
        // Only the press is captured, so the line found must come from the button going down.
        testing::internal::CaptureStdout();
        press(cx, cy, SDL_MOUSEBUTTONDOWN);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("BUTTON DOWN\n"), std::string::npos);
        EXPECT_TRUE(b->pressed);
        press(cx, cy, SDL_MOUSEBUTTONUP);
        EXPECT_TRUE(b->pressed) << "the release does nothing";
        ASSERT_TRUE(b->getValueText(value));
        EXPECT_EQ(value, "1");
        press(cx, cy, SDL_MOUSEBUTTONDOWN);
        press(cx, cy, SDL_MOUSEBUTTONUP);
        ASSERT_TRUE(b->getValueText(value));
        EXPECT_EQ(value, "0");
    }
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    heard.clear();
    EXPECT_TRUE(check->setValueText("true"));
    // The box is already on, so the text is accepted but nothing changes and the listener stays
    // silent. Unknown or empty text below is refused and leaves the state as it was.
    EXPECT_TRUE(check->setValueText("1"));
    EXPECT_EQ(heard, (std::vector<bool>{true})) << "no listener without a change";
    EXPECT_FALSE(check->setValueText("ja"));
    EXPECT_FALSE(check->setValueText(""));
    EXPECT_TRUE(check->pressed);
    EXPECT_TRUE(check->setValueText("false"));
    EXPECT_FALSE(check->pressed);
}

TEST_F(ButtonTest, RadioGroupKeepsAtMostOneSelected) {
    GuiButtonGroup group;
    GuiButton* b[3];
    for (int i = 0; i < 3; ++i) {
        // The buttons start at x 10, 80 and 150 and are 60 wide, so a press can hit only one of
        // them.
        b[i] = add(new GuiButton(nullptr, 10 + i, 10 + 70 * i, 10, 60, 24, SDL_Color{}, "R", GuiDefaultFont,
                                 GuiButton::Toggle));
        group.add(b[i]);
    }
    EXPECT_EQ(group.getSelected(), nullptr);
    b[0]->setValueText("1");
    b[2]->setValueText("1");
    EXPECT_EQ(group.getSelected(), b[2]);
    EXPECT_FALSE(b[0]->pressed);
    press(b[1]->x + 5, 15, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(group.getSelected(), b[1]);
    EXPECT_FALSE(b[0]->pressed || b[2]->pressed);
    // The release changes nothing; it only ends the first press, so that the next one is a new
    // press on the selected button.
    press(b[1]->x + 5, 15, SDL_MOUSEBUTTONUP);
    press(b[1]->x + 5, 15, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(group.getSelected(), nullptr) << "pressing the selected one releases it";
}

TEST_F(ButtonTest, BevelledAndFlatFaces) {
    GuiButton* bevel = add(new GuiButton(nullptr, 1, 10, 10, 80, 30, SDL_Color{9, 9, 9, 255}, "", GuiDefaultFont, 0));
    GuiButton* flat = add(new GuiButton(nullptr, 2, 110, 10, 80, 30, SDL_Color{}, "", GuiDefaultFont, 0));
    flat->setBackgroundColor(SDL_Color{0, 128, 0, 255});
    SDL_Renderer* r = app->main->renderer;
    app->passes(2);
    // Compares red, green and blue only; alpha is ignored.
    auto same = [](SDL_Color c, int rr, int g, int bb) { return c.r == rr && c.g == g && c.b == bb; };
    EXPECT_TRUE(same(PixelAt(r, 10, 20), 0, 0, 0));        // outline
    EXPECT_TRUE(same(PixelAt(r, 10, 10), 200, 200, 200));  // corner left out
    EXPECT_TRUE(same(PixelAt(r, 13, 20), 255, 255, 255));  // light bevel
    EXPECT_TRUE(same(PixelAt(r, 50, 38), 128, 128, 128));  // dark bevel
    EXPECT_TRUE(same(PixelAt(r, 150, 25), 0, 128, 0));     // flat fill
    // Three pixels in from the left edge, where the other button shows its light bevel at x 13:
    // the flat face has none.
    EXPECT_TRUE(same(PixelAt(r, 113, 20), 0, 128, 0));
    (void)bevel;
}

}  // namespace

#include "controls/label.h"
#include "controls/status_bar.h"

namespace {

TEST_F(ButtonTest, ScreenshotOfButtonsLabelsAndStatusBar) {
    add(new GuiButton(nullptr, 1, 10, 10, 100, 28, SDL_Color{}, "OK", GuiDefaultFont, 0));
    GuiButton* held = add(new GuiButton(nullptr, 2, 120, 10, 100, 28, SDL_Color{}, "Abbrechen", GuiDefaultFont, 0));
    // Set directly, without an event, so the picture shows the button held down and no command is
    // sent.
    held->pressed = true;
    GuiButton* flat = add(new GuiButton(nullptr, 3, 230, 10, 100, 28, SDL_Color{}, "Flach", GuiDefaultFont, 0));
    flat->setBackgroundColor(SDL_Color{192, 192, 192, 255});
    GuiButton* toggle =
        add(new GuiButton(nullptr, 4, 340, 10, 120, 28, SDL_Color{}, "Anhänge", GuiDefaultFont, GuiButton::Toggle));
    toggle->setValueText("1");
    auto* on = static_cast<GuiCheckBox*>(
        root->addChild(new GuiCheckBox(nullptr, 5, 10, 50, 200, 18, SDL_Color{}, "Größe prüfen", GuiDefaultFont, 0)));
    on->setValueText("1");
    root->addChild(new GuiCheckBox(nullptr, 6, 220, 50, 200, 18, SDL_Color{}, "Nicht gewählt", GuiDefaultFont, 0));
    root->addChild(new GuiLabel(nullptr, 7, 10, 80, 460, 22, SDL_Color{255, 0, 0, 255}, "Links: „Überschrift“ – grün?",
                                GuiDefaultFont, GuiLabel::LeftAligned));
    root->addChild(new GuiLabel(nullptr, 8, 10, 105, 460, 22, SDL_Color{}, "Zentriert", GuiDefaultFont, 0));
    root->addChild(new GuiLabel(nullptr, 9, 10, 130, 200, 22, SDL_Color{}, "/home/anna/Dokumente/Wissen/projekt.kb",
                                GuiDefaultFont, GuiLabel::LeftAligned | GuiLabel::ShortenLeft));
    auto* bar = static_cast<GuiStatusBar*>(
        root->addChild(new GuiStatusBar(nullptr, 10, SDL_Color{192, 192, 192, 255}, GuiDefaultFont)));
    bar->setFieldWidths({200, -1});
    bar->setText("Keine Datenbank geöffnet", 0);
    bar->setText("Feld zwei", 1);
    // The bar was made without a position or size; here it is told the window's size, unchanged,
    // before the passes draw it.
    bar->followWindowResize(app->main->renderer, 480, 240, 480, 240);
    app->passes(3);
    ASSERT_TRUE(SaveScreenshot(app->main->renderer, 480, 240, "controls_buttons_labels"));
    // Row 218 lies 22 pixels above the window's bottom edge at 240.
    EXPECT_EQ(PixelAt(app->main->renderer, 5, 218).r, 0) << "the bar's top line";
}

}  // namespace
