// The test application: a GuiEngine whose onFrame and onEvent do what the
// main window's do for the toolkit (dialog results, feeding a modal dialog,
// close requests, drawing), plus small widgets and event helpers for tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/engine.h"
#include "gui/window.h"

// Gives the test process its own HOME, USER, XDG_CONFIG_HOME and TMPDIR, runs
// it in the source folder (fonts under data/fonts) and picks the video
// driver: SDL's dummy driver with the software renderer, or with `x11` the
// X server the test runner started (OpenGL, so render caches are used).
void GuiTestEnvironment(bool x11 = false);

class GuiTestApp : public GuiEngine {
public:
    // Creates the main window (published in MainAppWindow).
    explicit GuiTestApp(int w = 640, int h = 480, SDL_Color bg = SDL_Color{200, 200, 200, 255});
    ~GuiTestApp() override;

    AppWindow* main = nullptr;
    std::vector<GuiEvent> commands;           // every command that reached onEvent
    std::vector<unsigned int> closeNotices;   // windows that got the final close notice
    std::map<unsigned int, int> framesDrawn;  // per window id
    GuiDialog* pendingDialog = nullptr;       // the dialog whose answer is awaited
    int dialogResult = -1;
    int dialogAnswers = 0;
    int sdlEventsToRoot = 0;
    // Frames shown through the window (GuiWindow::presentFrame, as the main
    // window shows them) instead of SDL_RenderPresent.
    bool presentThroughWindow = false;
    // Called at the end of every window's frame call (RunLoopUntil).
    std::function<void()> afterFrame;

    void onFrame(AppWindow* window) override;
    void onEvent(AppWindow* window, GuiEvent& event) override;

    AppWindow* openWindow(const std::string& title, int w, int h);
    // Runs passes of the frame loop without pacing.
    void passes(int count);
    // Runs passes until SDL's queue and the synthetic events are empty.
    void drain();
    int countCommands(int command) const;
};

// A widget that records what reaches it.
class TestWidget : public GuiObject {
public:
    TestWidget(int id_, int x_, int y_, int w_, int h_, SDL_Color bg_ = SDL_Color{90, 120, 160, 255})
        : GuiObject(nullptr, id_, x_, y_, w_, h_, bg_) {}
    struct Received {
        Uint32 type;
        int localX, localY, targetId;
        int button;
        SDL_Keycode key;
    };
    std::vector<Received> received;
    int enters = 0, leaves = 0, focusLosses = 0, renders = 0;
    bool wheel = false, focusOnClick = true, cache = false;
    bool destroyOnPress = false;

    void handleEvent(GuiEvent& event) override;
    bool wantsMouseWheel() const override { return wheel; }
    bool takesFocusOnClick() const override { return focusOnClick; }
    bool wantsRenderCache() const override { return cache; }
    void render(SDL_Renderer* renderer) override {
        ++renders;
        GuiObject::render(renderer);
    }
    void onMouseEnter(int, int) override { ++enters; }
    void onMouseLeave() override { ++leaves; }
    void loseFocus() override { ++focusLosses; }
    int count(Uint32 type) const;
    // What arrived apart from window events (which every child sees).
    std::vector<Received> input() const;
};

// A push button: the left release over it dispatches ButtonCommand with its id.
class TestButton : public TestWidget {
public:
    using TestWidget::TestWidget;
    void handleEvent(GuiEvent& event) override;
};

// An editing widget, as the text control and the rich-text editor are.
class TestEditor : public TestWidget, public IEditable {
public:
    using TestWidget::TestWidget;
};

class TestDialog : public GuiDialog {
public:
    using GuiDialog::GuiDialog;
    int accepts = 0, cancels = 0, others = 0;
    void onAccept() override {
        ++accepts;
        GuiDialog::onAccept();
    }
    void onCancel() override {
        ++cancels;
        GuiDialog::onCancel();
    }
    void onCommand(GuiEvent&) override { ++others; }
};

// Runs the engine's real frame loop, which rests between passes, until
// `done` holds at the end of a frame call or `ms` have passed; the ticks when
// it first held, 0 when it did not in time. `afterFrame` is the hook the
// engine's onFrame calls at its end. Once the time is up a thread puts an
// event in the queue, so that a loop which would rest for ever ends too.
// The loop runs once per engine.
Uint32 RunLoopUntil(GuiEngine& engine, std::function<void()>& afterFrame, const std::function<bool()>& done, Uint32 ms);

// Synthetic SDL events.
SDL_Event MouseButton(unsigned int windowId, Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT);
SDL_Event MouseMotion(unsigned int windowId, int x, int y);
SDL_Event MouseWheel(unsigned int windowId, int x, int y, int dy = 1);
SDL_Event KeyDown(unsigned int windowId, SDL_Keycode key, Uint16 mod = KMOD_NONE, Uint8 repeat = 0);
SDL_Event WindowEvent(unsigned int windowId, Uint8 kind);

// Hands one SDL event to a window root as the engine would (kind 0).
void Route(GuiWindow* root, SDL_Event event);
// Reads one pixel of the renderer's current target.
SDL_Color PixelAt(SDL_Renderer* renderer, int x, int y);
// Saves the renderer's target to build/screenshots/<name>.png.
bool SaveScreenshot(SDL_Renderer* renderer, int w, int h, const std::string& name);
