// Clipboard images over X11: every read opens a short-lived connection of its
// own, and the image we offer is served by one owner thread with another.
#include "gui/clipboard.h"

#include "gui/clipboard_internal.h"
#include "gui/image_decode.h"
#include "gui/x11_events_internal.h"
#include "gui/x11_library.h"

#include <SDL.h>
#include <SDL_image.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr Uint32 kClipboardAnswerMs = 1500;  // for the owner's SelectionNotify
constexpr Uint32 kClipboardChunkMs = 3000;   // for each chunk of a transfer in pieces
constexpr Uint32 kClipboardPollMs = 2;

std::atomic<std::uint64_t> gClipboardWaits{0};
std::atomic<std::uint64_t> gClipboardWaitedMicros{0};

// One display connection with a hidden window, never mapped, on whose
// property selection owners deliver their data.
struct X11ClipboardConnection {
    const X11Api& x = X11ClipboardFunctions();
    Display* display = nullptr;
    Window window = 0;
    Atom atomClipboard = 0;
    Atom atomPng = 0;
    Atom atomTargets = 0;
    Atom atomIncr = 0;
    Atom atomUtf8 = 0;
    Atom atomProperty = 0;

    X11ClipboardConnection() = default;
    X11ClipboardConnection(const X11ClipboardConnection&) = delete;
    X11ClipboardConnection& operator=(const X11ClipboardConnection&) = delete;
    ~X11ClipboardConnection() { close(); }

    bool open() {
        if (!x.available) return false;
        display = x.XOpenDisplay(nullptr);
        if (!display) return false;
        window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        x.XSelectInput(display, window, PropertyChangeMask);
        atomClipboard = x.XInternAtom(display, "CLIPBOARD", False);
        atomPng = x.XInternAtom(display, "image/png", False);
        atomTargets = x.XInternAtom(display, "TARGETS", False);
        atomIncr = x.XInternAtom(display, "INCR", False);
        atomUtf8 = x.XInternAtom(display, "UTF8_STRING", False);
        atomProperty = x.XInternAtom(display, "DAVUZUROR_CLIPBOARD", False);
        return true;
    }

    void close() {
        if (!display) return;
        x.XDestroyWindow(display, window);
        x.XCloseDisplay(display);
        display = nullptr;
        window = 0;
    }

    // Whether a read waits with SDL's events pumped: then a window of this
    // process that owns the selection answers while we wait, as SDL's own
    // clipboard read lets it. Only on the GUI thread.
    bool pumpSdlEvents = false;

    enum class Transfer { Done, Refused, TooLarge, NoAnswer };

    // One transfer of the CLIPBOARD selection converted to `target`, whole or
    // in INCR chunks, of at most `bound` bytes.
    Transfer readSelection(Atom target, std::size_t bound, std::vector<unsigned char>& bytes, int& format) {
        bytes.clear();
        format = 0;
        if (x.XGetSelectionOwner(display, atomClipboard) == None) return Transfer::Refused;
        x.XConvertSelection(display, atomClipboard, target, atomProperty, window, CurrentTime);
        x.XFlush(display);
        XEvent event;
        if (!waitFor(SelectionNotify, kClipboardAnswerMs, event)) return Transfer::NoAnswer;
        if (event.xselection.property == None) return Transfer::Refused;  // the owner refused the target
        Atom type = None;
        PropertyRead first = readProperty(bound, bytes, format, type);
        if (first != PropertyRead::Value)
            return first == PropertyRead::TooLarge ? Transfer::TooLarge : Transfer::NoAnswer;
        if (type != atomIncr) return Transfer::Done;

        // The INCR property holds a lower bound of the size: a claim beyond
        // the bound fails at once, a smaller one sizes the buffer.
        std::uint64_t announced = 0;
        if (format == 32 && bytes.size() >= sizeof(long)) {
            long value = 0;
            std::memcpy(&value, bytes.data(), sizeof value);
            announced = static_cast<unsigned long>(value);
        }
        if (announced > bound) return Transfer::TooLarge;
        bytes.clear();
        bytes.reserve(static_cast<std::size_t>(announced));
        for (;;) {
            if (!waitFor(PropertyNotify, kClipboardChunkMs, event)) return Transfer::NoAnswer;
            if (event.xproperty.atom != atomProperty || event.xproperty.state != PropertyNewValue) {
                continue;
            }
            std::size_t before = bytes.size();
            int chunkFormat = 0;
            PropertyRead read = readProperty(bound, bytes, chunkFormat, type);
            if (read == PropertyRead::TooLarge) return Transfer::TooLarge;
            if (read == PropertyRead::Failed) return Transfer::NoAnswer;
            // A notice whose property is already gone is stale (it announced
            // the INCR property itself, deleted above): not the end.
            if (read == PropertyRead::Absent) continue;
            format = chunkFormat;                               // the data's, not the INCR property's
            if (bytes.size() == before) return Transfer::Done;  // the zero-length chunk ends it
        }
    }

private:
    enum class PropertyRead { Value, Absent, TooLarge, Failed };

    // Waits for an event of `type` on the hidden window: checks at once, then
    // again whenever the server sent something and at least every 2 ms, and
    // gives up after `limitMs`. Waking on arrival instead of sleeping out the
    // 2 ms matters for INCR, where every chunk is one such wait.
    bool waitFor(int type, Uint32 limitMs, XEvent& event) {
        Uint32 start = SDL_GetTicks();
        for (;;) {
            if (x.XCheckTypedWindowEvent(display, window, type, &event)) return true;
            if (SDL_GetTicks() - start >= limitMs) return false;
            if (pumpSdlEvents) SDL_PumpEvents();
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            auto before = std::chrono::steady_clock::now();
            poll(&connection, 1, static_cast<int>(kClipboardPollMs));
            auto waited = std::chrono::steady_clock::now() - before;
            gClipboardWaits.fetch_add(1, std::memory_order_relaxed);
            gClipboardWaitedMicros.fetch_add(
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()),
                std::memory_order_relaxed);
        }
    }

    // Appends the property's items (32-bit items arrive as longs) and deletes
    // it, which asks an INCR owner for its next chunk. The server is asked
    // for no more than the rest of the transfer's `bound` allows; a property
    // beyond it fails without being read whole.
    PropertyRead readProperty(std::size_t bound, std::vector<unsigned char>& bytes, int& format, Atom& type) {
        std::size_t budget = bound - bytes.size();
        long units = static_cast<long>(budget / 4 + 1);
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (x.XGetWindowProperty(display, window, atomProperty, 0, units, True, AnyPropertyType, &actualType,
                                 &actualFormat, &items, &after, &data) != Success) {
            return PropertyRead::Failed;
        }
        std::size_t itemSize = actualFormat == 32 ? sizeof(long) : actualFormat == 16 ? sizeof(short) : 1;
        bool tooLarge = after != 0 || items > budget / itemSize;
        if (!tooLarge && data && items > 0) bytes.insert(bytes.end(), data, data + items * itemSize);
        if (data) x.XFree(data);
        // A read with delete=True removed the property already; deleting it
        // again could remove the owner's next chunk, written meanwhile.
        if (after != 0) x.XDeleteProperty(display, window, atomProperty);
        x.XFlush(display);
        format = actualFormat;
        type = actualType;
        if (tooLarge) return PropertyRead::TooLarge;
        return actualType == None ? PropertyRead::Absent : PropertyRead::Value;
    }
};

// The clipboard's bytes as an ABGR8888 surface, or null.
SDL_Surface* DecodeClipboardImage(const std::vector<unsigned char>& bytes) {
    SDL_Surface* decoded = GuiDecodeImage(bytes.data(), bytes.size());
    if (!decoded) return nullptr;
    if (decoded->format->format == SDL_PIXELFORMAT_ABGR8888) return decoded;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(decoded);
    return converted;
}

// Whether SDL's windows live on X11, so that the clipboard SDL offers is the
// one read here.
bool SdlOnX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

// An SDL_RWops that appends everything written to a byte vector.
SDL_RWops* ByteVectorWriter(std::vector<unsigned char>& bytes) {
    SDL_RWops* writer = SDL_AllocRW();
    if (!writer) return nullptr;
    writer->type = SDL_RWOPS_UNKNOWN;
    writer->hidden.unknown.data1 = &bytes;
    writer->size = [](SDL_RWops* context) -> Sint64 {
        return static_cast<Sint64>(static_cast<std::vector<unsigned char>*>(context->hidden.unknown.data1)->size());
    };
    writer->seek = [](SDL_RWops* context, Sint64, int) -> Sint64 {
        return static_cast<Sint64>(static_cast<std::vector<unsigned char>*>(context->hidden.unknown.data1)->size());
    };
    writer->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    writer->write = [](SDL_RWops* context, const void* data, size_t size, size_t count) -> size_t {
        auto* out = static_cast<std::vector<unsigned char>*>(context->hidden.unknown.data1);
        const auto* from = static_cast<const unsigned char*>(data);
        out->insert(out->end(), from, from + size * count);
        return count;
    };
    writer->close = [](SDL_RWops* context) -> int {
        SDL_FreeRW(context);
        return 0;
    };
    return writer;
}

// The owner thread's body: owns CLIPBOARD on a connection of its own and
// answers requests until stopped or until another client takes the clipboard.
void ServeClipboardImage(std::vector<unsigned char> png, std::promise<bool> promise, std::atomic<bool>* stop) {
    bool promised = false;
    try {
        X11ClipboardConnection c;
        const X11Api& x = c.x;
        if (!c.open()) {
            promised = true;
            promise.set_value(false);
            return;
        }
        // The PNG goes out in one property: no INCR on this side.
        long maxRequest = x.XExtendedMaxRequestSize(c.display);
        if (maxRequest < 1) maxRequest = x.XMaxRequestSize(c.display);
        if (maxRequest * 4 - 1024 < static_cast<long>(png.size())) {
            promised = true;
            promise.set_value(false);
            return;
        }
        x.XSetSelectionOwner(c.display, c.atomClipboard, c.window, CurrentTime);
        x.XFlush(c.display);
        bool owner = x.XGetSelectionOwner(c.display, c.atomClipboard) == c.window;
        promised = true;
        promise.set_value(owner);
        if (!owner) return;

        bool cleared = false;
        while (!stop->load() && !cleared) {
            while (x.XPending(c.display) > 0) {
                XEvent event;
                x.XNextEvent(c.display, &event);
                if (event.type == SelectionClear) {
                    cleared = true;
                } else if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent& request = event.xselectionrequest;
                    XEvent answer = X11SelectionNotify(request);
                    if (request.target == c.atomTargets) {
                        Atom targets[2] = {c.atomTargets, c.atomPng};
                        x.XChangeProperty(c.display, request.requestor, answer.xselection.property, XA_ATOM, 32,
                                          PropModeReplace, reinterpret_cast<unsigned char*>(targets), 2);
                    } else if (request.target == c.atomPng) {
                        x.XChangeProperty(c.display, request.requestor, answer.xselection.property, c.atomPng, 8,
                                          PropModeReplace, png.data(), static_cast<int>(png.size()));
                    } else {
                        answer.xselection.property = None;
                    }
                    x.XSendEvent(c.display, request.requestor, False, NoEventMask, &answer);
                    x.XFlush(c.display);
                }
            }
            SDL_Delay(5);
        }
    } catch (...) {
        if (!promised) promise.set_exception(std::current_exception());
    }
}

// The one owner thread. At exit it is stopped and joined, so a process that
// still offers an image ends at once and never with a running thread.
struct ClipboardOwner {
    std::mutex turn;  // setImage calls take turns
    std::thread thread;
    std::atomic<bool> stop{false};

    void stopThread() {
        stop = true;
        if (thread.joinable()) thread.join();
        stop = false;
    }

    ~ClipboardOwner() { stopThread(); }
};

ClipboardOwner gClipboardOwner;

}  // namespace

GuiClipboardWaits GuiClipboardWaitTotals() {
    return {gClipboardWaits.load(std::memory_order_relaxed), gClipboardWaitedMicros.load(std::memory_order_relaxed)};
}

bool GuiClipboard::hasImage() {
    X11ClipboardConnection c;
    if (!c.open()) return false;
    std::vector<unsigned char> bytes;
    int format = 0;
    c.pumpSdlEvents = SdlOnX11();
    using Transfer = X11ClipboardConnection::Transfer;
    if (c.readSelection(c.atomTargets, kGuiClipboardMaxTransferBytes, bytes, format) != Transfer::Done || format != 32)
        return false;
    for (std::size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
        unsigned long atom = 0;
        std::memcpy(&atom, bytes.data() + i, sizeof atom);
        if (atom == c.atomPng) return true;
    }
    return false;
}

SDL_Surface* GuiClipboard::getImage() {
    std::vector<unsigned char> bytes;
    {
        X11ClipboardConnection c;
        if (!c.open()) return nullptr;
        int format = 0;
        c.pumpSdlEvents = SdlOnX11();
        if (c.readSelection(c.atomPng, kGuiClipboardMaxTransferBytes, bytes, format) !=
                X11ClipboardConnection::Transfer::Done ||
            format != 8 || bytes.empty()) {
            return nullptr;
        }
    }
    return DecodeClipboardImage(bytes);
}

GuiClipboard::TextRead GuiClipboard::getText(std::string& text) {
    text.clear();
    X11ClipboardConnection c;
    // Without an owner SDL reads the old cut buffer, which needs no transfer.
    if (!SdlOnX11() || !c.open() || c.x.XGetSelectionOwner(c.display, c.atomClipboard) == None) {
        if (char* raw = SDL_GetClipboardText()) {
            text = raw;
            SDL_free(raw);
        }
        if (text.size() <= kGuiClipboardMaxTextBytes) return TextRead::Text;
        text.clear();
        return TextRead::TooLarge;
    }
    c.pumpSdlEvents = true;
    std::vector<unsigned char> bytes;
    int format = 0;
    switch (c.readSelection(c.atomUtf8, kGuiClipboardMaxTextBytes, bytes, format)) {
    case X11ClipboardConnection::Transfer::Done:
        break;
    case X11ClipboardConnection::Transfer::Refused:
        return TextRead::Text;  // no text on offer
    case X11ClipboardConnection::Transfer::TooLarge:
        return TextRead::TooLarge;
    case X11ClipboardConnection::Transfer::NoAnswer:
        return TextRead::NotDelivered;
    }
    if (format != 8) return TextRead::Text;
    // As SDL hands it over: up to the first zero byte.
    text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    return TextRead::Text;
}

bool GuiEncodePng(SDL_Surface* surface, std::vector<unsigned char>& png) {
    png.clear();
    SDL_RWops* writer = ByteVectorWriter(png);
    if (!writer) return false;
    if (IMG_SavePNG_RW(surface, writer, 1) != 0) return false;
    if (png.empty()) SDL_SetError("keine Bytes geschrieben");
    return !png.empty();
}

bool GuiClipboard::setImage(SDL_Surface* surface) {
    if (!surface || !X11ClipboardFunctions().available) return false;
    std::vector<unsigned char> png;
    if (!GuiEncodePng(surface, png)) return false;

    std::lock_guard<std::mutex> lock(gClipboardOwner.turn);
    gClipboardOwner.stopThread();
    std::promise<bool> promise;
    std::future<bool> ready = promise.get_future();
    gClipboardOwner.thread =
        std::thread(ServeClipboardImage, std::move(png), std::move(promise), &gClipboardOwner.stop);
    return ready.get();
}
