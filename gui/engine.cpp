// The engine: start-up, application windows, modal dialogs, focus tracking,
// the start size option and full screen.
#include "gui/engine.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <new>
#include <stdexcept>

#include "gui/text.h"
#include "gui/window.h"

// Brings up SDL, SDL_image, SDL_ttf and FreeType, and ties each native window to a renderer, a
// cairo surface over a pixel buffer and a root widget. A window is made in two halves,
// createBareAppWindow and finishAppWindow, with the root built in between, and destroyWindow takes
// both apart again. The engine's id map and GuiGlobalWindowList list the same windows here and
// must change together. trackFocus keeps the active window and the focused editor current, while
// routeWhileModal holds events back from other windows as long as a dialog is open. The start size
// is only stored by takeCommandLineOptions and takes effect in applyStartWindowSize, which needs
// MainAppWindow to be set.
AppWindow* MainAppWindow = nullptr;
std::vector<AppWindow*> GuiGlobalWindowList;
TTF_Font* GuiDefaultFont = nullptr;
FT_Face GuiDefaultFace = nullptr;
FT_Library ft = nullptr;
const unsigned char* GuiDefaultFontMemory = nullptr;
size_t GuiDefaultFontMemorySize = 0;
Uint32 GuiGlobalStartTime = 0;
GuiPlayerHooks gGuiPlayerHooks;

bool GuiEngine::sFrameRequested = true;
bool GuiEngine::sFrameRequestedNext = true;
bool GuiEngine::sDamageRequested = false;

namespace {

bool gWindowsDpiAware = false;
// Relative, so it depends on the working directory. It is used only while no font memory is set.
const char* const kDefaultFontPath = "data/fonts/Vera.ttf";

// The list is built on first use, so a hook can be registered from a static initialiser in another
// source file, whatever the order of initialisation.
std::vector<void (*)(SDL_Renderer*)>& ReleaseHooks() {
    static std::vector<void (*)(SDL_Renderer*)> hooks;
    return hooks;
}

// The context goes before its surface and the surface before the pixels, because cairo draws into
// this buffer without owning it. The pointers are nulled so that a second call does nothing.
void FreeDrawingSurface(AppWindow* window) {
    if (window->cairo) cairo_destroy(window->cairo);
    if (window->surface) cairo_surface_destroy(window->surface);
    std::free(window->pixels);
    window->cairo = nullptr;
    window->surface = nullptr;
    window->pixels = nullptr;
}

// Overwrites the three pointers, so an old surface must have been freed first. ARGB32 takes 4
// bytes a pixel: 800x600 gives a stride of 3200 and 1,920,000 bytes. The casts make the product
// size_t, so that it is not computed in int.
void MakeDrawingSurface(AppWindow* window, int w, int h) {
    // calloc: a window-sized buffer comes as fresh zeroed pages, so an
    // unused surface costs nothing until something draws into it.
    size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    window->pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!window->pixels) throw std::bad_alloc();
    window->surface = cairo_image_surface_create_for_data(window->pixels, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    window->cairo = cairo_create(window->surface);
}

}  // namespace

// Null and a hook already in the list are ignored. destroyWindow runs the hooks in the order of
// registration, while the renderer still exists.
void GuiAddRendererReleaseHook(void (*hook)(SDL_Renderer*)) {
    auto& hooks = ReleaseHooks();
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

// Only stores the wish. The engine's constructor turns it into the SDL hint, so it has to be set
// before the engine is made.
void GuiSetWindowsDpiAware(bool aware) { gWindowsDpiAware = aware; }
bool GuiWindowsDpiAware() { return gWindowsDpiAware; }

// Only SDL on Windows reads this hint; elsewhere it changes nothing. It stays
// so that a Windows build scales its windows per monitor.
void GuiApplyWindowsDpiHint() {
    if (gWindowsDpiAware)
        SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    else
        SDL_ResetHint("SDL_WINDOWS_DPI_AWARENESS");
}

// Only the presence of the variable counts, even with an empty value. createBareAppWindow then
// picks the software renderer.
bool isRunningUnderWine() { return std::getenv("WINEUSERNAME") != nullptr; }

// Keeps the pointer and does not copy the bytes, so they must outlive every font and face opened
// from them. Call it before the engine is made, or the default font has already come from the
// file.
void GuiSetDefaultFontMemory(const unsigned char* data, unsigned long size) {
    GuiDefaultFontMemory = data;
    GuiDefaultFontMemorySize = size;
}

TTF_Font* GuiOpenFontAtSize(int size) {
    if (GuiDefaultFontMemory) return GuiOpenFontFromMemory(GuiDefaultFontMemory, GuiDefaultFontMemorySize, size);
    return GuiOpenFont(kDefaultFontPath, size);
}

AppWindow* GuiFindWindowById(unsigned int id) {
    for (AppWindow* window : GuiGlobalWindowList)
        if (window->windowId == id) return window;
    return nullptr;
}

// Centres a w x h box over `anchor`: a 400x300 box over an 800x600 anchor at (100, 100) lands at
// (300, 250). Empty bounds mean that the usable area is unknown, and the result is then not
// clamped.
void GuiCenterOver(const SDL_Rect& anchor, const SDL_Rect& bounds, int w, int h, int& x, int& y) {
    x = anchor.x + (anchor.w - w) / 2;
    y = anchor.y + (anchor.h - h) / 2;
    if (bounds.w > 0 && bounds.h > 0) {
        // The max comes last so that a box larger than the bounds keeps its top left corner
        // visible: with w 2000 in bounds from 0 to 1920, min gives -80 and max brings it back to
        // 0.
        x = std::max(std::min(x, bounds.x + bounds.w - w), bounds.x);
        y = std::max(std::min(y, bounds.y + bounds.h - h), bounds.y);
    }
}

// False, with id 0, for event types not listed here. True only says that the type carries a window
// id; SDL may still report 0 when no window had the focus.
bool GuiEventWindowId(const SDL_Event& e, unsigned int& id) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = e.key.windowID;
        return true;
    case SDL_TEXTEDITING:
        id = e.edit.windowID;
        return true;
    case SDL_TEXTINPUT:
        id = e.text.windowID;
        return true;
    case SDL_MOUSEMOTION:
        id = e.motion.windowID;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = e.button.windowID;
        return true;
    case SDL_MOUSEWHEEL:
        id = e.wheel.windowID;
        return true;
    case SDL_WINDOWEVENT:
        id = e.window.windowID;
        return true;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        id = e.drop.windowID;
        return true;
    default:
        id = 0;
        return false;
    }
}

// ---- engine life

GuiEngine::GuiEngine() {
    // SDL reads this hint while its video part starts, so it must be set before SDL_Init.
    GuiApplyWindowsDpiHint();
    SDL_Init(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    IMG_Init(IMG_INIT_PNG);
    if (TTF_Init() != 0) throw Error{0};
    // The library, font and face are globals and are opened only while null, so handles that
    // already exist are kept.
    if (!ft) FT_Init_FreeType(&ft);
    if (!GuiDefaultFont) GuiDefaultFont = GuiOpenFontAtSize(14);
    if (GuiDefaultFont) {
        // Opens the same font a second time, directly in FreeType, from the same source that
        // GuiOpenFontAtSize uses: memory if set, otherwise the file.
        if (!GuiDefaultFace && ft) {
            FT_Error error = GuiDefaultFontMemory ? FT_New_Memory_Face(ft, GuiDefaultFontMemory,
                                                                       static_cast<FT_Long>(GuiDefaultFontMemorySize),
                                                                       0, &GuiDefaultFace)
                                                  : FT_New_Face(ft, kDefaultFontPath, 0, &GuiDefaultFace);
            if (error == 0 && GuiDefaultFace) {
                // A missing Unicode charmap is only reported; the face stays in use with whatever
                // charmap it has.
                FT_Error charmap = FT_Select_Charmap(GuiDefaultFace, FT_ENCODING_UNICODE);
                if (charmap != 0) {
                    std::printf("Fehler beim Setzen der Unicode-Charmap: %d\n", charmap);
                    std::fflush(stdout);
                }
                FT_Set_Pixel_Sizes(GuiDefaultFace, 0, 14);
            } else {
                GuiDefaultFace = nullptr;
            }
        }
        SDL_StartTextInput();
    } else {
        std::cerr << "Schriftart konnte nicht geladen werden: " << SDL_GetError() << std::endl;
    }
}

// The order matters: windows and player fonts go while SDL and the font libraries still run, and
// faces go before the FreeType library that made them. The window loop ends because destroyWindow
// erases the entry it is given.
GuiEngine::~GuiEngine() {
    destroyRequests.clear();
    while (!windows.empty()) destroyWindow(windows.begin()->first);
    if (player && gGuiPlayerHooks.releaseFonts) gGuiPlayerHooks.releaseFonts(player);
    // The default font and face belong to the TTF and FreeType libraries that
    // end here; a later engine opens them again.
    GuiCloseFont(GuiDefaultFont);
    GuiDefaultFont = nullptr;
    if (GuiDefaultFace) FT_Done_Face(GuiDefaultFace);
    GuiDefaultFace = nullptr;
    GuiReleaseTextFaces();
    if (ft) FT_Done_FreeType(ft);
    ft = nullptr;
    GuiDestroyAllRetired();
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

// ---- windows

AppWindow* GuiEngine::createBareAppWindow(GuiEngine* engine, const std::string& title, int x, int y, int w, int h,
                                          unsigned int sdlWindowFlags) {
    // First half of making a window. The result has a renderer but no surface, id or root yet and
    // is in neither window list; the caller sets the root and then calls finishAppWindow. Failure
    // in SDL is thrown as runtime_error.
    requestFrame();
    SDL_Window* sdlWindow = SDL_CreateWindow(title.c_str(), x, y, w, h, sdlWindowFlags);
    if (!sdlWindow) throw std::runtime_error(SDL_GetError());
    Uint32 rendererFlags = isRunningUnderWine() ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, rendererFlags);
    if (!renderer) {
        // Copied before the window is destroyed, because later SDL calls can overwrite the error
        // text.
        std::string error = SDL_GetError();
        SDL_DestroyWindow(sdlWindow);
        throw std::runtime_error(error);
    }
    auto* window = new AppWindow;
    window->window = sdlWindow;
    window->renderer = renderer;
    SDL_SetWindowData(sdlWindow, "AppWindow", window);
    // Drawing coordinates stay w x h even when the window's real size differs; SDL does the
    // scaling.
    SDL_RenderSetLogicalSize(renderer, w, h);
    window->engine = engine;
    window->w = w;
    window->h = h;
    return window;
}

// Second half: adds the surface and id and registers the window. On false the surface, renderer
// and SDL window are already gone, and the caller still has to delete the root and the AppWindow.
bool GuiEngine::finishAppWindow(AppWindow* window, const std::string& title, int w, int h) {
    MakeDrawingSurface(window, w, h);
    unsigned int id = SDL_GetWindowID(window->window);
    if (id == 0) {
        FreeDrawingSurface(window);
        SDL_DestroyRenderer(window->renderer);
        SDL_DestroyWindow(window->window);
        window->renderer = nullptr;
        window->window = nullptr;
        return false;
    }
    window->windowId = id;
    windows.emplace(id, window);
    // Written once the renderer is made: a renderer may make SDL create the
    // X window anew, which then carries SDL's own title.
    GuiSetWindowTitle(window, title);
    // SDL reads this hint when a texture is created, so later textures scale by nearest pixel.
    // With whole-number scaling, an 800x600 view in a 1600x1200 window is drawn at factor 2, but
    // in 1000x750 at factor 1 with a border.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_RenderSetIntegerScale(window->renderer, SDL_TRUE);
    SDL_SetRenderDrawBlendMode(window->renderer, SDL_BLENDMODE_BLEND);
    SDL_RaiseWindow(window->window);
    // The buffer is all zero (transparent) already; painting it clear would
    // only fault in every page of it.
    cairo_set_operator(window->cairo, CAIRO_OPERATOR_OVER);
    GuiGlobalWindowList.push_back(window);
    // The first window counts as active at once, without waiting for a focus event.
    if (activeWindowId == 0) activeWindowId = id;
    return true;
}

AppWindow* GuiEngine::createAppWindow(GuiEngine* engine, const std::string& title, int x, int y, int w, int h,
                                      unsigned int sdlWindowFlags, SDL_Color bg) {
    // Null means only that finishAppWindow failed; a window or renderer that SDL could not make
    // arrives as an exception.
    AppWindow* window = createBareAppWindow(engine, title, x, y, w, h, sdlWindowFlags);
    window->root = new GuiWindow(window, -1, 0, 0, w, h, bg);
    if (!engine->finishAppWindow(window, title, w, h)) {
        delete window->root;
        delete window;
        return nullptr;
    }
    return window;
}

AppWindow* GuiEngine::createAppDialog(GuiEngine* engine, const std::string& title, int x, int y, int w, int h,
                                      unsigned int sdlWindowFlags, SDL_Color bg) {
    // Must run before the window is made: otherwise SDL would take a centring value as the middle
    // of the display, not of the main window.
    engine->resolveDialogPosition(x, y, w, h);
    AppWindow* window = createBareAppWindow(engine, title, x, y, w, h, sdlWindowFlags);
    window->root = new GuiDialog(window, -1, 0, 0, w, h, bg);
    if (!engine->finishAppWindow(window, title, w, h)) {
        delete window->root;
        delete window;
        return nullptr;
    }
    // Ties the dialog to the main window but does not set `modal`, so events are not held back for
    // it. openDialogWindow does both.
    engine->attachDialog(window);
    return window;
}

void GuiEngine::resizeAppWindow(AppWindow* window, int w, int h) {
    requestFrame();
    // An unchanged size returns early and so keeps what was drawn. A real change replaces the
    // surface with a transparent one, and cairo pointers taken from the window before become
    // invalid. The SDL window and the root widget are not resized here.
    if (!window || w < 1 || h < 1 || (w == window->w && h == window->h)) return;
    FreeDrawingSurface(window);
    MakeDrawingSurface(window, w, h);
    window->w = w;
    window->h = h;
    if (window->renderer) SDL_RenderSetLogicalSize(window->renderer, w, h);
}

// False for an unknown id. After true, the AppWindow and its root are deleted, so pointers to them
// must not be used again.
bool GuiEngine::destroyWindow(unsigned int windowId) {
    requestFrame();
    auto it = windows.find(windowId);
    if (it == windows.end()) return false;
    AppWindow* window = it->second;
    // The active role passes to another window of this engine, or else to an SDL window outside
    // the map that holds the keyboard. If there is neither, it stays 0.
    if (activeWindowId == windowId) {
        activeWindowId = 0;
        for (auto& entry : windows)
            if (entry.first != windowId) {
                activeWindowId = entry.first;
                break;
            }
        if (activeWindowId == 0) {
            SDL_Window* keyboard = SDL_GetKeyboardFocus();
            if (keyboard && keyboard != window->window) activeWindowId = SDL_GetWindowID(keyboard);
        }
    }
    GuiGlobalWindowList.erase(std::remove(GuiGlobalWindowList.begin(), GuiGlobalWindowList.end(), window),
                              GuiGlobalWindowList.end());
    if (MainAppWindow == window) MainAppWindow = nullptr;
    // Undoes openModal by giving the focus back to the editor that had it before. This runs ahead
    // of the checks below, so that the restored editor is tested as well.
    if (window && window->root && modal == window->root) {
        focusedEditor = savedEditor;
        savedEditor = nullptr;
        modal = nullptr;
    }
    // The cast reads the editor object itself, so both checks have to run before the root is
    // deleted. A null editor gives false.
    auto belongsHere = [window](IEditable* editor) {
        auto* object = dynamic_cast<GuiObject*>(editor);
        return object && object->window && object->window->owner == window;
    };
    if (belongsHere(focusedEditor)) focusedEditor = nullptr;
    if (belongsHere(savedEditor)) savedEditor = nullptr;
    // Widgets are deleted while the renderer and the cairo context still exist, so their
    // destructors can still use them.
    delete window->root;
    window->root = nullptr;
    if (window->renderer) {
        // Whatever was kept for this renderer must be dropped now, since SDL_DestroyRenderer also
        // frees the renderer's textures.
        OnRendererDestroyed(window->renderer);
        for (auto hook : ReleaseHooks()) hook(window->renderer);
    }
    FreeDrawingSurface(window);
    if (window->window) SDL_SetWindowData(window->window, "AppWindow", nullptr);
    if (window->renderer) SDL_DestroyRenderer(window->renderer);
    if (window->window) SDL_DestroyWindow(window->window);
    windows.erase(windowId);
    delete window;
    return true;
}

// Null when no window is active, and also when the active id belongs to a window outside the map,
// which trackFocus can store.
AppWindow* GuiEngine::activeAppWindow() const {
    auto it = windows.find(activeWindowId);
    return it == windows.end() ? nullptr : it->second;
}

void GuiEngine::trackFocus(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        windowHasFocus = true;
        activeWindowId = e.window.windowID;
        auto it = windows.find(activeWindowId);
        if (it != windows.end() && it->second && it->second->root) {
            GuiWindow* root = it->second->root;
            // While a dialog is open, only its own window may claim the editor; otherwise typing
            // could go to a window under the dialog. If the root's focus is not editable,
            // focusedEditor stays as it was.
            if ((!modal || modal == root) && root->focus)
                if (auto* editor = dynamic_cast<IEditable*>(root->focus)) focusedEditor = editor;
        }
        return;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Only a loss by the active window counts. If window 2 gains the focus before window 1
        // reports its loss, activeWindowId is already 2 and the late event changes nothing.
        if (e.window.windowID == activeWindowId) {
            activeWindowId = 0;
            windowHasFocus = false;
        }
        return;
    }
    // A click makes its window active at once, even if the focus event comes later or not at all.
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        activeWindowId = e.button.windowID;
        return;
    }
    // With no active window, any other event serves as a chance to ask SDL who holds the keyboard.
    if (activeWindowId == 0) {
        if (SDL_Window* keyboard = SDL_GetKeyboardFocus()) {
            activeWindowId = SDL_GetWindowID(keyboard);
            windowHasFocus = true;
        }
    }
}

// ---- modal dialogs

void GuiEngine::openModal(GuiWindow* dialog) {
    requestFrame();
    // The editor is put aside until destroyWindow closes the dialog and restores it.
    savedEditor = focusedEditor;
    focusedEditor = nullptr;
    modal = dialog;
    // The other windows get no more mouse events through routeWhileModal, so a drag begun there
    // would never see its button release.
    for (auto& entry : windows)
        if (entry.second && entry.second->root && entry.second->root != dialog)
            entry.second->root->cancelMouseCapture();
}

void GuiEngine::attachDialog(AppWindow* dialog) const {
    // This is only the link known to the window system, and its result is ignored; blocking the
    // input is the work of routeWhileModal.
    if (MainAppWindow && MainAppWindow->window && dialog && dialog != MainAppWindow && dialog->window)
        SDL_SetWindowModalFor(dialog->window, MainAppWindow->window);
}

void GuiEngine::resolveDialogPosition(int& x, int& y, int w, int h) const {
    // Without a main window the centring values stay in place, and SDL centres the dialog on the
    // display itself.
    if (!MainAppWindow || !MainAppWindow->window) return;
    SDL_Rect anchor{0, 0, 0, 0};
    SDL_GetWindowPosition(MainAppWindow->window, &anchor.x, &anchor.y);
    SDL_GetWindowSize(MainAppWindow->window, &anchor.w, &anchor.h);
    SDL_Rect bounds{0, 0, 0, 0};
    int display = SDL_GetWindowDisplayIndex(MainAppWindow->window);
    // Empty bounds tell GuiCenterOver not to clamp.
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &bounds) != 0) bounds = SDL_Rect{0, 0, 0, 0};
    int cx = 0, cy = 0;
    GuiCenterOver(anchor, bounds, w, h, cx, cy);
    auto centred = [](int v) {
        // SDL keeps the centring mark in the upper 16 bits and the display number in the lower
        // ones, so 0x2FFF0000 and 0x2FFF0001 both match. Plain coordinates given by the caller are
        // left alone.
        unsigned int u = static_cast<unsigned int>(v);
        return (u & 0xFFFF0000u) == SDL_WINDOWPOS_CENTERED_MASK;
    };
    if (centred(x)) x = cx;
    if (centred(y)) y = cy;
}

GuiDialog* GuiEngine::openDialogWindow(const std::string& title, int w, int h,
                                       const std::function<GuiDialog*(AppWindow*)>& make) {
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    resolveDialogPosition(x, y, w, h);
    AppWindow* window = createBareAppWindow(this, title, x, y, w, h, SDL_WINDOW_SHOWN);
    // `make` gets a window that has a renderer but no drawing surface or id yet. The dialog
    // becomes the root, so destroyWindow deletes it later.
    GuiDialog* dialog = make(window);
    window->root = dialog;
    if (!finishAppWindow(window, title, w, h)) {
        delete dialog;
        delete window;
        return nullptr;
    }
    attachDialog(window);
    openModal(dialog);
    return dialog;
}

// True means that the event is used up and must go no further; false comes back only when no
// dialog is open.
bool GuiEngine::routeWhileModal(AppWindow* window, GuiEvent& event) {
    auto* dialog = dynamic_cast<GuiDialog*>(modal);
    if (!modal) return false;
    if (event.kind == GuiEventKind::Command) {
        // Only buttons of the dialog itself are answered: value 1 accepts, 0 cancels, and others
        // go to onCommand. Commands from elsewhere are swallowed.
        if (event.command == ButtonCommand && dialog && event.source && event.source->window == modal) {
            if (event.value == 1)
                dialog->onAccept();
            else if (event.value == 0)
                dialog->onCancel();
            else
                dialog->onCommand(event);
        }
        return true;
    }
    if (!event.sdl) return true;
    SDL_Event& e = *event.sdl;
    bool ownWindow = window && window->root == modal;
    // A close request arrives as a window event of kind none with quit set.
    // While a dialog asks its question the program must not end under it:
    // a close of the dialog's own window answers it with cancel.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_NONE && quit) {
        quit = false;
        if (ownWindow && dialog) dialog->onCancel();
        return true;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return true;
    if (!ownWindow) return true;
    if (e.type == SDL_KEYDOWN && dialog) {
        SDL_Keycode key = e.key.keysym.sym;
        // Escape and Return are taken before the widgets see them. Each branch returns straight
        // after its callback, because that may have closed the dialog and cleared `modal`.
        if (key == SDLK_ESCAPE) {
            dialog->onCancel();
            return true;
        }
        if (key == SDLK_RETURN) {
            dialog->onAccept();
            return true;
        }
    }
    modal->handleEvent(event);
    return true;
}

// ---- start size and full screen

bool GuiEngine::parseWindowSize(const std::string& text, int& w, int& h, bool& fullscreen) {
    // The outputs are written only on success, so a caller's values survive a bad text.
    if (text == "fullscreen") {
        w = h = 0;
        fullscreen = true;
        return true;
    }
    // Refuses signs and blanks, which the stream would accept: "+800x600" and "800 x 600" both
    // fail here.
    if (text.empty() || text.find_first_not_of("0123456789x") != std::string::npos) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    int width = 0, height = 0;
    char separator = 0;
    // "1280x720" reads as 1280, 'x', 720. "1280" fails for want of a separator, and a number too
    // large for int sets the stream's fail state.
    if (!(in >> width >> separator >> height)) return false;
    if (separator != 'x') return false;
    char extra;
    // Anything left over is an error, such as the second 'x' in "800x600x2".
    if (in >> extra) return false;
    if (width < 1 || width > 8192 || height < 1 || height > 8192) return false;
    w = width;
    h = height;
    fullscreen = false;
    return true;
}

bool GuiEngine::takeCommandLineOptions(int& argc, char** argv) {
    // Takes the option and its value out of argv and closes the gap: {prog, --window-size,
    // 800x600, file} becomes {prog, file} with argc 2. On false argc is unchanged, but entries may
    // already have moved.
    bool seen = false;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window-size") == 0) {
            if (seen) {
                SDL_Log("--window-size darf nur einmal angegeben werden");
                return false;
            }
            int w = 0, h = 0;
            bool fullscreen = false;
            if (i + 1 >= argc || !parseWindowSize(argv[i + 1], w, h, fullscreen)) {
                SDL_Log("--window-size braucht BREITExHOEHE (1 bis 8192) oder fullscreen");
                return false;
            }
            seen = true;
            startWidth = w;
            startHeight = h;
            startFullscreen = fullscreen;
            ++i;
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    // Keeps the C rule that argv ends with a null pointer after the list has shrunk.
    argv[argc] = nullptr;
    return true;
}

void GuiEngine::applyStartWindowSize() {
    if (startSizeApplied) return;
    // Set before the window check, so a call made without a main window uses up the only attempt.
    startSizeApplied = true;
    if (!MainAppWindow || !MainAppWindow->window) return;
    SDL_Window* sdlWindow = MainAppWindow->window;
    if (startFullscreen) {
        if (SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            SDL_Log("Desktop-Vollbild fehlgeschlagen: %s", SDL_GetError());
    } else if (startWidth >= 1 && startHeight >= 1) {
        SDL_SetWindowSize(sdlWindow, startWidth, startHeight);
        int display = SDL_GetWindowDisplayIndex(sdlWindow);
        if (display < 0) display = 0;
        SDL_SetWindowPosition(sdlWindow, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    } else {
        return;
    }
    // The size is read back because full screen or the window manager may give another one than
    // asked for. Surface and root widget then follow the real size.
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow, &w, &h);
    resizeAppWindow(MainAppWindow, w, h);
    if (MainAppWindow->root) MainAppWindow->root->resize(MainAppWindow->renderer, w, h);
}

void GuiEngine::toggleFullscreen() {
    if (!MainAppWindow || !MainAppWindow->window) return;
    Uint32 flags = SDL_GetWindowFlags(MainAppWindow->window);
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this test
    // recognises both kinds of full screen.
    Uint32 next = (flags & SDL_WINDOW_FULLSCREEN) ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(MainAppWindow->window, next) != 0)
        SDL_Log("Fenstermodus konnte nicht gewechselt werden: %s", SDL_GetError());
}

bool GuiEngine::handleFullscreenKey(const SDL_Event& e) {
    // A fullscreenKey of 0 turns the shortcut off.
    if (e.type != SDL_KEYDOWN || fullscreenKey == 0 || e.key.keysym.sym != fullscreenKey) return false;
    // Caps Lock and Num Lock are not in this mask and do not block the key.
    if (e.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
    if (!MainAppWindow || e.key.windowID != MainAppWindow->windowId) return false;
    if (modal || player) return false;
    // Repeats are used up without toggling, so holding the key down switches only once.
    if (!e.key.repeat) toggleFullscreen();
    return true;
}
