// The test application and helpers for the GUI tests.
#include "tests/gui/test_app_support.h"

#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gui/menu.h"

// Gives GUI tests a private home folder, an application that records what reaches it, recording
// widgets, ready-made SDL events and ways to read pixels back. The environment has to be set up
// before the application, because SDL reads the driver variables when it starts video and makes a
// renderer. A pass of the loop hands events to onEvent, which notes commands and sends the
// remaining input to the window's root, and onFrame then updates and draws. Tests drive this with
// passes, drain or RunLoopUntil and compare the recorded lists and counters.
void GuiTestEnvironment(bool x11) {
    static std::string home;
    // The folder is made once per process; later calls only switch the SDL drivers below.
    if (home.empty()) {
        // mkdtemp writes the chosen name over the X's, hence the mutable string. The system's temp
        // folder is looked up before TMPDIR is pointed into the new home.
        std::string templ = (std::filesystem::temp_directory_path() / "tavri-gui-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        home = templ;
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/tmp");
        setenv("HOME", home.c_str(), 1);
        setenv("USER", "tester", 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("TMPDIR", (home + "/tmp").c_str(), 1);
        if (chdir(TAVRI_SOURCE_DIR) != 0) throw std::runtime_error("cannot enter the source folder");
        // Registered after the static string was constructed, so it runs before that string is
        // destroyed. The error_code form keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(home, ec);
        });
    }
    if (x11) {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_RENDER_DRIVER");
    } else {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
}

// ---- the application

GuiTestApp::GuiTestApp(int w, int h, SDL_Color bg) {
    main = createAppWindow(this, "Testfenster", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                           SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE, bg);
    if (!main) throw std::runtime_error("no main window");
    MainAppWindow = main;
}

GuiTestApp::~GuiTestApp() = default;

AppWindow* GuiTestApp::openWindow(const std::string& title, int w, int h) {
    return createAppWindow(this, title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN,
                           SDL_Color{220, 220, 220, 255});
}

void GuiTestApp::passes(int count) {
    for (int i = 0; i < count && !stopped; ++i) runPass();
}

// Runs passes until both the synthetic list and SDL's queue are empty. With nothing queued it runs
// none, so it does not promise a frame. The guard ends the loop if handling events keeps producing
// new ones.
void GuiTestApp::drain() {
    for (int guard = 0; guard < 10000 && !stopped; ++guard) {
        // SDL_HasEvents looks only at the queue, so what the system has waiting must be pumped in
        // first.
        SDL_PumpEvents();
        if (syntheticEvents.empty() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) break;
        runPass();
    }
}

int GuiTestApp::countCommands(int command) const {
    int n = 0;
    for (const GuiEvent& e : commands) n += e.command == command;
    return n;
}

void GuiTestApp::onFrame(AppWindow* window) {
    if (!window->root) return;
    window->root->update(SDL_GetTicks());
    // A frame is presented and counted only if one was needed and renderFrame reports that it
    // drew, so framesDrawn stays put in idle passes.
    if (frameNeeded() &&
        window->root->renderFrame(window->renderer, SDL_Color{212, 208, 200, 255}, damageOnlyFrame())) {
        if (presentThroughWindow)
            window->root->presentFrame(window->renderer);
        else
            SDL_RenderPresent(window->renderer);
        ++framesDrawn[window->windowId];
    }
    // Called even when nothing was drawn; RunLoopUntil can thus test its condition in idle passes
    // as well.
    if (afterFrame) afterFrame();
}

// Runs the engine's own loop until done() holds after a frame, or ms have passed. Returns the SDL
// tick at which done() first held, or 0 if time ran out. done() runs on the loop's thread; the
// second thread only keeps the deadline.
Uint32 RunLoopUntil(GuiEngine& engine, std::function<void()>& afterFrame, const std::function<bool()>& done,
                    Uint32 ms) {
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    std::atomic<bool> late{false};
    std::thread deadline([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and a loop that ended before this wait began.
        if (ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return over; })) return;
        // Set before the event is pushed, so the pass that the event wakes already sees it.
        late = true;
        // An event of its own, not the engine's wake, which may be what fails.
        SDL_Event timeUp{};
        timeUp.type = SDL_LASTEVENT - 1;
        SDL_PushEvent(&timeUp);
    });
    Uint32 met = 0;
    afterFrame = [&] {
        // 0 stands for "not met", so a condition met at tick 0 is reported as 1. Once late is set,
        // done() is no longer asked.
        if (met == 0 && !late && done()) met = std::max<Uint32>(SDL_GetTicks(), 1);
        if (met != 0 || late) engine.shutdown();
    };
    engine.run();
    // The lambda refers to locals of this function and must not outlive them.
    afterFrame = nullptr;
    {
        // Changed under the mutex, so the change cannot fall between the thread's check and its
        // wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
    }
    ended.notify_one();
    // Destroying a thread that is still joinable would terminate the program.
    deadline.join();
    return met;
}

void GuiTestApp::onEvent(AppWindow* window, GuiEvent& event) {
    if (event.kind == GuiEventKind::Command) commands.push_back(event);
    if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand) {
        // The window is only queued for destruction here, whichever dialog closed; the answer
        // below is taken from the pending one alone.
        destroyRequests.push_back(static_cast<unsigned int>(event.windowId));
        if (event.source && event.source == pendingDialog) {
            dialogResult = event.value;
            ++dialogAnswers;
            pendingDialog = nullptr;
        }
        return;
    }
    // Comes after the dialog-closed branch, so a modal dialog's own closing is handled before
    // modal routing can take the event.
    if (routeWhileModal(window, event)) return;
    if (event.kind == GuiEventKind::Command || !event.sdl || !window || !window->root) return;
    SDL_Event& e = *event.sdl;
    if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            requestFrame();
        // For the main window quit stays set; for another one it is cleared and only that window
        // is queued.
        if (e.window.event == SDL_WINDOWEVENT_NONE && quit) {
            // A close request: another window closes alone, the main window ends the program.
            if (window != MainAppWindow) {
                quit = false;
                destroyRequests.push_back(window->windowId);
            }
            return;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && event.windowId == 0) closeNotices.push_back(window->windowId);
    }
    // Counts just the events that passed every return above, so a test can tell what was held back
    // from the root.
    ++sdlEventsToRoot;
    window->root->handleEvent(event);
}

// ---- widgets

void TestWidget::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    const SDL_Event& e = *event.sdl;
    Received r{e.type, event.localX, event.localY, event.targetId, 0, 0};
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) r.button = e.button.button;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) r.key = e.key.keysym.sym;
    received.push_back(r);
    // The press is recorded before the widget asks for its destruction.
    if (destroyOnPress && e.type == SDL_MOUSEBUTTONDOWN) requestDestroy();
}

int TestWidget::count(Uint32 type) const {
    int n = 0;
    for (const Received& r : received) n += r.type == type;
    return n;
}

std::vector<TestWidget::Received> TestWidget::input() const {
    std::vector<Received> out;
    // Window events are left out, so focus or size changes do not disturb a test's count of mouse
    // and key events.
    for (const Received& r : received)
        if (r.type != SDL_WINDOWEVENT) out.push_back(r);
    return out;
}

void TestButton::handleEvent(GuiEvent& event) {
    TestWidget::handleEvent(event);
    const SDL_Event& e = *event.sdl;
    // The command comes on release, not on press. The test uses the event's own x and y, not the
    // localX and localY of the record.
    if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && contains(e.button.x, e.button.y) && window)
        window->dispatchCommand(ButtonCommand, id, 0, this);
}

// ---- events

SDL_Event MouseButton(unsigned int windowId, Uint32 type, int x, int y, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = windowId;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event MouseMotion(unsigned int windowId, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event MouseWheel(unsigned int windowId, int x, int y, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = windowId;
    e.wheel.y = dy;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}

SDL_Event KeyDown(unsigned int windowId, SDL_Keycode key, Uint16 mod, Uint8 repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = windowId;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event WindowEvent(unsigned int windowId, Uint8 kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = kind;
    return e;
}

// Hands an event straight to a root, past the queues and the application. The event is a by-value
// copy and record.sdl points at it, so the pointer holds only during this call.
void Route(GuiWindow* root, SDL_Event event) {
    GuiEvent record;
    unsigned int id = 0;
    GuiEventWindowId(event, id);
    record.windowId = static_cast<int>(id);
    record.sdl = &event;
    root->handleEvent(record);
}

SDL_Color PixelAt(SDL_Renderer* renderer, int x, int y) {
    Uint32 pixel = 0;
    SDL_Rect r{x, y, 1, 1};
    SDL_RenderReadPixels(renderer, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    // ARGB8888 keeps alpha in the top byte: 0xFF5A78A0 gives r 90, g 120, b 160, a 255.
    return SDL_Color{static_cast<Uint8>(pixel >> 16), static_cast<Uint8>(pixel >> 8), static_cast<Uint8>(pixel),
                     static_cast<Uint8>(pixel >> 24)};
}

bool SaveScreenshot(SDL_Renderer* renderer, int w, int h, const std::string& name) {
    std::string dir = std::string(TAVRI_SOURCE_DIR) + "/build/screenshots";
    std::filesystem::create_directories(dir);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    // The surface's own pitch is passed because its rows may be padded. A failed read skips the
    // saving, and the surface is freed either way.
    bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0 &&
              IMG_SavePNG(surface, (dir + "/" + name + ".png").c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}
