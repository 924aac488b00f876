// An XDND target window for the drag tests.
#include "tests/gui/x11_support.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <stdexcept>

// Plays the receiving side of an XDND drag on a thread of its own and records what arrives. The
// constructor finishes all X setup before it starts run(), which polls the connections and hands
// client messages to onMessage(). That answers positions and, on an accepted drop, starts a chain
// in which fetchNext() requests one type, run() stores the answer and calls fetchNext() again,
// until nothing is left and XdndFinished goes out. The message log, the fetched data and the
// finish time are shared with the test's thread under mutex_; the rest of the drag state belongs
// to the worker.
X11TestXdndTarget::X11TestXdndTarget(Options options) : options_(options) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("no X display");
    Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, options_.x, options_.y, static_cast<unsigned>(options_.width),
                                  static_cast<unsigned>(options_.height), 0, 0,
                                  WhitePixel(display_, DefaultScreen(display_)));
    aware_ = XInternAtom(display_, "XdndAware", False);
    enter_ = XInternAtom(display_, "XdndEnter", False);
    position_ = XInternAtom(display_, "XdndPosition", False);
    status_ = XInternAtom(display_, "XdndStatus", False);
    leave_ = XInternAtom(display_, "XdndLeave", False);
    drop_ = XInternAtom(display_, "XdndDrop", False);
    finished_ = XInternAtom(display_, "XdndFinished", False);
    selection_ = XInternAtom(display_, "XdndSelection", False);
    copy_ = XInternAtom(display_, "XdndActionCopy", False);
    property_ = XInternAtom(display_, "TEST_DROP", False);
    if (options_.version > 0) {
        // Xlib reads format 32 property data as an array of longs, so the value has to be a long
        // even though 32 bits of it are sent.
        long version = options_.version;
        XChangeProperty(display_, window_, aware_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
    }
    if (options_.proxy) {
        // The proxy names itself, as XDND asks of a proxy window.
        proxyDisplay_ = XOpenDisplay(nullptr);
        // Created on the second connection because an event sent with an empty mask goes to the
        // client that created the window. Messages for the proxy therefore queue on proxyDisplay_
        // and can be told apart.
        proxyWindow_ = XCreateSimpleWindow(proxyDisplay_, root, 0, 0, 1, 1, 0, 0, 0);
        // The loop below sets a property on the proxy window through the other connection, so the
        // server must have created that window first.
        XSync(proxyDisplay_, False);
        Atom proxy = XInternAtom(display_, "XdndProxy", False);
        for (Window w : {window_, proxyWindow_}) {
            XChangeProperty(display_, w, proxy, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&proxyWindow_), 1);
        }
    }
    XMapRaised(display_, window_);
    // Waits until the server has handled the requests above, so the window exists with its
    // properties before a test starts a drag.
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
}

X11TestXdndTarget::~X11TestXdndTarget() {
    // The loop looks at stop_ once per pass. Joining before the window and the connections go away
    // keeps the worker from using a closed display.
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    if (proxyDisplay_) XCloseDisplay(proxyDisplay_);
}

bool X11TestXdndTarget::waitFor(const std::string& name, int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate counts the whole log, so messages that came before the call count too and a
    // count of 0 returns at once. A timeout gives false.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int seen = 0;
        for (const Message& m : messages_) seen += m.name == name;
        return seen >= count;
    });
}

int X11TestXdndTarget::count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    int seen = 0;
    for (const Message& m : messages_) seen += m.name == name;
    return seen;
}

std::vector<X11TestXdndTarget::Message> X11TestXdndTarget::messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::map<std::string, std::string> X11TestXdndTarget::fetched() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fetched_;
}

std::chrono::steady_clock::time_point X11TestXdndTarget::finishedAt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finishedAt_;
}

void X11TestXdndTarget::run() {
    while (!stop_) {
        // Polling with XPending rather than blocking in XNextEvent lets one thread serve two
        // connections and still notice stop_.
        while (proxyDisplay_ && XPending(proxyDisplay_) > 0) {
            XEvent event;
            XNextEvent(proxyDisplay_, &event);
            if (event.type == ClientMessage) onMessage(event.xclient, proxyWindow_);
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage) {
                onMessage(event.xclient, window_);
            } else if (event.type == SelectionNotify && event.xselection.requestor == window_) {
                std::string bytes;
                if (event.xselection.property != None) {
                    Atom type = None;
                    int format = 0;
                    unsigned long items = 0, after = 0;
                    unsigned char* data = nullptr;
                    // The True deletes the property once it has been read to the end, which frees
                    // TEST_DROP for the next type. The length is in 32-bit units: 0x1000000 of
                    // them are 64 MiB.
                    XGetWindowProperty(display_, window_, property_, 0, 0x1000000, True, AnyPropertyType, &type,
                                       &format, &items, &after, &data);
                    if (data) {
                        bytes.assign(reinterpret_cast<char*>(data), items);
                        XFree(data);
                    }
                } else {
                    bytes = "(refused)";
                }
                {
                    // The lock ends with this block because fetchNext() may take mutex_ itself,
                    // and a std::mutex cannot be locked twice by one thread. Only one request runs
                    // at a time, so the answer belongs to the front entry.
                    std::lock_guard<std::mutex> lock(mutex_);
                    fetched_[toFetch_.front()] = bytes;
                }
                toFetch_.erase(toFetch_.begin());
                fetchNext();
            }
        }
        usleep(200);
    }
}

void X11TestXdndTarget::sendToSource(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = source_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    // XdndStatus and XdndFinished both name the target in l[0]. This stays window_ even when the
    // message came in through the proxy.
    event.xclient.data.l[0] = static_cast<long>(window_);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display_, source_, False, NoEventMask, &event);
    XFlush(display_);
}

void X11TestXdndTarget::onMessage(const XClientMessageEvent& message, Window deliveredTo) {
    const char* name = message.message_type == enter_      ? "XdndEnter"
                       : message.message_type == position_ ? "XdndPosition"
                       : message.message_type == leave_    ? "XdndLeave"
                       : message.message_type == drop_     ? "XdndDrop"
                                                           : nullptr;
    if (!name) return;
    source_ = static_cast<Window>(message.data.l[0]);
    // With answers = 2 the first two positions get a status and the third gets none, but it is
    // still logged below.
    if (message.message_type == position_ && (options_.answers < 0 || answered_ < options_.answers)) {
        ++answered_;
        // Bit 0 of the flags accepts the drop and bit 1 asks for positions to keep coming: 3 is
        // yes, 2 is no, both with an empty rectangle. The action is named only when accepting.
        sendToSource(status_, options_.accept ? 3 : 2, 0, 0, options_.accept ? static_cast<long>(copy_) : 0);
    } else if (message.message_type == drop_) {
        dropTime_ = message.data.l[2];
        // A refusing target fetches nothing and so never reaches the XdndFinished in fetchNext().
        if (options_.accept) {
            toFetch_ = {"text/uri-list", "UTF8_STRING"};
            fetchNext();
        }
    }
    // Locked only now, since fetchNext() above may lock too. As the message is logged after its
    // answer is sent, a test that sees a position in waitFor() knows any status for it has gone
    // out.
    std::lock_guard<std::mutex> lock(mutex_);
    Message m{name, {}, message.window, deliveredTo, std::chrono::steady_clock::now()};
    for (int i = 0; i < 5; ++i) m.data[i] = message.data.l[i];
    messages_.push_back(m);
    changed_.notify_all();
}

// Sends one request or ends the drop. An accepted drop takes three calls: one for text/uri-list,
// one for UTF8_STRING, and one that finds the list empty.
void X11TestXdndTarget::fetchNext() {
    if (!toFetch_.empty()) {
        XConvertSelection(display_, selection_, XInternAtom(display_, toFetch_.front().c_str(), False), property_,
                          window_, static_cast<Time>(dropTime_));
        XFlush(display_);
        return;
    }
    // Returning here also leaves finishedAt_ at the epoch, which is how a test sees that nothing
    // was sent.
    if (!options_.sendFinished) return;
    sendToSource(finished_, 1, static_cast<long>(copy_), 0, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    finishedAt_ = std::chrono::steady_clock::now();
    changed_.notify_all();
}
