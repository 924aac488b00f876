// The message box: line packing, size by text and flags, buttons and their
// answers by key and click, the default frame, the icons, and what it prints.
#include "controls/message_box.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/label.h"
#include "gui/engine.h"
#include "gui/translation.h"
#include "tests/gui/test_app_support.h"

namespace {

TEST(MessageBoxLines, PackingTable) {
    const std::string word100(100, 'w');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line holds 40 bytes: three words of ten and one of seven make exactly 40, one letter more
    // starts a new line. The bytes count, not the characters: after 39 letters the two-byte "ä"
    // would end at 41 and moves down whole. An empty line in the text is kept but one made of
    // blanks is dropped, a final newline adds nothing, and an empty text still gives one empty
    // line. The rest of a split word goes on packing, so the last 20 of the 100 letters share a
    // line with "y".
    const Case cases[] = {
        {"", {""}},
        {"Kurz", {"Kurz"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n   \nb", {"a", "b"}},
        {"Ende\n", {"Ende"}},
        {"  viele   Blanks\tund\r Tabs  ", {"viele Blanks und Tabs"}},
        {"0123456789 0123456789 0123456789 0123456", {"0123456789 0123456789 0123456789 0123456"}},
        {"0123456789 0123456789 0123456789 01234567", {"0123456789 0123456789 0123456789", "01234567"}},
        // A word longer than a line wraps instead of being cut at the box's
        // edges: a path after a slash, never inside a character.
        {"x " + word100 + " y", {"x", std::string(40, 'w'), std::string(40, 'w'), std::string(20, 'w') + " y"}},
        {"nicht schreibbar: /tmp/tavri-open-1000/0123456789abcdef/" + std::string(45, 'n') + ".pdf",
         {"nicht schreibbar:", "/tmp/tavri-open-1000/0123456789abcdef/", std::string(40, 'n'),
          std::string(5, 'n') + ".pdf"}},
        {std::string(39, 'a') + "ä" + std::string(9, 'b'), {std::string(39, 'a'), "ä" + std::string(9, 'b')}},
        {"\n", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(GuiMessageBoxLines(c.text), c.lines) << c.text;
}

// Each test opens a real box, answers it through the SDL queue or directly, and reads the answer
// from the app. An answer closes the box, so a pointer from open() must not be used after the
// queue has run on it.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        GuiSetLanguage("de");
        app = std::make_unique<GuiTestApp>(800, 600);
        app->drain();
    }
    GuiMessageBoxDialog* open(const std::string& text, long flags) {
        // A position of -1 on both axes asks for a centred box.
        auto* box = static_cast<GuiMessageBoxDialog*>(GuiMessageBox(text, "Meldung", flags, -1, -1));
        EXPECT_NE(box, nullptr);
        app->pendingDialog = box;
        // No button answers -1, so this value means that the box is still open.
        app->dialogResult = -1;
        app->drain();
        return box;
    }
    void push(SDL_Event e) {
        SDL_PushEvent(&e);
        app->drain();
    }
    // Clicks in the middle of a button 100 px wide. A missing name ends only this helper, not the
    // calling test, so the caller's own checks still run.
    void click(GuiMessageBoxDialog* box, const std::string& name, Uint8 button = SDL_BUTTON_LEFT) {
        GuiObject* b = box->findByName(name);
        ASSERT_NE(b, nullptr) << name;
        // Taken before the queue runs, because the click may close the window that the id belongs
        // to.
        const unsigned id = box->owner->windowId;
        SDL_Event down = MouseButton(id, SDL_MOUSEBUTTONDOWN, b->x + 50, b->y + 12, button);
        SDL_Event up = MouseButton(id, SDL_MOUSEBUTTONUP, b->x + 50, b->y + 12, button);
        SDL_PushEvent(&down);
        SDL_PushEvent(&up);
        app->drain();
    }
    // Lists the buttons as "name=label" in the order of the children and skips the labels, so one
    // comparison checks names, captions and order.
    std::vector<std::string> captions(GuiMessageBoxDialog* box) {
        std::vector<std::string> out;
        for (GuiObject* child : box->children)
            if (auto* b = dynamic_cast<GuiButton*>(child)) out.push_back(b->name + "=" + b->label);
        return out;
    }
    std::unique_ptr<GuiTestApp> app;
};

TEST_F(MessageBoxTest, SizeByTextAndFlags) {
    struct Case {
        const char* what;
        std::string text;
        long flags;
        int w, h;
    };
    // The height is 20 px a line plus 75, but at least 130: four lines give 155, one line would
    // give 95 and gets 130. The width allows 8 px a character plus 32 for the margins, and 44 more
    // with an icon, but at least 320: 40 characters give 352. Three buttons need 3 * 100 + 2 * 12
    // + 32 = 356, which is more than a short text asks for.
    const Case cases[] = {
        {"short lines, one button", "Höchstens sechsunddreißig Bytes.", 4096, 320, 130},
        {"one 100-character word, in lines", std::string(100, 'x'), 4096, 352, 135},
        {"four lines", "eins\nzwei\ndrei\nvier", 4096, 320, 155},
        {"one line with an icon", "Frage?", 6156, 320, 130},
        {"icon widens the text", std::string(40, 'i'), 0x400, 320 + 44 + 32, 130},
        {"three buttons", "x", 6158, 356, 130},
    };
    for (const Case& c : cases) {
        GuiMessageBoxDialog* box = open(c.text, c.flags);
        ASSERT_NE(box, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(box->owner->window, &w, &h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        EXPECT_EQ(box->w, c.w) << c.what;
        // Every set of buttons here has an answer to Escape, so this closes the box before the
        // next one opens.
        push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
    }
    // Letters wider than 8 px widen the box to what the font takes.
    const std::string wide(40, 'q');
    int drawn = 0;
    ASSERT_EQ(TTF_SizeUTF8(GuiDefaultFont, wide.c_str(), &drawn, nullptr), 0);
    // The check below means something only if the drawn text exceeds the estimate of 40 * 8 = 320
    // px; with a narrower font the estimate would decide the width.
    ASSERT_GT(drawn, 320);
    GuiMessageBoxDialog* box = open(wide, 0x400);
    EXPECT_EQ(box->w, drawn + 44 + 32);
    push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
}

TEST_F(MessageBoxTest, LabelsAndButtonsPlaced) {
    GuiMessageBoxDialog* box = open("a\n\nb", 4096);
    std::vector<GuiLabel*> labels;
    for (GuiObject* child : box->children)
        if (auto* l = dynamic_cast<GuiLabel*>(child)) labels.push_back(l);
    ASSERT_EQ(labels.size(), 3u);
    // The empty line has a label of its own, which keeps the third line at its place: 16 + 2 * 20
    // = 56.
    EXPECT_EQ(labels[1]->text, "");
    EXPECT_EQ(labels[2]->y, 56);
    EXPECT_EQ(labels[2]->x, 16);
    // The label spans the box less a margin of 16 px on each side.
    EXPECT_EQ(labels[2]->w, 320 - 32);
    EXPECT_EQ(labels[2]->id, 1002);
    GuiObject* ok = box->findByName("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->x, (320 - 100) / 2);
    // Three lines make the box 135 px high, and the button starts 41 px above its bottom edge, at
    // 94.
    EXPECT_EQ(ok->y, 3 * 20 + 75 - 41);
    push(KeyDown(box->owner->windowId, SDLK_RETURN));

    box = open("Mit Symbol", 6158);
    EXPECT_EQ(captions(box), (std::vector<std::string>{"yes=Ja", "no=Nein", "cancel=Abbrechen"}));
    for (GuiObject* child : box->children)
        if (auto* l = dynamic_cast<GuiLabel*>(child)) {
            // The icon moves the text 44 px to the right, from 16 to 60, and the label loses the
            // same 44 px in width.
            EXPECT_EQ(l->x, 60);
            EXPECT_EQ(l->w, box->w - 32 - 44);
        }
    // The row of three buttons is 324 px wide and starts at (356 - 324) / 2 = 16. One step is 112
    // px, a button and its gap, so the second button is at 128.
    EXPECT_EQ(box->findByName("no")->x, (356 - 324) / 2 + 112);
}

// A path longer than a line wraps at its slashes: every piece fits its label,
// so the box shows all of it.
TEST_F(MessageBoxTest, ALongPathIsShownWhole) {
    const std::string path = "/tmp/tavri-open-1000/0123456789abcdef/" + std::string(120, 'n') + ".pdf";
    GuiMessageBoxDialog* box = open("Nicht geöffnet\n\nnicht schreibbar: " + path, 0x400 | 4096);
    // The label texts are joined with nothing between them, so a path spread over several labels
    // reads as one piece again.
    std::string shown;
    for (GuiObject* child : box->children)
        if (auto* label = dynamic_cast<GuiLabel*>(child)) {
            int w = 0, h = 0;
            ASSERT_EQ(TTF_SizeUTF8(GuiDefaultFont, label->text.c_str(), &w, &h), 0);
            // Measured with the font itself, since a piece within the byte limit could still be
            // too wide for its label.
            EXPECT_LE(w, label->w) << label->text;
            shown += label->text;
        }
    EXPECT_NE(shown.find(path), std::string::npos);
    box->render(box->owner->renderer);
    SaveScreenshot(box->owner->renderer, box->w, box->h, "controls_message_box_long_path");
    push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
}

TEST_F(MessageBoxTest, AnswersByKeyAndClick) {
    struct Case {
        const char* what;
        long flags;
        const char* action;  // "Return", "Escape" or a button name
        int result;
    };
    // The results are 1 for ok, 2 for cancel, 3 for yes and 4 for no. Return takes the default
    // button, and a default beyond the last button falls back to the first: the third of two gives
    // yes. Escape gives cancel where there is such a button, no for a yes/no box, and ok when that
    // is the only one.
    const Case cases[] = {
        {"ok only: Return", 4096, "Return", 1},
        {"ok only: Escape", 4096, "Escape", 1},
        {"ok only: click", 4096, "ok", 1},
        {"yes/no: Return", 6156, "Return", 3},
        {"yes/no: Escape", 6156, "Escape", 4},
        {"yes/no: yes", 6156, "yes", 3},
        {"yes/no: no", 6156, "no", 4},
        {"yes/no/cancel, third default: Return", 6158 | 0x40000, "Return", 2},
        {"yes/no/cancel, third default: Escape", 6158 | 0x40000, "Escape", 2},
        {"yes/no/cancel: cancel", 6158, "cancel", 2},
        {"yes/no/cancel, second default: Return", 6158 | 0x20000, "Return", 4},
        {"ok/cancel, second default: Return", 2 | 0x20000, "Return", 2},
        {"ok/cancel, second default: click ok", 2 | 0x20000, "ok", 1},
        {"ok/cancel: Escape", 2, "Escape", 2},
        {"second default with one button", 0x20000, "Return", 1},
        {"third default with two buttons", 6156 | 0x40000, "Return", 3},
    };
    for (const Case& c : cases) {
        GuiMessageBoxDialog* box = open("Wirklich?", c.flags);
        const std::string action = c.action;
        if (action == "Return")
            push(KeyDown(box->owner->windowId, SDLK_RETURN));
        else if (action == "Escape")
            push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
        else
            click(box, action);
        EXPECT_EQ(app->dialogResult, c.result) << c.what;
        // The box must also have let go of its modal hold, or the next case would open while the
        // main window is still blocked.
        EXPECT_EQ(app->modal, nullptr) << c.what;
    }
}

TEST_F(MessageBoxTest, RightClickAndSecondAnswerSendNothing) {
    GuiMessageBoxDialog* box = open("Frage", 6156);
    click(box, "yes", SDL_BUTTON_RIGHT);
    EXPECT_EQ(app->dialogResult, -1);
    // A baseline, so the check below counts just the commands of the two direct calls.
    const int before = app->countCommands(DialogClosedCommand);
    // Both calls come before the queue runs, so the box still exists for the second. The command
    // reaches the app within the call, which is why count and result can be checked without a
    // drain.
    box->closeWith(ModalResult::No);
    box->closeWith(ModalResult::Yes);
    EXPECT_EQ(app->countCommands(DialogClosedCommand), before + 1);
    EXPECT_EQ(app->dialogResult, ModalResult::No);
    EXPECT_EQ(box->result, ModalResult::Yes);  // stored, though no longer sent
    app->drain();
}

TEST_F(MessageBoxTest, DefaultFrameOnlyWithSeveralButtons) {
    GuiMessageBoxDialog* box = open("Einer", 0x20000);
    // With one button there is no choice to point out, so no frame is drawn. The request for a
    // second default falls back to ok.
    EXPECT_FALSE(box->markDefault);
    EXPECT_EQ(box->defaultButton, box->findByName("ok"));
    push(KeyDown(box->owner->windowId, SDLK_RETURN));

    box = open("Drei", 6158 | 0x40000);
    EXPECT_TRUE(box->markDefault);
    GuiObject* cancel = box->findByName("cancel");
    EXPECT_EQ(box->defaultButton, cancel);
    SDL_Renderer* r = box->owner->renderer;
    box->render(r);
    // The frame lies outside the button, so columns 2 and 3 to the left of its edge must both have
    // the frame's colour.
    for (int grow : {2, 3}) {
        const SDL_Color c = PixelAt(r, cancel->x - grow, cancel->y + 10);
        EXPECT_EQ(c.r, 32);
        EXPECT_EQ(c.g, 96);
        EXPECT_EQ(c.b, 208);
    }
    // The buttons stand in one row, so cancel's y serves for yes as well. At the same distance
    // from its edge there must be no frame.
    const SDL_Color yesEdge = PixelAt(r, box->findByName("yes")->x - 2, cancel->y + 10);
    EXPECT_NE(yesEdge.b, 208);
    push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
}

TEST_F(MessageBoxTest, PrintsPositionsAndButtonPresses) {
    // The capture starts before the box is opened, because the first position is printed while the
    // box is being created.
    testing::internal::CaptureStdout();
    GuiMessageBoxDialog* box = open("Hallo", 4096);
    click(box, "ok");
    const std::string out = testing::internal::GetCapturedStdout();
    // The centred position is a special SDL value, not a coordinate, and is printed as its plain
    // number.
    const std::string centred = std::to_string(static_cast<int>(SDL_WINDOWPOS_CENTERED));
    EXPECT_NE(out.find("After create: requested=(" + centred + "," + centred + "), real=("), std::string::npos) << out;
    // Only the start of the line is compared, since the real position depends on the window
    // system.
    EXPECT_NE(out.find("After openModal: real=("), std::string::npos) << out;
    EXPECT_NE(out.find("BUTTON DOWN"), std::string::npos) << out;
    EXPECT_EQ(app->dialogResult, 1);
}

TEST_F(MessageBoxTest, PositionWithinTheUsableArea) {
    SDL_Rect usable{0, 0, 0, 0};
    // A panel can move the origin of the usable area away from 0, so the expected positions are
    // built from it: with usable.y at 30, a y of 20 becomes 50.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    const int c = SDL_WINDOWPOS_CENTERED;
    struct Case {
        long flags;
        int x, y;
        int wantX, wantY;  // as printed, before centring over the main window
    };
    // Each axis is handled by itself: -1 centres x while y keeps its offset. The flag 0x1000
    // centres both and overrides the given position.
    const Case cases[] = {
        {0, 10, 20, usable.x + 10, usable.y + 20},
        {0, -1, 20, c, usable.y + 20},
        {0x1000, 10, 20, c, c},
    };
    for (const Case& k : cases) {
        testing::internal::CaptureStdout();
        // Called directly because open() passes -1 for both coordinates.
        auto* box = static_cast<GuiMessageBoxDialog*>(GuiMessageBox("Ort", "Meldung", k.flags, k.x, k.y));
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(box, nullptr);
        const std::string want =
            "After create: requested=(" + std::to_string(k.wantX) + "," + std::to_string(k.wantY) + ")";
        EXPECT_NE(out.find(want), std::string::npos) << out;
        int x = 0, y = 0;
        SDL_GetWindowPosition(box->owner->window, &x, &y);
        // A centred x ends up at a real coordinate that differs from the special value, so it
        // cannot be compared here.
        if (k.wantX != c) {
            EXPECT_EQ(x, k.wantX);
        }
        // open() would have done this; without it the app does not know the box as its pending
        // dialog when Escape arrives.
        app->pendingDialog = box;
        push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
    }
}

TEST_F(MessageBoxTest, ScreenshotOfTheFourIcons) {
    struct Case {
        long flags;
        const char* text;
        SDL_Color fill;  // at the icon's centre-left, inside the shape
    };
    const Case cases[] = {
        {0x100 | 4096, "Information: alles gespeichert.", {38, 102, 204, 255}},
        {0x200 | 4096, "Warnung: „Überschrift“ – fehlt.", {242, 178, 25, 255}},
        {0x400 | 4096, "Fehler: Datei nicht gefunden.", {204, 31, 31, 255}},
        {0x800 | 6158 | 0x40000, "Frage: Änderungen speichern?", {38, 102, 204, 255}},
    };
    // One row of 130 px for each of the four boxes, which is their height with a single line of
    // text. What goes beyond 400 px in width is clipped by the blit.
    SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 400, 4 * 130, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(sheet, nullptr);
    int row = 0;
    for (const Case& c : cases) {
        GuiMessageBoxDialog* box = open(c.text, c.flags);
        SDL_Renderer* r = box->owner->renderer;
        box->render(r);
        EXPECT_NE(box->iconTexture, nullptr);
        // The warning triangle is narrow at the top; probe where every shape is filled.
        const SDL_Color probe = c.flags & 0x200 ? PixelAt(r, 16 + 8, 16 + 27) : PixelAt(r, 16 + 5, 16 + 16);
        // The icon starts at (16, 16), so the probe is at (21, 32), or at (24, 43) for the
        // triangle. The tolerance of 3 allows for rounding when the icon is drawn and scaled.
        EXPECT_NEAR(probe.r, c.fill.r, 3) << c.text;
        EXPECT_NEAR(probe.g, c.fill.g, 3) << c.text;
        EXPECT_NEAR(probe.b, c.fill.b, 3) << c.text;
        // The picture is copied out of the window now, because Escape at the end of the loop
        // closes the box and its renderer goes with it.
        SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, box->w, box->h, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch), 0);
        SDL_Rect to{0, row * 130, box->w, box->h};
        SDL_BlitSurface(shot, nullptr, sheet, &to);
        SDL_FreeSurface(shot);
        ++row;
        push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
    }
    const std::string dir = std::string(TAVRI_SOURCE_DIR) + "/build/screenshots";
    // The folder may not exist yet, and saving the picture would not create it.
    std::filesystem::create_directories(dir);
    EXPECT_EQ(IMG_SavePNG(sheet, (dir + "/controls_message_box_icons.png").c_str()), 0);
    SDL_FreeSurface(sheet);
}

}  // namespace
