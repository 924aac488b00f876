// The input box: geometry of both heights, the default text, answers by key
// and click, Return in a multi-line field, and one answer only.
#include "controls/input_box.h"

#include <cstring>

#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "gui/translation.h"
#include "tests/gui/test_app_support.h"

namespace {

// Reads the value at the moment the closing command arrives, before the
// window is queued for destruction, as an owner does.
class InputApp : public GuiTestApp {
public:
    using GuiTestApp::GuiTestApp;
    // Keeps its own copy of the text, so it can still be compared after the dialog is gone. open()
    // resets it to "(none)".
    std::string valueAtClose;
    // The value is copied first and the event then passed on, so the base class still does its own
    // handling. A closing command from another kind of dialog fails the cast and leaves
    // valueAtClose as it was.
    void onEvent(AppWindow* window, GuiEvent& event) override {
        if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand)
            if (auto* box = dynamic_cast<GuiInputDialog*>(event.source)) valueAtClose = box->getValue();
        GuiTestApp::onEvent(window, event);
    }
};

// The event starts zeroed and at most size - 1 bytes are copied, so the last byte stays zero and
// the text is terminated even when it was cut.
SDL_Event TextInput(unsigned int windowId, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = windowId;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        // The captions checked below are German ("Abbrechen"), so the language is set before a
        // dialog is built.
        GuiSetLanguage("de");
        app = std::make_unique<InputApp>(800, 600);
        app->drain();
    }
    // Opens the box and hands it to the app as the pending dialog, then drains so that it is ready
    // for input. The returned pointer is good until an answer closes the box.
    GuiInputDialog* open(const std::string& defaultText, long flags) {
        auto* box = static_cast<GuiInputDialog*>(GuiInputBox("Neuer Name:", "Umbenennen", defaultText, flags));
        EXPECT_NE(box, nullptr);
        app->pendingDialog = box;
        // Both resets are values that no expected answer has: -1 is no result code and "(none)"
        // differs from an accepted empty text. A case in a loop thus cannot pass on the answer of
        // the case before it.
        app->dialogResult = -1;
        app->valueAtClose = "(none)";
        app->drain();
        return box;
    }
    // SDL copies the event into its queue, so pushing the address of the parameter is fine. When
    // this returns, the event has been handled and the box may be closed.
    void push(SDL_Event e) {
        SDL_PushEvent(&e);
        app->drain();
    }
    void click(GuiInputDialog* box, GuiObject* target) {
        // The window id and both events are made before the queue runs, because the click may
        // close the box and end the life of box and target.
        const unsigned id = box->owner->windowId;
        SDL_Event down = MouseButton(id, SDL_MOUSEBUTTONDOWN, target->x + 20, target->y + 10);
        SDL_Event up = MouseButton(id, SDL_MOUSEBUTTONUP, target->x + 20, target->y + 10);
        SDL_PushEvent(&down);
        SDL_PushEvent(&up);
        app->drain();
    }
    std::unique_ptr<InputApp> app;
};

TEST_F(InputBoxTest, GeometryOfBothHeights) {
    struct Case {
        long flags;
        int h, fieldH, buttonY;
    };
    // The multi-line field is 96 px higher (24 to 120), and the window (117 to 213) and the
    // buttons (80 to 176) move by the same 96. Both heights leave 37 px from the top of the
    // buttons to the window's bottom edge.
    for (const Case& c : {Case{0, 117, 24, 80}, Case{1, 213, 120, 176}}) {
        GuiInputDialog* box = open("", c.flags);
        int w = 0, h = 0;
        SDL_GetWindowSize(box->owner->window, &w, &h);
        EXPECT_EQ(w, 420);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(GuiInputDialog::defaultHeight(c.flags), c.h);
        EXPECT_EQ(box->findByName("input"), box->input);
        EXPECT_EQ((SDL_Rect{box->input->x, box->input->y, box->input->w, box->input->h}.h), c.fieldH);
        EXPECT_EQ(box->input->multiLine, c.flags == 1);
        auto* ok = static_cast<GuiButton*>(box->findByName("ok"));
        auto* cancel = static_cast<GuiButton*>(box->findByName("cancel"));
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok, box->okButton);
        EXPECT_EQ(ok->x, 200);
        EXPECT_EQ(ok->y, c.buttonY);
        EXPECT_EQ(cancel->x, 308);
        EXPECT_EQ(cancel->y, c.buttonY);
        EXPECT_EQ(ok->label, "OK");
        EXPECT_EQ(cancel->label, "Abbrechen");
        EXPECT_EQ(ok->id, 1);
        EXPECT_EQ(cancel->id, 0);
        EXPECT_TRUE(box->input->focused);
        box->render(box->owner->renderer);
        SaveScreenshot(box->owner->renderer, 420, c.h, c.flags ? "controls_input_box_multiline" : "controls_input_box");
        // Closes this box before the next case opens its own; box must not be used after this.
        push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
    }
}

TEST_F(InputBoxTest, DefaultTextStaysAfterUndo) {
    GuiInputDialog* box = open("Vorgabe", 0);
    EXPECT_EQ(box->getValue(), "Vorgabe");
    // The cursor stands behind the seven letters, which is why the "n" typed further down is
    // appended and gives "Vorgaben".
    EXPECT_EQ(box->input->getCursor(), 7);
    // As the keyboard sends it: the key goes up before the next one types.
    SDL_Event undo = KeyDown(box->owner->windowId, SDLK_z, KMOD_LCTRL);
    push(undo);
    EXPECT_EQ(box->getValue(), "Vorgabe");
    undo.type = SDL_KEYUP;
    undo.key.state = SDL_RELEASED;
    push(undo);
    push(TextInput(box->owner->windowId, "n"));
    EXPECT_EQ(box->getValue(), "Vorgaben");
    push(KeyDown(box->owner->windowId, SDLK_RETURN));
    // From here the answer is read from the app, since Return has closed the box.
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->valueAtClose, "Vorgaben");
}

TEST_F(InputBoxTest, OneLineAnswers) {
    struct Case {
        const char* what;
        const char* action;
        int result;
    };
    // The results are 1 for accepting and 2 for cancelling. They are not the button ids: the
    // cancel button has id 0 but answers 2.
    const Case cases[] = {{"Return", "Return", 1}, {"Escape", "Escape", 2}, {"ok", "ok", 1}, {"cancel", "cancel", 2}};
    for (const Case& c : cases) {
        GuiInputDialog* box = open("", 0);
        push(TextInput(box->owner->windowId, "Ordner"));
        const std::string action = c.action;
        if (action == "Return")
            push(KeyDown(box->owner->windowId, SDLK_RETURN));
        else if (action == "Escape")
            push(KeyDown(box->owner->windowId, SDLK_ESCAPE));
        else
            click(box, box->findByName(action));
        EXPECT_EQ(app->dialogResult, c.result) << c.what;
        // Also after Cancel the text can still be read; the owner ignores it.
        EXPECT_EQ(app->valueAtClose, "Ordner") << c.what;
    }
}

TEST_F(InputBoxTest, EmptyDefaultAcceptedAtOnce) {
    GuiInputDialog* box = open("", 0);
    push(KeyDown(box->owner->windowId, SDLK_RETURN));
    EXPECT_EQ(app->dialogResult, 1);
    // The empty string shows that a closing command came with an empty value; without one,
    // "(none)" would still stand here.
    EXPECT_EQ(app->valueAtClose, "");
}

TEST_F(InputBoxTest, ReturnInMultiLineFieldAddsALine) {
    GuiInputDialog* box = open("erste", GuiInputDialog::MultiLine);
    push(KeyDown(box->owner->windowId, SDLK_RETURN));
    // The focused multi-line field takes Return for itself: no answer is sent and the box stays
    // modal, so a click on ok has to close it.
    EXPECT_EQ(app->dialogResult, -1);
    EXPECT_EQ(app->modal, box);
    push(TextInput(box->owner->windowId, "zweite"));
    EXPECT_EQ(box->getValue(), "erste\nzweite");
    click(box, box->okButton);
    EXPECT_EQ(app->dialogResult, 1);
    EXPECT_EQ(app->valueAtClose, "erste\nzweite");
}

TEST_F(InputBoxTest, ReturnAcceptsWhenTheFieldHasNoFocus) {
    GuiInputDialog* box = open("a", GuiInputDialog::MultiLine);
    // With the focus on the cancel button, Return still accepts with 1. It neither adds a line to
    // the field nor presses the focused button.
    box->setFocus(box->cancelButton);
    push(KeyDown(box->owner->windowId, SDLK_RETURN));
    EXPECT_EQ(app->dialogResult, 1);
    EXPECT_EQ(app->valueAtClose, "a");
}

// What a screenplay does: the value set through the name "input", then a
// click on "ok".
TEST_F(InputBoxTest, JourneyByWidgetNames) {
    GuiInputDialog* box = open("alt", 0);
    // Setting the value replaces "alt" as a whole and does not append to it.
    ASSERT_TRUE(box->findByName("input")->setValueText("Protokolle 2024"));
    click(box, box->findByName("ok"));
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->valueAtClose, "Protokolle 2024");
}

TEST_F(InputBoxTest, SecondAcceptSendsNothing) {
    GuiInputDialog* box = open("x", 0);
    // The handlers are called directly with no drain in between, so the box still exists for the
    // second and third call. The first answer counts; the later cancel does not turn the result
    // into 2.
    box->onAccept();
    box->onAccept();
    box->onCancel();
    EXPECT_EQ(app->countCommands(DialogClosedCommand), 1);
    EXPECT_EQ(app->dialogResult, 1);
    // Lets the closing run to its end before the fixture is taken down.
    app->drain();
}

}  // namespace
