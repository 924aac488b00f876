// Clipboard owners and a clipboard reader for the tests, plus small helpers.
#include "tests/gui/x11_support.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// A requestor that gives up and closes its window makes the owner's next
// write fail; Xlib's default handler would end the test process. The
// handler is process-wide and SDL puts back the default when its video
// ends, so every owner sets it again.
int IgnoreX11Error(Display*, XErrorEvent*) { return 0; }

void IgnoreX11Errors() { XSetErrorHandler(IgnoreX11Error); }

}  // namespace

// The size of a PNG is not known before it is written, so the image goes through a temporary file
// that vanishes when it is closed. SDL_TRUE makes SDL_RWclose close that file too.
std::vector<unsigned char> X11TestPng(SDL_Surface* surface) {
    std::vector<unsigned char> bytes;
    SDL_RWops* memory = SDL_RWFromFP(tmpfile(), SDL_TRUE);
    if (!memory || IMG_SavePNG_RW(surface, memory, 0) != 0) throw std::runtime_error("PNG");
    // After writing, the position equals the file's length, so it has to be read before the seek
    // back to the start. The 0 given to the save call keeps the stream open for this.
    Sint64 size = SDL_RWtell(memory);
    bytes.resize(static_cast<std::size_t>(size));
    SDL_RWseek(memory, 0, RW_SEEK_SET);
    SDL_RWread(memory, bytes.data(), 1, bytes.size());
    SDL_RWclose(memory);
    return bytes;
}

// The arguments pass through the shell, so callers must quote what the shell would interpret. Only
// an exit status of 0 counts as success.
bool Xdo(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

// Asks the X server itself over a connection of its own, independent of what SDL believes. Without
// a display the answer is the same as for a button that is up.
bool X11TestButtonHeld() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = DefaultRootWindow(display), child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, root, &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(display);
    return (mask & Button1Mask) != 0;
}

// Asks the owner to put the target into a property of a window made for this call, waits for its
// reply and reads the property once. A transfer in pieces is not followed: such an owner yields
// the type INCR and no content. Names are appended to atomNames, which is not cleared first.
bool X11TestReadClipboard(const std::string& target, std::vector<unsigned char>& bytes, std::string& type,
                          std::vector<std::string>* atomNames) {
    bytes.clear();
    type.clear();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom property = XInternAtom(display, "TEST_READER", False);
    XConvertSelection(display, clipboard, XInternAtom(display, target.c_str(), False), property, window, CurrentTime);
    XFlush(display);
    bool answered = false;
    XEvent event;
    // Up to 3000 rounds of at least a millisecond each, about three seconds. An owner that never
    // replies thus ends in false, not in a hanging test.
    for (int waited = 0; waited < 3000 && !answered; ++waited) {
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            answered = true;
        } else {
            usleep(1000);
        }
    }
    bool ok = false;
    // An owner refuses a target by replying with None as the property, so a reply alone is not yet
    // a success.
    if (answered && event.xselection.property != None) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts units of four bytes, so this asks for nearly 2 GiB and takes the
        // property in one read. True deletes it once it has been read to the end.
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &actualType, &format,
                               &items, &after, &data) == Success) {
            ok = actualType != None;
            if (ok) {
                char* name = XGetAtomName(display, actualType);
                type = name;
                XFree(name);
            }
            if (format == 32 && atomNames) {
                for (unsigned long i = 0; i < items; ++i) {
                    // Xlib hands out items of format 32 as longs, even where a long has 64 bits,
                    // so they are read as Atom and not as 32-bit numbers.
                    char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
                    atomNames->push_back(name ? name : "");
                    if (name) XFree(name);
                }
            } else if (data) {
                // The format is in bits per item: 8 gives one byte each, 16 gives two.
                bytes.assign(data, data + items * static_cast<unsigned long>(format / 8));
            }
            if (data) XFree(data);
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return ok;
}

X11TestClipboardOwner::X11TestClipboardOwner(Options options) : options_(std::move(options)) {
    IgnoreX11Errors();
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("no X display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    target_ = XInternAtom(display_, options_.target.c_str(), False);
    incr_ = XInternAtom(display_, "INCR", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    // XSetSelectionOwner does not report failure, so the server is asked who owns the clipboard
    // now.
    if (XGetSelectionOwner(display_, clipboard_) != window_) throw std::runtime_error("no owner");
    // The thread starts last, when display, window and atoms are all set. From here on the
    // connection is used by the thread, and the constructor no longer touches it.
    thread_ = std::thread([this] { run(); });
}

X11TestClipboardOwner::~X11TestClipboardOwner() {
    // The order matters: the loop sees the flag and ends, join waits for it, and only then may the
    // window and the connection go, since the thread uses both until its last round.
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void X11TestClipboardOwner::run() {
    while (!stop_) {
        // XPending does not wait as XNextEvent would on an empty queue, so the loop keeps coming
        // back to the stop flag.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionRequest) {
                // Every request counts, including those that are refused or left without an answer
                // in silent mode.
                ++requests_;
                // The deletion of the property tells that the requestor has taken the last piece
                // and wants the next one. Deletions of other properties or in other windows are
                // ignored.
                if (options_.mode != Mode::Silent) answer(event.xselectionrequest);
            } else if (event.type == PropertyNotify && event.xproperty.window == requestor_ &&
                       event.xproperty.atom == property_ && event.xproperty.state == PropertyDelete) {
                nextChunk();
            }
        }
        usleep(200);
    }
}

void X11TestClipboardOwner::answer(const XSelectionRequestEvent& request) {
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.requestor = request.requestor;
    answer.xselection.selection = request.selection;
    answer.xselection.target = request.target;
    answer.xselection.time = request.time;
    // Old clients may name no property; by convention the target's atom then serves as the
    // property.
    Atom property = request.property != None ? request.property : request.target;
    answer.xselection.property = property;
    bool text = options_.mode == Mode::TextOnly;
    if (request.target == targets_) {
        Atom list[2] = {targets_, text ? utf8_ : target_};
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 2);
    } else if (text && request.target == utf8_) {
        XChangeProperty(display_, request.requestor, property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("text"), 4);
    } else if (!text && request.target == target_ && options_.mode == Mode::Png) {
        // More than one request can carry: the property is built in pieces.
        std::size_t piece = static_cast<std::size_t>(XExtendedMaxRequestSize(display_)) * 4 - 4096;
        std::size_t offset = 0;
        do {
            std::size_t n = std::min(piece, options_.data.size() - offset);
            XChangeProperty(display_, request.requestor, property, target_, 8,
                            offset == 0 ? PropModeReplace : PropModeAppend, options_.data.data() + offset,
                            static_cast<int>(n));
            offset += n;
        } while (offset < options_.data.size());
    } else if (!text && request.target == target_) {
        // Must come before the reply goes out: the requestor may delete the property at once, and
        // without the selected events that first deletion would go unnoticed and the transfer
        // would never start.
        XSelectInput(display_, request.requestor, PropertyChangeMask);
        requestor_ = request.requestor;
        property_ = property;
        offset_ = 0;
        // A long, because Xlib expects format 32 data in longs. The number announces the size of
        // the data; the endless mode announces 0.
        long size = options_.mode == Mode::IncrEndless ? 0 : static_cast<long>(options_.data.size());
        XChangeProperty(display_, request.requestor, property, incr_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
    } else {
        answer.xselection.property = None;
    }
    // Sent only after the property has been written, because the requestor reads it as soon as
    // this event arrives.
    XSendEvent(display_, request.requestor, False, NoEventMask, &answer);
    XFlush(display_);
}

void X11TestClipboardOwner::nextChunk() {
    const std::vector<unsigned char>& data = options_.data;
    std::size_t n = 0;
    const unsigned char* from = data.data();
    switch (options_.mode) {
    case Mode::IncrStall:
        // Returning without writing leaves the requestor waiting for a piece that does not come.
        if (chunks_ >= options_.chunksBeforeStall) return;
        [[fallthrough]];
    case Mode::Incr:
        // With 10 bytes and a chunk of 4 the pieces are 4, 4, 2 and then 0; the empty one is what
        // ends the transfer for the requestor.
        n = std::min(options_.chunk, data.size() - offset_);
        from = data.data() + offset_;
        offset_ += n;
        break;
    case Mode::IncrEndless:
        // The offset is not moved, so the first piece is sent again each time and the empty one
        // that would end the transfer does not come as long as there is data.
        n = std::min(options_.chunk, data.size());
        break;
    default:
        return;
    }
    XChangeProperty(display_, requestor_, property_, target_, 8, PropModeReplace, from, static_cast<int>(n));
    XFlush(display_);
    if (n > 0) {
        ++chunks_;
    } else {
        requestor_ = 0;  // the zero-length chunk went out: done
    }
}
