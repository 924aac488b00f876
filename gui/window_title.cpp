// Window titles as the window manager reads them. SDL converts a title for
// X11 through Xlib's locale, and the program runs in the C locale, whose
// character set is Latin-1: SDL stores the UTF-8 bytes as a Latin-1
// WM_NAME ("â\302\200\302\223" for "–") and its UTF-8 conversion fails on
// the first character outside Latin-1, so _NET_WM_NAME is never set. The
// title is therefore written here as the protocols define it, whatever the
// locale: _NET_WM_NAME in UTF-8 and WM_NAME in Latin-1.
#include "gui/engine.h"

#include <SDL_syswm.h>

#include "gui/x11_library.h"

namespace {

// The code point at `i`, stepping `i` past it; U+FFFD for a byte that
// starts no well-formed sequence.
char32_t NextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return code;
}

// WM_NAME is a STRING, which is Latin-1: the few typographic characters the
// program's titles use become their plain forms, anything else outside
// Latin-1 a question mark, and control characters blanks.
std::string Latin1Title(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            out += ' ';
        else if (c < 0x100)
            out += static_cast<char>(c);
        else if (c == 0x2013 || c == 0x2014 || c == 0x2212)
            out += '-';
        else if (c == 0x2018 || c == 0x2019 || c == 0x201A)
            out += '\'';
        else if (c == 0x201C || c == 0x201D || c == 0x201E)
            out += '"';
        else if (c == 0x2026)
            out += "...";
        else
            out += '?';
    }
    return out;
}

// Writes both names on SDL's own connection, after SDL wrote its own: a
// window manager follows the last change of each property.
void TellWindowManager(SDL_Window* window, const std::string& title) {
    const X11TitleApi& x = X11TitleFunctions();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x.available || !window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    const Atom utf8 = x.XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = x.XInternAtom(display, "_NET_WM_NAME", False);
    const std::string latin1 = Latin1Title(title);
    x.XChangeProperty(display, xwindow, netName, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    x.XChangeProperty(display, xwindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    x.XFlush(display);
}

}  // namespace

void GuiSetWindowTitle(AppWindow* window, const std::string& title) {
    if (!window) return;
    window->title = title;
    if (!window->window) return;
    // SDL keeps the title it reports (and sets it on other video drivers).
    SDL_SetWindowTitle(window->window, title.c_str());
    TellWindowManager(window->window, title);
}
