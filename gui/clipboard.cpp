// Clipboard images over X11: every read opens a short-lived connection of its
// own, and the image we offer is served by one owner thread with another.
#include "gui/clipboard.h"

#include "gui/clipboard_internal.h"
#include "gui/x11_events_internal.h"
#include "gui/x11_library.h"

#include "core/mutex.h"
#include "core/thread.h"

#include <SDL.h>
#include <SDL_image.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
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

    // One transfer of the CLIPBOARD selection converted to `target`, whole or
    // in INCR chunks, bounded by kGuiClipboardMaxTransferBytes.
    bool readSelection(Atom target, std::vector<unsigned char>& bytes, int& format) {
        bytes.clear();
        format = 0;
        if (x.XGetSelectionOwner(display, atomClipboard) == None) return false;
        x.XConvertSelection(display, atomClipboard, target, atomProperty, window, CurrentTime);
        x.XFlush(display);
        XEvent event;
        if (!waitFor(SelectionNotify, kClipboardAnswerMs, event)) return false;
        if (event.xselection.property == None) return false;  // the owner refused the target
        Atom type = None;
        if (readProperty(bytes, format, type) != PropertyRead::Value) return false;
        if (type != atomIncr) return true;

        // The INCR property holds a lower bound of the size: a claim beyond
        // the bound fails at once, a smaller one sizes the buffer.
        std::uint64_t announced = 0;
        if (format == 32 && bytes.size() >= sizeof(long)) {
            long value = 0;
            std::memcpy(&value, bytes.data(), sizeof value);
            announced = static_cast<unsigned long>(value);
        }
        if (announced > kGuiClipboardMaxTransferBytes) return false;
        bytes.clear();
        bytes.reserve(static_cast<std::size_t>(announced));
        for (;;) {
            if (!waitFor(PropertyNotify, kClipboardChunkMs, event)) return false;
            if (event.xproperty.atom != atomProperty || event.xproperty.state != PropertyNewValue) {
                continue;
            }
            std::size_t before = bytes.size();
            int chunkFormat = 0;
            PropertyRead read = readProperty(bytes, chunkFormat, type);
            if (read == PropertyRead::Failed) return false;
            // A notice whose property is already gone is stale (it announced
            // the INCR property itself, deleted above): not the end.
            if (read == PropertyRead::Absent) continue;
            format = chunkFormat;                     // the data's, not the INCR property's
            if (bytes.size() == before) return true;  // the zero-length chunk ends it
        }
    }

private:
    enum class PropertyRead { Value, Absent, Failed };

    // Waits for an event of `type` on the hidden window: checks at once, then
    // again whenever the server sent something and at least every 2 ms, and
    // gives up after `limitMs`. Waking on arrival instead of sleeping out the
    // 2 ms matters for INCR, where every chunk is one such wait.
    bool waitFor(int type, Uint32 limitMs, XEvent& event) {
        Uint32 start = SDL_GetTicks();
        for (;;) {
            if (x.XCheckTypedWindowEvent(display, window, type, &event)) return true;
            if (SDL_GetTicks() - start >= limitMs) return false;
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
    // for no more than the rest of the transfer's bound allows; a property
    // beyond it fails without being read whole.
    PropertyRead readProperty(std::vector<unsigned char>& bytes, int& format, Atom& type) {
        std::size_t budget = kGuiClipboardMaxTransferBytes - bytes.size();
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
        if (tooLarge) return PropertyRead::Failed;
        return actualType == None ? PropertyRead::Absent : PropertyRead::Value;
    }
};

std::uint32_t ReadBigEndian(const unsigned char* p, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | p[i];
    return value;
}

std::uint32_t ReadLittleEndian(const unsigned char* p, int n) {
    std::uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

bool JpegHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    std::size_t i = 2;
    while (i + 2 <= size) {
        if (data[i] != 0xFF) return false;
        unsigned marker = data[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return false;                  // end or scan before any frame
        if (i + 2 > size) return false;
        std::size_t length = ReadBigEndian(data + i, 2);
        if (length < 2) return false;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 7 > size) return false;
            height = ReadBigEndian(data + i + 3, 2);
            width = ReadBigEndian(data + i + 5, 2);
            return true;
        }
        i += length;
    }
    return false;
}

// A GIF is decoded frame by frame on a canvas of the logical screen: the
// larger of the screen and the first frame bounds what is allocated.
bool GifHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (size < 13) return false;
    width = ReadLittleEndian(data + 6, 2);
    height = ReadLittleEndian(data + 8, 2);
    std::size_t i = 13;
    if (data[10] & 0x80) i += std::size_t{3} << ((data[10] & 7) + 1);
    while (i < size) {
        if (data[i] == 0x2C) {  // image descriptor
            if (i + 9 > size) return false;
            width = std::max(width, ReadLittleEndian(data + i + 5, 2));
            height = std::max(height, ReadLittleEndian(data + i + 7, 2));
            return true;
        }
        if (data[i] != 0x21) return false;  // neither an extension nor a frame
        i += 2;
        while (i < size && data[i] != 0) i += std::size_t{data[i]} + 1;
        ++i;
    }
    return false;
}

bool BmpHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (size < 26) return false;
    if (ReadLittleEndian(data + 14, 4) == 12) {  // OS/2 core header, 16-bit sizes
        width = ReadLittleEndian(data + 18, 2);
        height = ReadLittleEndian(data + 20, 2);
        return true;
    }
    auto w = static_cast<std::int32_t>(ReadLittleEndian(data + 18, 4));
    auto h = static_cast<std::int32_t>(ReadLittleEndian(data + 22, 4));
    if (w <= 0 || h == INT32_MIN) return false;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h < 0 ? -h : h);  // negative: rows top-down
    return true;
}

// The clipboard's bytes as an ABGR8888 surface, or null. The size in the
// header is checked first, so a few bytes claiming a gigantic image cost
// nothing.
SDL_Surface* DecodeClipboardImage(const std::vector<unsigned char>& bytes) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!GuiImageHeaderSize(bytes.data(), bytes.size(), width, height)) return nullptr;
    if (width == 0 || height == 0 || std::uint64_t{width} * std::uint64_t{height} > kGuiClipboardMaxPixels) {
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) return nullptr;
    SDL_Surface* decoded = IMG_Load_RW(source, 1);
    if (!decoded) return nullptr;
    if (decoded->format->format == SDL_PIXELFORMAT_ABGR8888) return decoded;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(decoded);
    return converted;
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

// The owner thread's first word to the setImage call that started it: whether
// it owns the clipboard, or what it threw before it could tell.
struct ClipboardAnswer {
    CoreMutex lock;
    CoreCondition given;
    bool ready = false;
    bool owner = false;
    std::exception_ptr failure;

    void give(bool isOwner, std::exception_ptr thrown = nullptr) {
        CoreLock held(lock);
        owner = isOwner;
        failure = std::move(thrown);
        ready = true;
        given.notifyAll();
    }

    bool take() {
        CoreLock held(lock);
        while (!ready) given.wait(held);
        ready = false;
        if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
        return owner;
    }
};

// The owner thread's body: owns CLIPBOARD on a connection of its own and
// answers requests until stopped or until another client takes the clipboard.
void ServeClipboardImage(std::vector<unsigned char> png, ClipboardAnswer& caller, std::atomic<bool>* stop) {
    bool answered = false;
    try {
        X11ClipboardConnection c;
        const X11Api& x = c.x;
        if (!c.open()) {
            answered = true;
            caller.give(false);
            return;
        }
        // The PNG goes out in one property: no INCR on this side.
        long maxRequest = x.XExtendedMaxRequestSize(c.display);
        if (maxRequest < 1) maxRequest = x.XMaxRequestSize(c.display);
        if (maxRequest * 4 - 1024 < static_cast<long>(png.size())) {
            answered = true;
            caller.give(false);
            return;
        }
        x.XSetSelectionOwner(c.display, c.atomClipboard, c.window, CurrentTime);
        x.XFlush(c.display);
        bool owner = x.XGetSelectionOwner(c.display, c.atomClipboard) == c.window;
        answered = true;
        caller.give(owner);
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
        if (!answered) caller.give(false, std::current_exception());
    }
}

// The one owner thread. At exit it is stopped and joined, so a process that
// still offers an image ends at once and never with a running thread.
struct ClipboardOwner {
    CoreMutex turn;  // setImage calls take turns
    CoreThread thread;
    std::atomic<bool> stop{false};
    ClipboardAnswer answer;  // the running thread's, handed over once

    void stopThread() {
        stop = true;
        thread.join();
        stop = false;
    }

    ~ClipboardOwner() { stopThread(); }
};

ClipboardOwner gClipboardOwner;

}  // namespace

bool GuiImageHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 24 && std::memcmp(data, kPng, 8) == 0) {
        if (std::memcmp(data + 12, "IHDR", 4) != 0) return false;
        width = ReadBigEndian(data + 16, 4);
        height = ReadBigEndian(data + 20, 4);
        return true;
    }
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
        return JpegHeaderSize(data, size, width, height);
    }
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        return GifHeaderSize(data, size, width, height);
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return BmpHeaderSize(data, size, width, height);
    return false;
}

GuiClipboardWaits GuiClipboardWaitTotals() {
    return {gClipboardWaits.load(std::memory_order_relaxed), gClipboardWaitedMicros.load(std::memory_order_relaxed)};
}

bool GuiClipboard::hasImage() {
    X11ClipboardConnection c;
    if (!c.open()) return false;
    std::vector<unsigned char> bytes;
    int format = 0;
    if (!c.readSelection(c.atomTargets, bytes, format) || format != 32) return false;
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
        if (!c.readSelection(c.atomPng, bytes, format) || format != 8 || bytes.empty()) {
            return nullptr;
        }
    }
    return DecodeClipboardImage(bytes);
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

    CoreLock lock(gClipboardOwner.turn);
    gClipboardOwner.stopThread();
    ClipboardOwner& owner = gClipboardOwner;
    if (!owner.thread.start([&owner, png = std::move(png)]() mutable {
            ServeClipboardImage(std::move(png), owner.answer, &owner.stop);
        }))
        return false;
    return owner.answer.take();
}
