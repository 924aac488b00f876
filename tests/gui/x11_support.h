// Small X11 programs for the clipboard and drag tests, each on a thread with
// a display connection of its own: clipboard owners that answer in the ways
// owners do (or don't), an XDND target window, and a clipboard reader.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Surface;

// The bytes of `surface` encoded as PNG.
std::vector<unsigned char> X11TestPng(SDL_Surface* surface);

// Runs xdotool with `arguments` on the test's display; false when it failed.
bool Xdo(const std::string& arguments);

// Whether the left button is down right now.
bool X11TestButtonHeld();

// Converts the CLIPBOARD selection to `target` on a connection of its own and
// reads the answer (one property, no INCR). `type` is the property's type
// name, empty when the owner refused; TARGETS come back as atom names.
bool X11TestReadClipboard(const std::string& target, std::vector<unsigned char>& bytes, std::string& type,
                          std::vector<std::string>* atomNames = nullptr);

// Owns CLIPBOARD from construction to destruction.
class X11TestClipboardOwner {
public:
    enum class Mode {
        Png,          // TARGETS {TARGETS, target}; the data in one property
        TextOnly,     // TARGETS {TARGETS, UTF8_STRING}; image/png refused
        Silent,       // owns the selection and never answers
        Incr,         // the data in INCR chunks, ended by a zero-length chunk
        IncrStall,    // INCR that stops after `chunksBeforeStall` chunks
        IncrEndless,  // INCR chunks of `chunk` bytes that never end
    };
    struct Options {
        Mode mode = Mode::Png;
        std::string target = "image/png";  // what the data is offered as (not for TextOnly)
        std::vector<unsigned char> data;
        std::size_t chunk = 65536;
        int chunksBeforeStall = 2;
    };

    explicit X11TestClipboardOwner(Options options);
    ~X11TestClipboardOwner();
    X11TestClipboardOwner(const X11TestClipboardOwner&) = delete;
    X11TestClipboardOwner& operator=(const X11TestClipboardOwner&) = delete;

    int requests() const { return requests_.load(); }
    int chunksSent() const { return chunks_.load(); }

private:
    void run();
    void answer(const XSelectionRequestEvent& request);
    void nextChunk();

    Options options_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, targets_ = 0, target_ = 0, incr_ = 0, utf8_ = 0;
    Window requestor_ = 0;  // of the running INCR transfer
    Atom property_ = 0;
    std::size_t offset_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> chunks_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A mapped top-level window that plays an XDND target.
class X11TestXdndTarget {
public:
    struct Options {
        int x = 0, y = 0, width = 200, height = 200;
        long version = 5;          // 0: no XdndAware property at all
        bool accept = true;        // the answer to every XdndPosition
        bool sendFinished = true;  // after fetching the data of a drop
        int answers = -1;          // XdndPositions answered before falling silent; -1: all
        bool proxy = false;        // messages go to another window, named by XdndProxy
    };
    struct Message {
        std::string name;  // "XdndEnter", "XdndPosition", "XdndLeave", "XdndDrop"
        long data[5];
        Window window;       // the message's window field
        Window deliveredTo;  // the window the event was sent to
        std::chrono::steady_clock::time_point when;
    };

    explicit X11TestXdndTarget(Options options);
    ~X11TestXdndTarget();
    X11TestXdndTarget(const X11TestXdndTarget&) = delete;
    X11TestXdndTarget& operator=(const X11TestXdndTarget&) = delete;

    Window window() const { return window_; }
    Window proxyWindow() const { return proxyWindow_; }
    // Waits until `count` messages called `name` have arrived.
    bool waitFor(const std::string& name, int count, int timeoutMs);
    int count(const std::string& name);
    std::vector<Message> messages();
    // The bytes fetched for "text/uri-list" and "UTF8_STRING" after a drop.
    std::map<std::string, std::string> fetched();
    // When XdndFinished went out; the epoch when it did not.
    std::chrono::steady_clock::time_point finishedAt();

private:
    void run();
    void onMessage(const XClientMessageEvent& message, Window deliveredTo);
    void fetchNext();
    void sendToSource(Atom type, long l1, long l2, long l3, long l4);

    Options options_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Display* proxyDisplay_ = nullptr;  // the proxy's own client, to tell where a message went
    Window proxyWindow_ = 0;
    Atom aware_ = 0, enter_ = 0, position_ = 0, status_ = 0, leave_ = 0, drop_ = 0, finished_ = 0, selection_ = 0,
         copy_ = 0, property_ = 0;
    Window source_ = 0;
    long dropTime_ = 0;
    int answered_ = 0;
    std::vector<std::string> toFetch_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    std::map<std::string, std::string> fetched_;
    std::chrono::steady_clock::time_point finishedAt_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
