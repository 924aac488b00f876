// The frame loop: event intake with merged mouse motion, the application's
// event and frame calls, deferred window destruction, frame requests, the
// rest between passes, texture retirement and the live-resize redraw.
#include <algorithm>
#include <vector>

#include "gui/engine.h"
#include "gui/window.h"

bool GuiEngine::sPassRequested = false;
Uint32 GuiEngine::sPassDueTicks = 0;

namespace {

// The event with which other threads end the loop's rest; registered once
// for the process, for SDL hands out event numbers only once.
Uint32 WakeEvent() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

}  // namespace

void GuiEngine::wake() {
    const Uint32 type = WakeEvent();
    if (type == static_cast<Uint32>(-1)) return;
    // One wake waiting is enough: the pass it starts comes after it was put
    // in, so it sees what the caller left before calling.
    if (SDL_HasEvent(type)) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

bool GuiEngine::frameNeeded() const {
    if (!lowPower) return true;
    if (player && gGuiPlayerHooks.isRunning && gGuiPlayerHooks.isRunning(player)) return true;
    return sFrameRequested || sDamageRequested;
}

bool GuiEngine::damageOnlyFrame() const {
    // A screenplay's overlay is drawn over every frame in full.
    if (!lowPower || sFrameRequested || !sDamageRequested) return false;
    return !(player && gGuiPlayerHooks.isRunning && gGuiPlayerHooks.isRunning(player));
}

void GuiEngine::processDestroyRequests() {
    std::vector<unsigned int> ids;
    ids.swap(destroyRequests);
    for (unsigned int id : ids) destroyWindow(id);
}

bool GuiEngine::pollEvent(SDL_Event& event) {
    if (!syntheticEvents.empty()) {
        event = syntheticEvents.front();
        syntheticEvents.pop_front();
        return true;
    }
    for (;;) {
        if (!SDL_PollEvent(&event)) return false;
        if (event.type == WakeEvent()) continue;  // what it asked for is this pass
        if (isShortcutText(event)) continue;
        if (player && gGuiPlayerHooks.acceptRealEvent && !gGuiPlayerHooks.acceptRealEvent(player, event)) continue;
        break;
    }
    if (event.type == SDL_MOUSEMOTION) {
        // Only the newest pointer position matters; a burst costs one pass.
        SDL_Event newer;
        while (SDL_PeepEvents(&newer, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION) == 1) event = newer;
    }
    return true;
}

bool GuiEngine::isShortcutText(const SDL_Event& event) {
    // X turns some keys held with Ctrl or Alt into text as well as into the
    // key (Ctrl+1, Ctrl+0, Alt+B: not Ctrl+2 or Ctrl+B, which give control
    // characters that SDL drops), and the text follows its key at once. A
    // shortcut types nothing; AltGr, which SDL reports as the right Alt,
    // does type (AltGr+Q is "@" on a German layout).
    const bool follows = shortcutKeyDown_;
    shortcutKeyDown_ = event.type == SDL_KEYDOWN && (event.key.keysym.mod & (KMOD_CTRL | KMOD_LALT)) != 0;
    return follows && event.type == SDL_TEXTINPUT;
}

void GuiEngine::dispatchSdlEvent(SDL_Event& event) {
    requestFrame();
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            quit = true;
            event.window.event = SDL_WINDOWEVENT_NONE;
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            auto it = windows.find(event.window.windowID);
            if (it != windows.end() && it->second) {
                AppWindow* window = it->second;
                resizeAppWindow(window, event.window.data1, event.window.data2);
                if (window->root) window->root->resize(window->renderer, event.window.data1, event.window.data2);
            }
        }
    }
    trackFocus(event);
    unsigned int ownId = 0;
    bool named = GuiEventWindowId(event, ownId);
    bool consumed = handleFullscreenKey(event);
    unsigned int lookup = named && ownId != 0 ? ownId : activeWindowId;
    auto it = windows.find(lookup);
    AppWindow* window = it == windows.end() ? nullptr : it->second;
    if (window) {
        if (!consumed) {
            GuiEvent record;
            record.windowId = static_cast<int>(named ? ownId : 0);
            record.sdl = &event;
            onEvent(window, record);
        }
    } else if (event.type == SDL_QUIT) {
        quit = true;
    }
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) {
        SDL_free(event.drop.file);
        event.drop.file = nullptr;
    }
    processDestroyRequests();
}

void GuiEngine::runPass() {
    // A screenplay's event keeps its pace: one a pass, and real input waits
    // behind it as before. Real input is taken in full, for a key costs three
    // events (down, text, up) and one a pass could not keep up with typing;
    // the budget lets a flood of it still leave room for the frame.
    Uint32 start = SDL_GetTicks();
    sPassRequested = false;
    bool synthetic = !syntheticEvents.empty();
    SDL_Event event;
    while (pollEvent(event)) {
        dispatchSdlEvent(event);
        if (synthetic || quit || stopped || SDL_GetTicks() - start >= inputBudgetMs) break;
    }

    if (player) {
        if (gGuiPlayerHooks.isRunning && gGuiPlayerHooks.isRunning(player)) requestFrame();
        if (gGuiPlayerHooks.update) gGuiPlayerHooks.update(player, SDL_GetTicks());
    }

    if (quit) {
        std::vector<AppWindow*> list = GuiGlobalWindowList;
        for (AppWindow* window : list) {
            SDL_Event close{};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = window->windowId;
            GuiEvent record;
            record.sdl = &close;
            onEvent(window, record);
        }
        stopped = true;
    }

    // Windows are never destroyed inside onFrame (the application queues
    // them), so the list can be walked in place: an idle pass allocates nothing.
    for (size_t i = 0; i < GuiGlobalWindowList.size(); ++i) {
        AppWindow* window = GuiGlobalWindowList[i];
        if (window->window) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window->window, &w, &h);
            if (w > 0 && h > 0 && (w != window->w || h != window->h)) {
                resizeAppWindow(window, w, h);
                if (window->root) window->root->resize(window->renderer, w, h);
            }
        }
        onFrame(window);
        AfterPresentDestroyOld(window->renderer);
    }
    finishFrame();
}

void GuiEngine::finishRun() {
    GuiDestroyAllRetired();
    SDL_StopTextInput();
}

void GuiEngine::run() {
    Uint32 period = static_cast<Uint32>(1000 / (framesPerSecond > 0 ? framesPerSecond : 60));
    applyStartWindowSize();
    guiThreadId = SDL_ThreadID();
    GuiGlobalStartTime = SDL_GetTicks();
    while (!stopped) {
        Uint32 start = SDL_GetTicks();
        runPass();
        Uint32 spent = SDL_GetTicks() - start;
        if (stopped) break;
        // A quit asked for while drawing ends the loop in the next pass.
        if (lowPower && !frameNeeded() && syntheticEvents.empty() && !quit)
            rest(period, spent);
        else if (spent < period)
            SDL_Delay(period - spent);
    }
    finishRun();
}

void GuiEngine::rest(Uint32 period, Uint32 spent) {
    // Waking sixty times a second to find nothing costs more than the frames
    // of an idle window: at rest the loop sleeps until input comes, a thread
    // wakes it or the earliest pass asked for is due, and never passes
    // sooner than its pace allows. Nothing asked for: it waits for input.
    int wait = -1;
    if (sPassRequested) {
        const Sint32 untilDue = static_cast<Sint32>(sPassDueTicks - SDL_GetTicks());
        const Sint32 pace = spent < period ? static_cast<Sint32>(period - spent) : 0;
        wait = std::max(untilDue, pace);
    }
    SDL_WaitEventTimeout(nullptr, wait);
}

void GuiEngine::renderResized(unsigned int windowId, int w, int h) {
    if (inLiveResize || stopped || w <= 0 || h <= 0) return;
    auto it = windows.find(windowId);
    if (it == windows.end() || !it->second || !it->second->root) return;
    AppWindow* window = it->second;
    inLiveResize = true;
    resizeAppWindow(window, w, h);
    window->root->resize(window->renderer, w, h);
    requestFrame();
    onFrame(window);
    AfterPresentDestroyOld(window->renderer);
    inLiveResize = false;
}

int GuiEngine::resizeWatch(void* engine, SDL_Event* event) {
    auto* self = static_cast<GuiEngine*>(engine);
    if (self && event && event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
        SDL_ThreadID() == self->guiThreadId)
        self->renderResized(event->window.windowID, event->window.data1, event->window.data2);
    return 1;
}
