// libX11 opened at run time for clipboard images, file drag-out and the
// window titles. The program does not link libX11: without it (or on a
// display that is not X11) these features are simply absent. Xlib's header is included for its types
// only; it defines macros such as None, Bool and Status, so only the few
// files that speak X11 include this header, and they are kept out of the
// library's unity batches.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// One function per line; clang-format would fold the lists unevenly.
// clang-format off
#define TAVRI_X11_CLIPBOARD_FUNCTIONS(F) \
    F(XOpenDisplay)                      \
    F(XCloseDisplay)                     \
    F(XDefaultRootWindow)                \
    F(XCreateSimpleWindow)               \
    F(XDestroyWindow)                    \
    F(XInternAtom)                       \
    F(XConvertSelection)                 \
    F(XGetWindowProperty)                \
    F(XFree)                             \
    F(XDeleteProperty)                   \
    F(XCheckTypedWindowEvent)            \
    F(XSelectInput)                      \
    F(XSetSelectionOwner)                \
    F(XGetSelectionOwner)                \
    F(XChangeProperty)                   \
    F(XSendEvent)                        \
    F(XFlush)                            \
    F(XPending)                          \
    F(XNextEvent)                        \
    F(XExtendedMaxRequestSize)           \
    F(XMaxRequestSize)

#define TAVRI_X11_DRAG_FUNCTIONS(F) \
    F(XOpenDisplay)                 \
    F(XCloseDisplay)                \
    F(XDefaultRootWindow)           \
    F(XCreateSimpleWindow)          \
    F(XDestroyWindow)               \
    F(XInternAtom)                  \
    F(XGetWindowProperty)           \
    F(XFree)                        \
    F(XChangeProperty)              \
    F(XSendEvent)                   \
    F(XFlush)                       \
    F(XSync)                        \
    F(XPending)                     \
    F(XNextEvent)                   \
    F(XSetSelectionOwner)           \
    F(XGrabPointer)                 \
    F(XUngrabPointer)               \
    F(XGrabKeyboard)                \
    F(XUngrabKeyboard)              \
    F(XChangeActivePointerGrab)     \
    F(XQueryPointer)                \
    F(XTranslateCoordinates)        \
    F(XKeysymToKeycode)             \
    F(XCreateFontCursor)            \
    F(XFreeCursor)                  \
    F(XSetErrorHandler)

#define TAVRI_X11_TITLE_FUNCTIONS(F) \
    F(XInternAtom)                   \
    F(XChangeProperty)               \
    F(XFlush)
// clang-format on

#define TAVRI_X11_MEMBER(name) decltype(&::name) name = nullptr;

// The clipboard's functions; `available` only when every one was found.
struct X11Api {
    bool available = false;
    TAVRI_X11_CLIPBOARD_FUNCTIONS(TAVRI_X11_MEMBER)
};

// The drag source's functions, a table of its own so that each feature
// depends only on what it uses.
struct X11DragApi {
    bool available = false;
    TAVRI_X11_DRAG_FUNCTIONS(TAVRI_X11_MEMBER)
};

// The window titles' functions: they are written for the window manager
// on SDL's own display connection.
struct X11TitleApi {
    bool available = false;
    TAVRI_X11_TITLE_FUNCTIONS(TAVRI_X11_MEMBER)
};

#undef TAVRI_X11_MEMBER

// Loaded on first use, once per process; the library is never closed. The
// tables stay valid for the life of the process.
const X11Api& X11ClipboardFunctions();
const X11DragApi& X11DragFunctions();
const X11TitleApi& X11TitleFunctions();

// Test seam: the library file opened from now on (null restores
// "libX11.so.6"); every table is loaded again on their next use. Threads
// still running with an earlier table keep using it safely.
void X11UseLibraryForTesting(const char* fileName);
