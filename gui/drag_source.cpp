// XDND source side of a file drag: grab the pointer and keyboard on a display
// connection of our own, follow the pointer over XDND-aware windows,
// negotiate with the one under it and hand over the file list on release.
#include "gui/drag_source.h"

#include "gui/x11_events_internal.h"
#include "gui/x11_library.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr Uint32 kDragStatusMs = 2000;      // an answer to XdndPosition while moving
constexpr Uint32 kDragDropStatusMs = 1000;  // the last answer after the release
constexpr Uint32 kDragFinishedMs = 10000;   // the end of the transfer after XdndDrop
constexpr Uint32 kDragPollMs = 2;
constexpr int kDragGrabAttempts = 50;
// Bounds the walk in findTarget, which asks the server afresh at each level of the window tree.
constexpr int kDragMaxDepth = 32;
constexpr unsigned int kDragEventMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// X errors during a drag (a target window that vanished, say) are counted and
// otherwise ignored: the default handler would end the program.
std::atomic<unsigned long> gDragXErrors{0};

// Xlib keeps one error handler for the whole process, so while a drag runs this also receives
// errors from SDL's connection. Xlib ignores the return value.
int CountDragXError(Display*, XErrorEvent*) {
    gDragXErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Removes the drop events that SDL queued for `userdata`'s window: the
// program must never receive its own drag as a drop.
int RemoveOwnDrops(void* userdata, SDL_Event* event) {
    // As an SDL event filter, 0 removes the event from the queue and 1 keeps it.
    Uint32 windowId = *static_cast<Uint32*>(userdata);
    switch (event->type) {
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        if (event->drop.windowID != windowId) return 1;
        // Whoever takes a drop event from the queue has to free its string. A removed event
        // reaches no one, so the string is freed here.
        SDL_free(event->drop.file);
        return 0;
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        return event->drop.windowID == windowId ? 0 : 1;
    default:
        return 1;
    }
}

// The state of one drag.
struct XdndSession {
    // Borrowed function table; every Xlib call of the session goes through it. The struct has no
    // destructor, so dragFiles releases the cursors, the source window and the display itself.
    const X11DragApi& x;
    SDL_Window* sdlWindow = nullptr;
    Display* display = nullptr;
    Window root = 0;
    Window ownWindow = 0;
    Window source = 0;
    // The window the drag is negotiating with, or 0 while nothing under the pointer takes part.
    // The proxy belongs to this target and is 0 when the target names none.
    Window target = 0;
    Window proxy = 0;
    long targetVersion = 0;
    // At most one XdndPosition is unanswered at a time. Movement in the meantime only sets
    // positionPending, and the answer then triggers one message with the newest coordinates, so a
    // slow target is not flooded.
    bool awaitingStatus = false;
    bool positionPending = false;
    // Means something only together with acceptKnown, which stays false until the first answer or
    // refusal. That lets the very first refusal set the cursor although accepted is already false.
    bool accepted = false;
    bool acceptKnown = false;
    bool finished = false;
    Uint32 positionSentTicks = 0;
    int pointerX = 0;
    int pointerY = 0;
    Time time = CurrentTime;
    Cursor cursorAccept = 0;
    Cursor cursorRefuse = 0;

    Atom xdndAware = 0, xdndProxy = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndActionCopy = 0, xdndTypeList = 0, targets = 0, uriListType = 0,
         plainTextType = 0, utf8String = 0;

    // Both texts are complete before the grab and stay unchanged afterwards, so a selection
    // request can be answered from them at any moment of the drag.
    std::string uriList;
    std::string plainText;

    explicit XdndSession(const X11DragApi& api) : x(api) {}

    void internAtoms() {
        auto intern = [this](const char* name) { return x.XInternAtom(display, name, False); };
        xdndAware = intern("XdndAware");
        xdndProxy = intern("XdndProxy");
        xdndEnter = intern("XdndEnter");
        xdndPosition = intern("XdndPosition");
        xdndStatus = intern("XdndStatus");
        xdndLeave = intern("XdndLeave");
        xdndDrop = intern("XdndDrop");
        xdndFinished = intern("XdndFinished");
        xdndSelection = intern("XdndSelection");
        xdndActionCopy = intern("XdndActionCopy");
        xdndTypeList = intern("XdndTypeList");
        targets = intern("TARGETS");
        uriListType = intern("text/uri-list");
        plainTextType = intern("text/plain;charset=utf-8");
        utf8String = intern("UTF8_STRING");
    }

    void pump() {
        // The drag blocks its caller, so SDL's own connection is read here. The events stay in
        // SDL's queue until the caller goes on.
        if (sdlWindow) SDL_PumpEvents();
    }

    // Handles one pending X event, or pauses when there is none.
    void handleOneOrPause() {
        pump();
        if (x.XPending(display) > 0) {
            XEvent event;
            x.XNextEvent(display, &event);
            handleXEvent(event);
        } else {
            SDL_Delay(kDragPollMs);
        }
    }

    void send(Atom message, long l1, long l2, long l3, long l4) {
        // Each message carries the source window in l[0], which is how the target knows whom to
        // answer. The event names the target even when it is delivered to the proxy, so the proxy
        // can tell for which window it stands in.
        XEvent event = X11ClientMessage(display, target, message, {static_cast<long>(source), l1, l2, l3, l4});
        x.XSendEvent(display, proxy ? proxy : target, False, NoEventMask, &event);
        x.XFlush(display);
    }

    void sendPosition() {
        // XDND packs the root position as x in the upper and y in the lower 16 bits: x 300 and y
        // 200 give 300 * 65536 + 200 = 19661000. The mask keeps a y with higher bits set from
        // spilling into x.
        long packed = static_cast<long>((static_cast<unsigned long>(pointerX) << 16) |
                                        (static_cast<unsigned long>(pointerY) & 0xFFFF));
        send(xdndPosition, 0, packed, static_cast<long>(time), static_cast<long>(xdndActionCopy));
        awaitingStatus = true;
        positionSentTicks = SDL_GetTicks();
    }

    void showCursor(bool accept) {
        // Changes the cursor of the grab already held; without an active pointer grab by this
        // connection the request has no effect.
        x.XChangeActivePointerGrab(display, kDragEventMask, accept ? cursorAccept : cursorRefuse, CurrentTime);
        x.XFlush(display);
    }

    void refuse() {
        // Acts only on a change. updatePosition calls this on every motion over windows that take
        // no drops, and the cursor request is then sent just once.
        if (accepted || !acceptKnown) {
            accepted = false;
            acceptKnown = true;
            showCursor(false);
        }
    }

    // Where the pointer is on the root, and which buttons are down.
    struct Pointer {
        int rootX = 0;
        int rootY = 0;
        unsigned int mask = 0;
    };
    Pointer queryPointer() {
        Pointer pointer;
        Window rootReturn = 0;
        Window childReturn = 0;
        int winX = 0;
        int winY = 0;
        x.XQueryPointer(display, root, &rootReturn, &childReturn, &pointer.rootX, &pointer.rootY, &winX, &winY,
                        &pointer.mask);
        return pointer;
    }

    // One item of format 32 and the expected type, or false.
    bool readWindowProperty(Window window, Atom property, Atom type, long& value) {
        // Asks for at most one item. When the type, format or count does not fit, value stays
        // untouched, so the caller's initial value survives.
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        int status = x.XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &actualFormat,
                                          &items, &after, &data);
        bool found = status == Success && data && actualType == type && actualFormat == 32 && items == 1;
        // Xlib hands out format 32 items as an array of long, even where long has 64 bits, so
        // reading a 32-bit type here would be wrong.
        if (found) value = *reinterpret_cast<long*>(data);
        // Xlib may return a buffer even when the property did not qualify, so it is freed whatever
        // found says.
        if (data) x.XFree(data);
        return found;
    }

    // The XDND-aware window under the root point, walking down from the root;
    // 0 when there is none or it is refused (our own window, version below 3).
    Window findTarget(int rootX, int rootY, Window& candidateProxy, long& version) {
        candidateProxy = 0;
        Window current = root;
        for (int depth = 0; depth < kDragMaxDepth; ++depth) {
            int localX = 0;
            int localY = 0;
            Window child = None;
            // Translating the root point into current also reports which child of current contains
            // it. That child is the next level down, so frames of a window manager are passed
            // through until an aware window appears.
            if (!x.XTranslateCoordinates(display, root, current, rootX, rootY, &localX, &localY, &child)) {
                return 0;
            }
            if (child == None || child == source) return 0;
            if (readWindowProperty(child, xdndAware, XA_ATOM, version)) {
                long proxyWindow = 0;
                if (readWindowProperty(child, xdndProxy, XA_WINDOW, proxyWindow)) {
                    candidateProxy = static_cast<Window>(proxyWindow);
                }
                // A refused window ends the search; its children are not tried. The proxy is
                // cleared so that the caller never gets a proxy without a target.
                if (child == ownWindow || version < 3) {
                    candidateProxy = 0;
                    return 0;
                }
                return child;
            }
            current = child;
        }
        return 0;
    }

    // Every pointer position passes through here, the first one and the one of the release
    // included. Staying on a target only updates the position; a change of target runs leave,
    // enter, position in that order, as XDND expects.
    void updatePosition(int rootX, int rootY, Time eventTime) {
        pointerX = rootX;
        pointerY = rootY;
        time = eventTime;
        Window candidateProxy = 0;
        long version = 0;
        Window candidate = findTarget(rootX, rootY, candidateProxy, version);
        if (candidate != 0 && candidate == target) {
            if (awaitingStatus) {
                positionPending = true;
            } else {
                sendPosition();
            }
            return;
        }
        // Must come before target and proxy are replaced, because send addresses whatever they
        // hold.
        if (target) send(xdndLeave, 0, 0, 0, 0);
        target = candidate;
        proxy = candidate ? candidateProxy : 0;
        targetVersion = version;
        // An answer the old target still owes no longer counts; handleXEvent drops it because its
        // l[0] names another window. The new target starts as refusing until it answers.
        awaitingStatus = false;
        positionPending = false;
        refuse();
        if (target) {
            // The highest byte of this word is the protocol version, the lower of the target's and
            // 5: version 4 gives 0x04000000. Bit 0 stays clear, which says that the three types in
            // the message are all there are.
            long types = std::min(targetVersion, 5L) << 24;  // three types: no XdndTypeList needed
            send(xdndEnter, types, static_cast<long>(uriListType), static_cast<long>(plainTextType),
                 static_cast<long>(utf8String));
            sendPosition();
        }
    }

    // The data goes into the requestor's property first and the notification follows, since the
    // requestor reads the property as soon as it is notified. A property of None in the answer
    // means that the request was refused.
    void answerSelectionRequest(const XSelectionRequestEvent& request) {
        XEvent answer = X11SelectionNotify(request);
        Atom property = answer.xselection.property;
        auto put = [&](const std::string& bytes) {
            x.XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        };
        if (request.selection != xdndSelection) {
            answer.xselection.property = None;
        } else if (request.target == targets) {
            Atom list[4] = {targets, uriListType, plainTextType, utf8String};
            x.XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                              reinterpret_cast<unsigned char*>(list), 4);
        } else if (request.target == uriListType) {
            put(uriList);
        } else if (request.target == plainTextType || request.target == utf8String) {
            put(plainText);
        } else {
            answer.xselection.property = None;
        }
        x.XSendEvent(display, request.requestor, False, NoEventMask, &answer);
        x.XFlush(display);
    }

    void handleXEvent(XEvent& event) {
        // Handled before the target check below, because a request for the data comes from a
        // requestor window that need not be the target.
        if (event.type == SelectionRequest) {
            answerSelectionRequest(event.xselectionrequest);
            return;
        }
        if (event.type != ClientMessage) return;
        const XClientMessageEvent& message = event.xclient;
        // In XdndStatus and XdndFinished l[0] names the window that answers. Late messages of a
        // target already left are dropped here, and the test for 0 keeps a message with an empty
        // l[0] from matching while there is no target.
        if (static_cast<Window>(message.data.l[0]) != target || target == 0) return;
        if (message.message_type == xdndStatus) {
            awaitingStatus = false;
            // Bit 0 of l[1] is the target's yes or no to a drop at the position it was last sent.
            bool accept = (message.data.l[1] & 1) != 0;
            if (accept != accepted || !acceptKnown) {
                accepted = accept;
                acceptKnown = true;
                showCursor(accept);
            }
            // Sending sets awaitingStatus again, so the wait in drop goes on until the newest
            // position is answered too.
            if (positionPending) {
                positionPending = false;
                sendPosition();
            }
        } else if (message.message_type == xdndFinished) {
            finished = true;
        }
    }

    GuiDragSource::Result drop(Time dropTime) {
        Uint32 start = SDL_GetTicks();
        // The release may have found an earlier position unanswered. Its status then sends the
        // pending release point, and the loop waits for that answer as well, both within the same
        // second. If time runs out, the last known answer decides.
        while (target && awaitingStatus && SDL_GetTicks() - start < kDragDropStatusMs) {
            handleOneOrPause();
        }
        if (!target) return GuiDragSource::Result::Cancelled;
        if (!accepted) {
            send(xdndLeave, 0, 0, 0, 0);
            return GuiDragSource::Result::Cancelled;
        }
        send(xdndDrop, 0, static_cast<long>(dropTime), 0, 0);
        // The target fetches the data through SelectionRequest meanwhile.
        start = SDL_GetTicks();
        while (!finished && SDL_GetTicks() - start < kDragFinishedMs) handleOneOrPause();
        // Also reached when the wait for XdndFinished runs out: the result says that the drop was
        // sent to an accepting target.
        return GuiDragSource::Result::Dropped;
    }

    GuiDragSource::Result cancel() {
        if (target) send(xdndLeave, 0, 0, 0, 0);
        return GuiDragSource::Result::Cancelled;
    }

    // Follows the pointer until the left button is released or Escape pressed.
    GuiDragSource::Result follow(KeyCode escape) {
        Pointer pointer = queryPointer();
        updatePosition(pointer.rootX, pointer.rootY, CurrentTime);
        // The button may have gone up before the grab took hold. No ButtonRelease would then
        // arrive and the loop below would not end by it, so the drop happens at once where the
        // pointer is.
        if (!(pointer.mask & Button1Mask)) return drop(CurrentTime);

        for (;;) {
            pump();
            if (x.XPending(display) > 0) {
                XEvent event;
                x.XNextEvent(display, &event);
                switch (event.type) {
                case ButtonRelease:
                    // Leaves only the switch; the continue after it goes on with the next event,
                    // so releasing another button does not end the drag.
                    if (event.xbutton.button != Button1) break;
                    updatePosition(event.xbutton.x_root, event.xbutton.y_root, event.xbutton.time);
                    return drop(event.xbutton.time);
                case MotionNotify:
                    updatePosition(event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time);
                    break;
                case KeyPress:
                    if (event.xkey.keycode == escape) return cancel();
                    break;
                default:
                    handleXEvent(event);
                    break;
                }
                continue;
            }
            SDL_Delay(kDragPollMs);
            // Looked at only when no X event is pending, so an answer already in the queue is read
            // before the target is given up. The unsigned difference stays right when the tick
            // counter wraps.
            if (awaitingStatus && SDL_GetTicks() - positionSentTicks > kDragStatusMs) {
                // A target that stopped answering counts as refusing.
                awaitingStatus = false;
                refuse();
            }
        }
    }

    // The program window never saw the button go up (the drag held the
    // grab): tell it, and where the pointer is now.
    void releaseOwnWindow(int rootX, int rootY) {
        int localX = 0;
        int localY = 0;
        Window child = None;
        x.XTranslateCoordinates(display, root, ownWindow, rootX, rootY, &localX, &localY, &child);
        XEvent release = X11PointerEvent(ButtonRelease, display, ownWindow, root, localX, localY, rootX, rootY);
        // The state of an X button event is the one just before it, so button 1 still counts as
        // down in its own release.
        release.xbutton.state = Button1Mask;
        release.xbutton.button = Button1;
        x.XSendEvent(display, ownWindow, False, ButtonReleaseMask, &release);

        int width = 0;
        int height = 0;
        SDL_GetWindowSize(sdlWindow, &width, &height);
        // With a width of 800 the columns 0 to 799 are inside and 800 is already outside. Outside,
        // the window is told that the pointer left; inside, it gets a motion with the current
        // place.
        bool outside = localX < 0 || localY < 0 || localX >= width || localY >= height;
        if (outside) {
            XEvent leave = X11PointerEvent(LeaveNotify, display, ownWindow, root, localX, localY, rootX, rootY);
            leave.xcrossing.mode = NotifyNormal;
            leave.xcrossing.detail = NotifyAncestor;
            x.XSendEvent(display, ownWindow, False, LeaveWindowMask, &leave);
        } else {
            XEvent motion = X11PointerEvent(MotionNotify, display, ownWindow, root, localX, localY, rootX, rootY);
            motion.xmotion.is_hint = NotifyNormal;
            x.XSendEvent(display, ownWindow, False, PointerMotionMask, &motion);
        }
    }
};

}  // namespace

std::string GuiDragSource::fileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Room for the worst case, in which every byte becomes three characters.
    uri.reserve(uri.size() + path.size() * 3);
    for (unsigned char c : path) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '/' || c == '_' || c == '~';
        if (kept) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

const char* GuiDragSource::resultName(Result result) {
    switch (result) {
    case Result::Dropped:
        return "dropped";
    case Result::Cancelled:
        return "cancelled";
    default:
        return "failed";
    }
}

// Runs the whole drag and returns only when it is over. Without a window it works too, but then no
// own window is excluded as a target, no release is passed on and no drop events are filtered.
// Failed means that no drag took place.
GuiDragSource::Result GuiDragSource::dragFiles(SDL_Window* window, const std::vector<std::string>& paths) {
    const X11DragApi& x = X11DragFunctions();
    if (paths.empty() || !x.available) return Result::Failed;
    XdndSession s(x);
    s.sdlWindow = window;
    if (window) {
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo needs the caller's SDL version in the struct before it fills the
        // rest.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
            return Result::Failed;
        }
        s.ownWindow = info.info.x11.window;
        // The button press that began the drag gave SDL's connection the
        // pointer; ours could not grab it otherwise.
        x.XUngrabPointer(info.info.x11.display, CurrentTime);
        x.XFlush(info.info.x11.display);
    }
    s.display = x.XOpenDisplay(nullptr);
    if (!s.display) return Result::Failed;
    // Installed after the last early return, so every path from here on reaches the lines that
    // restore the previous handler.
    XErrorHandler previousHandler = x.XSetErrorHandler(CountDragXError);

    s.root = x.XDefaultRootWindow(s.display);
    // Never mapped, so it is not seen. It is the drag's identity towards others: it owns the
    // selection, receives the answers and is the l[0] of every message.
    s.source = x.XCreateSimpleWindow(s.display, s.root, -10, -10, 1, 1, 0, 0, 0);
    s.internAtoms();
    for (const std::string& path : paths) {
        s.uriList += fileUri(path);
        s.uriList += "\r\n";
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) s.plainText += '\n';
        s.plainText += paths[i];
    }
    Atom types[3] = {s.uriListType, s.plainTextType, s.utf8String};
    x.XChangeProperty(s.display, s.source, s.xdndTypeList, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(types), 3);
    x.XSetSelectionOwner(s.display, s.xdndSelection, s.source, CurrentTime);
    s.cursorAccept = x.XCreateFontCursor(s.display, XC_hand2);
    s.cursorRefuse = x.XCreateFontCursor(s.display, XC_circle);

    bool grabbed = false;
    // A grab fails while another client still holds the pointer. Fifty tries with 10 ms between
    // them wait at most about half a second before the drag is given up.
    for (int attempt = 0; attempt < kDragGrabAttempts && !grabbed; ++attempt) {
        if (attempt > 0) SDL_Delay(10);
        grabbed = x.XGrabPointer(s.display, s.root, False, kDragEventMask, GrabModeAsync, GrabModeAsync, None,
                                 s.cursorRefuse, CurrentTime) == GrabSuccess;
    }
    Result result = Result::Failed;
    if (grabbed) {
        x.XGrabKeyboard(s.display, s.root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        KeyCode escape = x.XKeysymToKeycode(s.display, XK_Escape);
        result = s.follow(escape);
        x.XUngrabKeyboard(s.display, CurrentTime);
        x.XUngrabPointer(s.display, CurrentTime);
        x.XFlush(s.display);
    }

    // Asked again after the grab has ended, because the pointer may have moved on since the
    // release.
    XdndSession::Pointer pointer = s.queryPointer();
    x.XFreeCursor(s.display, s.cursorAccept);
    x.XFreeCursor(s.display, s.cursorRefuse);
    x.XDestroyWindow(s.display, s.source);
    x.XFlush(s.display);
    if (s.ownWindow) s.releaseOwnWindow(pointer.rootX, pointer.rootY);
    // X errors arrive late. Waiting for the server here brings them in while the counting handler
    // is still installed; restored earlier, the previous handler would get errors about a vanished
    // target.
    x.XSync(s.display, False);
    x.XSetErrorHandler(previousHandler);
    x.XCloseDisplay(s.display);

    if (window) {
        // Fetches what has already arrived on SDL's connection into the queue first, because the
        // filter only sees queued events.
        SDL_PumpEvents();
        Uint32 windowId = SDL_GetWindowID(window);
        SDL_FilterEvents(RemoveOwnDrops, &windowId);
    }
    return result;
}
