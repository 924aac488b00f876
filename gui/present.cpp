// Frames shown in parts through GLX_MESA_copy_sub_buffer: the copy leaves
// the rest of the window as it was on the screen, so a rectangle that was
// drawn in full is all a frame of a few damaged widgets needs to send. The
// GLX functions come from the GL library SDL loaded for the renderer; they
// are looked up at each use, for SDL unloads that library with its last
// window. Xlib's header comes with SDL_syswm.h, so this file stays out of
// the library's unity batches.
#include "gui/present.h"

#include <SDL_syswm.h>

#include <cstring>

namespace {

using GlxCurrentDrawable = unsigned long (*)();
using GlxQueryExtensions = const char* (*)(Display*, int);
using GlxCopySubBuffer = void (*)(Display*, unsigned long, int, int, int, int);

template <typename F>
F GlxFunction(const char* name) {
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

bool HasExtension(const char* list, const char* name) {
    const size_t n = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// The renderer draws onto the window itself, one pixel per logical pixel,
// so that a widget's rectangle is the window's.
bool DrawsOnePixelPerPixel(SDL_Renderer* renderer) {
    if (SDL_GetRenderTarget(renderer)) return false;
    int outW = 0, outH = 0, logicalW = 0, logicalH = 0;
    if (SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0) return false;
    SDL_RenderGetLogicalSize(renderer, &logicalW, &logicalH);
    if (logicalW != 0 && (logicalW != outW || logicalH != outH)) return false;
    float scaleX = 0, scaleY = 0;
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer, &viewport);
    return scaleX == 1.0f && scaleY == 1.0f && viewport.x == 0 && viewport.y == 0;
}

bool X11WindowOf(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool GuiCanPresentParts(SDL_Window* window, SDL_Renderer* renderer, SDL_GLContext& context) {
    context = nullptr;
    if (!window || !renderer) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) return false;
    SDL_SysWMinfo wm;
    if (!X11WindowOf(window, wm) || !DrawsOnePixelPerPixel(renderer)) return false;
    auto current = GlxFunction<GlxCurrentDrawable>("glXGetCurrentDrawable");
    auto extensions = GlxFunction<GlxQueryExtensions>("glXQueryExtensionsString");
    if (!current || !extensions || !GlxFunction<GlxCopySubBuffer>("glXCopySubBufferMESA")) return false;
    // Through GLX (not EGL) onto this very window, with a back buffer to copy from.
    if (current() != wm.info.x11.window) return false;
    int doubleBuffered = 0;
    if (SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffered) != 0 || !doubleBuffered) return false;
    Display* display = wm.info.x11.display;
    if (!HasExtension(extensions(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer")) return false;
    context = SDL_GL_GetCurrentContext();
    return context != nullptr;
}

bool GuiPresentParts(SDL_Window* window, SDL_Renderer* renderer, SDL_GLContext context,
                     const std::vector<SDL_Rect>& parts) {
    if (!window || !renderer || !context) return false;
    // As SDL_RenderPresent does; the window's return brings a full frame.
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return true;
    SDL_SysWMinfo wm;
    if (!X11WindowOf(window, wm) || !DrawsOnePixelPerPixel(renderer)) return false;
    SDL_RenderFlush(renderer);
    // Another window's renderer may have drawn last.
    if (SDL_GL_GetCurrentContext() != context && SDL_GL_MakeCurrent(window, context) != 0) return false;
    auto current = GlxFunction<GlxCurrentDrawable>("glXGetCurrentDrawable");
    auto copy = GlxFunction<GlxCopySubBuffer>("glXCopySubBufferMESA");
    if (!current || !copy || current() != wm.info.x11.window) return false;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    const SDL_Rect whole{0, 0, outW, outH};
    for (const SDL_Rect& part : parts) {
        SDL_Rect shown;
        if (!SDL_IntersectRect(&part, &whole, &shown)) continue;
        // GL counts rows from the bottom; the copy flushes what was drawn.
        copy(wm.info.x11.display, wm.info.x11.window, shown.x, outH - shown.y - shown.h, shown.w, shown.h);
    }
    return true;
}
