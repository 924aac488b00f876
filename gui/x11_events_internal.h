// The X events the clipboard and the drag source send, each kind built in
// one place. XSendEvent puts on the wire only the fields of the event's own
// type, read through the union member of that type: a field set through
// another member, or forgotten, goes out as whatever lies there, without an
// error. Like x11_library.h, only the files that speak X11 include this.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstddef>

// A format-32 client message naming `window`, with five longs of data. The
// window field is the message's subject; the caller sends it where it must
// go, which for XDND may be a proxy window.
inline XEvent X11ClientMessage(Display* display, Window window, Atom type, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    return event;
}

// The answer to `request`, granted: the data goes to the property the
// requestor named, or, from an old client that named none, to the one named
// like the target (ICCCM). The owner writes that property before sending, or
// refuses by setting `property` to None.
inline XEvent X11SelectionNotify(const XSelectionRequestEvent& request) {
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.display = request.display;
    answer.xselection.requestor = request.requestor;
    answer.xselection.selection = request.selection;
    answer.xselection.target = request.target;
    answer.xselection.time = request.time;
    answer.xselection.property = request.property != None ? request.property : request.target;
    return answer;
}

// A button, motion or crossing event of `type` made up now (CurrentTime) at
// `x`,`y` in `window` and `xRoot`,`yRoot` on `root`, with the fields these
// types share; the caller adds what only its type has (button and state,
// is_hint, mode and detail). Any other type gives an empty event.
inline XEvent X11PointerEvent(int type, Display* display, Window window, Window root, int x, int y, int xRoot,
                              int yRoot) {
    XEvent event{};
    auto place = [&](auto& e) {
        e.type = type;
        e.display = display;
        e.window = window;
        e.root = root;
        e.time = CurrentTime;
        e.x = x;
        e.y = y;
        e.x_root = xRoot;
        e.y_root = yRoot;
        e.same_screen = True;
    };
    switch (type) {
    case ButtonPress:
    case ButtonRelease:
        place(event.xbutton);
        break;
    case MotionNotify:
        place(event.xmotion);
        break;
    case EnterNotify:
    case LeaveNotify:
        place(event.xcrossing);
        break;
    default:
        break;
    }
    return event;
}
