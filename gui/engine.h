// The application engine: application windows, modal dialogs, focus
// tracking, the start size option, full screen and the frame loop.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "gui/events.h"
#include "gui/retire.h"

class GuiEngine;
class GuiWindow;
class GuiDialog;
class GuiObject;
class IEditable;
class GuiDemoRunner;

// One top-level window: SDL window and renderer, root widget and a cairo
// surface over its pixel buffer.
struct AppWindow {
    unsigned int windowId = 0;  // 0 until finished
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    GuiWindow* root = nullptr;  // owned
    GuiEngine* engine = nullptr;
    int w = 0, h = 0;  // logical size the window is drawn at
    std::string title;
    SDL_Color bg{20, 20, 20, 255};
    unsigned char* pixels = nullptr;  // w x h x 4, owned
    cairo_surface_t* surface = nullptr;
    cairo_t* cairo = nullptr;
};

// The screenplay player lives in its own files; the toolkit reaches it only
// through these hooks, which that module fills when it is linked. Every call
// site checks both the engine's player and the hook.
struct GuiPlayerHooks {
    bool (*acceptRealEvent)(GuiDemoRunner*, const SDL_Event&) = nullptr;
    void (*observeCommand)(GuiDemoRunner*, const GuiEvent&) = nullptr;
    void (*update)(GuiDemoRunner*, unsigned int ticks) = nullptr;
    bool (*isRunning)(GuiDemoRunner*) = nullptr;
    void (*drawOverlay)(GuiDemoRunner*, AppWindow*, SDL_Renderer*) = nullptr;
    void (*releaseFonts)(GuiDemoRunner*) = nullptr;
};
extern GuiPlayerHooks gGuiPlayerHooks;

// Called with every renderer just before it is destroyed, so that widgets of
// other folders (the combo box's arrow) can drop textures they cache per renderer.
void GuiAddRendererReleaseHook(void (*hook)(SDL_Renderer*));

extern AppWindow* MainAppWindow;
extern std::vector<AppWindow*> GuiGlobalWindowList;
extern TTF_Font* GuiDefaultFont;
extern FT_Face GuiDefaultFace;
extern FT_Library ft;
extern const unsigned char* GuiDefaultFontMemory;
extern size_t GuiDefaultFontMemorySize;
extern Uint32 GuiGlobalStartTime;

TTF_Font* GuiOpenFontAtSize(int size);
void GuiSetDefaultFontMemory(const unsigned char* data, unsigned long size);
void GuiSetWindowsDpiAware(bool aware);
bool GuiWindowsDpiAware();
void GuiApplyWindowsDpiHint();
bool isRunningUnderWine();
AppWindow* GuiFindWindowById(unsigned int id);
void GuiCenterOver(const SDL_Rect& anchor, const SDL_Rect& bounds, int w, int h, int& x, int& y);
// A window's title for the screenplays (AppWindow::title), SDL and the
// window manager; on X11 written as UTF-8 and as Latin-1 whatever the
// process's locale (gui/window_title.cpp says why).
void GuiSetWindowTitle(AppWindow* window, const std::string& title);
// The SDL window id an event names; false for events that name none.
bool GuiEventWindowId(const SDL_Event& event, unsigned int& id);

class GuiEngine {
public:
    struct Error {
        int code = 0;
    };

    GuiEngine();
    virtual ~GuiEngine();
    GuiEngine(const GuiEngine&) = delete;
    GuiEngine& operator=(const GuiEngine&) = delete;

    bool quit = false;
    bool stopped = false;
    bool windowHasFocus = false;
    unsigned int activeWindowId = 0;
    IEditable* savedEditor = nullptr;
    std::unordered_map<unsigned int, AppWindow*> windows;
    std::vector<unsigned int> destroyRequests;
    std::deque<SDL_Event> syntheticEvents;
    GuiDemoRunner* player = nullptr;
    GuiWindow* modal = nullptr;
    IEditable* focusedEditor = nullptr;
    int framesPerSecond = 60;
    // How long a pass may go on taking real input before it draws.
    Uint32 inputBudgetMs = 8;
    // When true, windows draw only requested frames, and a pass that drew
    // nothing and wants no frame lets run() rest: until input comes, a thread
    // wakes it (wake) or the earliest pass asked for is due (requestPassAt).
    bool lowPower = false;
    int startWidth = 0, startHeight = 0;
    bool startFullscreen = false;
    bool startSizeApplied = false;
    SDL_Keycode fullscreenKey = SDLK_F11;
    SDL_threadID guiThreadId = 0;
    bool inLiveResize = false;

    static bool sFrameRequested;
    static bool sFrameRequestedNext;
    static bool sDamageRequested;
    // The earliest pass asked for since the current one began.
    static bool sPassRequested;
    static Uint32 sPassDueTicks;

    virtual void onFrame(AppWindow* window) = 0;
    virtual void onEvent(AppWindow* window, GuiEvent& event) = 0;
    virtual void run();

    void shutdown() { quit = true; }

    // Windows
    static AppWindow* createBareAppWindow(GuiEngine* engine, const std::string& title, int x, int y, int w, int h,
                                          unsigned int sdlWindowFlags);
    bool finishAppWindow(AppWindow* window, const std::string& title, int w, int h);
    static AppWindow* createAppWindow(GuiEngine* engine, const std::string& title, int x, int y, int w, int h,
                                      unsigned int sdlWindowFlags, SDL_Color bg);
    static AppWindow* createAppDialog(GuiEngine* engine, const std::string& title, int x, int y, int w, int h,
                                      unsigned int sdlWindowFlags, SDL_Color bg);
    void resizeAppWindow(AppWindow* window, int w, int h);
    bool destroyWindow(unsigned int windowId);
    AppWindow* activeAppWindow() const;
    void trackFocus(const SDL_Event& event);

    // Modal dialogs
    void openModal(GuiWindow* dialog);
    void attachDialog(AppWindow* dialog) const;
    void resolveDialogPosition(int& x, int& y, int w, int h) const;
    // The dialog opener's recipe: a centred window over the main window, the
    // dialog made by `make` as its root, modal at once. Null when SDL gives the
    // window no id. The caller then gives the focus to the first input widget.
    GuiDialog* openDialogWindow(const std::string& title, int w, int h,
                                const std::function<GuiDialog*(AppWindow*)>& make);
    // How an application feeds a modal dialog (after it took command 9999):
    // false when no dialog is modal and the application goes on with the event;
    // true when the event was used or dropped for the dialog's sake. A close
    // request (a window event of kind none while quit is set) cancels the
    // dialog when it is the dialog's window and never ends the program.
    bool routeWhileModal(AppWindow* window, GuiEvent& event);

    // Start size and full screen
    static bool parseWindowSize(const std::string& text, int& w, int& h, bool& fullscreen);
    bool takeCommandLineOptions(int& argc, char** argv);
    void applyStartWindowSize();
    void toggleFullscreen();
    bool handleFullscreenKey(const SDL_Event& event);

    // Frame loop
    bool pollEvent(SDL_Event& event);
    static void requestFrame() { sFrameRequested = sFrameRequestedNext = true; }
    // A frame for GuiObject::damage() alone: each window redraws only its
    // damaged widgets over the frame it keeps (GuiWindow::renderFrame).
    static void requestDamageFrame() { sDamageRequested = true; }
    static void finishFrame() {
        sFrameRequested = sFrameRequestedNext;
        sFrameRequestedNext = false;
        sDamageRequested = false;
    }
    // What waits for a time rather than for input (a caret's next blink, a
    // tooltip, a delayed read mark) asks in every pass for the pass it needs
    // next; the loop at rest sleeps until the earliest of them. A time that
    // has come gives the next pass at the loop's pace.
    static void requestPassAt(Uint32 ticks) {
        if (!sPassRequested || static_cast<Sint32>(ticks - sPassDueTicks) < 0) sPassDueTicks = ticks;
        sPassRequested = true;
    }
    static void requestPass() { requestPassAt(SDL_GetTicks()); }
    // Any thread: ends the loop's rest at once, so that a pass takes up what
    // the thread left for it (a worker's progress, a server's queue). The
    // wake itself is no input: it requests no frame and reaches no window.
    static void wake();
    bool frameNeeded() const;
    // Whether the frame being drawn is one only damage() asked for.
    bool damageOnlyFrame() const;
    void processDestroyRequests();
    void renderResized(unsigned int windowId, int w, int h);
    static int resizeWatch(void* engine, SDL_Event* event);

    // One pass of the loop without its sleep: takes the screenplay's next
    // event, else the real input waiting (within inputBudgetMs), hands each
    // on, draws every window. run() is this plus the pacing.
    void runPass();
    void finishRun();

private:
    // Whether a real event is the text of a key typed as a shortcut, which
    // is dropped; sees every real event in order.
    bool isShortcutText(const SDL_Event& event);
    void dispatchSdlEvent(SDL_Event& event);
    // After a pass: sleeps until input, a wake or the earliest pass asked for.
    void rest(Uint32 period, Uint32 spent);

    // The last real event was a key pressed with Ctrl or the left Alt.
    bool shortcutKeyDown_ = false;
};
