// File drag-out against an XDND target window under Xvfb: xdotool holds,
// moves and releases the pointer while dragFiles runs.
#include <gtest/gtest.h>

#include "gui/drag_source.h"
#include "gui/x11_library.h"
#include "tests/gui/x11_support.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Result = GuiDragSource::Result;
using Target = X11TestXdndTarget;

// One path has a blank and the other two non-ASCII bytes, so the two data formats below must
// differ.
const std::vector<std::string> kPaths = {"/tmp/a b.png", "/home/\xC3\xBC"};
// In the URI list every entry ends with CR LF, the last one too. The plain text has the raw paths
// with a line feed between them and none at the end.
const std::string kUriList = "file:///tmp/a%20b.png\r\nfile:///home/%C3%BC\r\n";
const std::string kPlainText = "/tmp/a b.png\n/home/\xC3\xBC";

// Where things lie on the 1280 x 1024 screen (no window manager moves them).
constexpr int kSdlX = 50, kSdlY = 50, kSdlW = 300, kSdlH = 200;
// The target covers x 500 to 699 and the other window 800 to 999, both y 100 to 299, while the SDL
// window ends at x 349. None overlap, so a point 100 pixels into one of them lies over that window
// alone.
constexpr int kTargetX = 500, kTargetY = 100;
constexpr int kOtherX = 800, kOtherY = 100;
constexpr int kSize = 200;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// A version of 0 makes a window without XdndAware, as DropOutcomes uses it.
Target::Options TargetAt(int x, int y, long version = 5) {
    Target::Options o;
    o.x = x;
    o.y = y;
    o.width = kSize;
    o.height = kSize;
    o.version = version;
    return o;
}

std::vector<std::string> Names(Target& target) {
    std::vector<std::string> names;
    for (const Target::Message& m : target.messages()) names.push_back(m.name);
    return names;
}

// The pointer's cursor as the screen shows it (ARGB pixels), for comparing
// the drag's cursors with the font cursors they should be.
struct CursorLook {
    int width = 0, height = 0, hotX = 0, hotY = 0;
    // Row by row without padding, so pixel (x, y) is at y * width + x. An empty vector means that
    // no picture was obtained.
    std::vector<Uint32> pixels;
    bool operator==(const CursorLook&) const = default;
};

// Opens a connection of its own on each call. The drive function can thus look at the screen from
// its thread while dragFiles runs on the other, without the two sharing a Display.
CursorLook CurrentCursor() {
    CursorLook look;
    Display* display = XOpenDisplay(nullptr);
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        look = {image->width, image->height, image->xhot, image->yhot, {}};
        for (int i = 0; i < image->width * image->height; ++i) {
            // XFixes hands out the pixels as unsigned long, which has 64 bits on many systems,
            // with the ARGB value in the low 32. The cast keeps just those.
            look.pixels.push_back(Uint32(image->pixels[i]));
        }
        XFree(image);
    }
    XCloseDisplay(display);
    return look;
}

// How a font cursor looks: shown over a window of its own, without a grab.
CursorLook FontCursorLook(unsigned int shape) {
    Display* display = XOpenDisplay(nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 1000, 800, 60, 60, 0, 0, 0);
    Cursor cursor = XCreateFontCursor(display, shape);
    XDefineCursor(display, window, cursor);
    XMapRaised(display, window);
    // Xdo moves the pointer from outside this connection, so the server must have handled the
    // mapping and the cursor before that.
    XSync(display, False);
    // The middle of the 60 x 60 window at (1000, 800). As this moves the real pointer, callers
    // take their font cursor looks before they put the pointer where the drag begins.
    Xdo("mousemove 1030 830");
    CursorLook look;
    // Tries for about a second, and returns an empty look if no cursor could be read.
    for (int i = 0; i < 100 && look.pixels.empty(); ++i) {
        SDL_Delay(10);
        CursorLook now = CurrentCursor();
        // Two looks in a row must agree, so that a cursor caught while it is changing is not taken
        // as the reference.
        if (now.width > 0 && now == CurrentCursor()) look = now;
    }
    XDestroyWindow(display, window);
    XFreeCursor(display, cursor);
    XCloseDisplay(display);
    return look;
}

// Waits up to `timeoutMs` for the screen to show `expected`.
bool CursorBecomes(const CursorLook& expected, int timeoutMs) {
    // Counts just the pauses and not the time the looks take, so the real wait can be longer than
    // timeoutMs.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (CurrentCursor() == expected) return true;
        SDL_Delay(10);
    }
    return false;
}

// Saves a cursor eight times enlarged as build/screenshots/<name>.png.
void SaveCursor(const CursorLook& look, const std::string& name) {
    std::string folder = std::string(TAVRI_SOURCE_DIR) + "/build/screenshots";
    std::filesystem::create_directories(folder);
    SDL_Surface* shot =
        SDL_CreateRGBSurfaceWithFormat(0, look.width * 8, look.height * 8, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(shot, nullptr, 0xFFC0C0C0);
    for (int y = 0; y < look.height * 8; ++y) {
        // The pitch is in bytes and may be more than width * 4, so the row's start is worked out
        // in bytes before the cast to pixels.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(shot->pixels) + y * shot->pitch);
        for (int x = 0; x < look.width * 8; ++x) {
            // Dividing by 8 makes each cursor pixel a block of 8 x 8: columns 16 to 23 all read
            // source column 2.
            Uint32 p = look.pixels[std::size_t((y / 8) * look.width + x / 8)];
            // A pixel with any alpha is drawn fully opaque, and one with alpha 0 keeps the grey
            // ground.
            if (p >> 24) row[x] = p | 0xFF000000u;
        }
    }
    IMG_SavePNG(shot, (folder + "/" + name + ".png").c_str());
    SDL_FreeSurface(shot);
}

// All tests share one SDL window, made once for the suite. dragFiles blocks the test's thread
// until the drag is over, so DragWhile puts the pointer's movements on a second thread. TearDown
// brings button and event queue back to rest, because the pointer belongs to the whole screen and
// would carry a held button into the next test.
class DragSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("drag", kSdlX, kSdlY, kSdlW, kSdlH, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        // Gives the window at least 100 ms to appear while its events are taken in. The flush then
        // drops these start-up events, so that tests meet only what they cause.
        for (int i = 0; i < 50; ++i) {
            SDL_PumpEvents();
            SDL_Delay(2);
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static void TearDownTestSuite() {
        SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    void TearDown() override {
        // A test that stops at a failed ASSERT after its `mousedown 1` gets here with the button
        // still held.
        if (X11TestButtonHeld()) Xdo("mouseup 1");
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // Runs dragFiles while `drive` moves the pointer on a thread of its own;
    // the button is let go at the end whatever happened.
    static Result DragWhile(SDL_Window* window, const std::function<void()>& drive,
                            Clock::time_point* returned = nullptr) {
        // The release follows even when drive returns early because a wait ran out. Without it
        // dragFiles would go on waiting for the button and the test would hang.
        std::thread driver([&] {
            drive();
            Xdo("mouseup 1");
        });
        Result result = GuiDragSource::dragFiles(window, kPaths);
        // Taken before the join, which also waits for the driver's last xdotool call and would
        // spoil the timings.
        if (returned) *returned = Clock::now();
        // drive refers to the caller's local variables, so the thread must have ended before this
        // returns. The join also lets the caller read what drive wrote without a lock.
        driver.join();
        return result;
    }

    static SDL_Window* window_;
};

SDL_Window* DragSourceTest::window_ = nullptr;

// The encoding goes byte by byte: letters, digits, `-._~` and the slash stay, and anything else
// becomes % and two capital hex digits. The two bytes of one umlaut thus give %C3%BC. Bytes that
// are not valid UTF-8, such as FF, are treated the same way.
TEST_F(DragSourceTest, FileUriKeepsOnlyUnreservedBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/a b.png", "file:///tmp/a%20b.png"},
        {"/home/\xC3\xBC", "file:///home/%C3%BC"},
        {"/x/-._~/AZaz09", "file:///x/-._~/AZaz09"},
        {"/a%b#c?d+e:f\\g", "file:///a%25b%23c%3Fd%2Be%3Af%5Cg"},
        {std::string("/\x01\x7F\xFF", 4), "file:///%01%7F%FF"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(GuiDragSource::fileUri(path), uri) << path;
}

TEST_F(DragSourceTest, ResultNames) {
    EXPECT_STREQ(GuiDragSource::resultName(Result::Dropped), "dropped");
    EXPECT_STREQ(GuiDragSource::resultName(Result::Cancelled), "cancelled");
    EXPECT_STREQ(GuiDragSource::resultName(Result::Failed), "failed");
    // A value outside the three results also gets a name, not a null pointer.
    EXPECT_STREQ(GuiDragSource::resultName(Result(7)), "failed");
}

TEST_F(DragSourceTest, FailsAtOnceWhenItCannotStart) {
    struct Case {
        const char* name;
        const char* library;  // null: the real one
        bool display;
        std::vector<std::string> paths;
    };
    // The cases stop at different steps: no paths to offer, a library that does not load, one that
    // loads but has no X functions in it (libc), and a display that cannot be opened.
    const Case cases[] = {
        {"no paths", nullptr, true, {}},
        {"no libX11", "libX11-absent.so.6", true, kPaths},
        {"libX11 without its functions", "libc.so.6", true, kPaths},
        {"no display", nullptr, false, kPaths},
    };
    // Copied into a string because unsetenv may invalidate the pointer that getenv returned.
    std::string display = std::getenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11UseLibraryForTesting(c.library);
        if (!c.display) unsetenv("DISPLAY");
        auto start = Clock::now();
        EXPECT_EQ(GuiDragSource::dragFiles(nullptr, c.paths), Result::Failed);
        // Less than the half second that the attempts to grab the pointer take, so these cases
        // must give up before them.
        EXPECT_LT(SecondsBetween(start, Clock::now()), 0.2);
        setenv("DISPLAY", display.c_str(), 1);
    }
    // The choice of library outlasts the test, so without this the later drags would still use the
    // last replacement.
    X11UseLibraryForTesting(nullptr);
}

TEST_F(DragSourceTest, FailsWhenThePointerCannotBeGrabbed) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // While one client holds the pointer, the server refuses a grab by another, which is what
    // dragFiles meets here. Closing the connection at the end gives the pointer free again.
    ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XSync(other, False);
    auto start = Clock::now();
    EXPECT_EQ(GuiDragSource::dragFiles(nullptr, kPaths), Result::Failed);
    EXPECT_GE(SecondsBetween(start, Clock::now()), 0.45) << "50 attempts, 10 ms apart";
    XCloseDisplay(other);
}

// Every row first drags over an accepting or refusing target and waits for its first position
// message. Rows with another window or the program's own then move on to it, and the first target
// must get XdndLeave and no drop. The last number is the version announced in XdndEnter, the lower
// of 5 and the target's own: 7 gives 5, 4 gives 4.
TEST_F(DragSourceTest, DropOutcomes) {
    struct Case {
        const char* name;
        Target::Options target;
        std::optional<Target::Options> other;  // dragged on to it before the release
        bool toOwnWindow;                      // dragged on to the program's window instead
        Result result;
        long enterVersion;
    };
    Target::Options refusing = TargetAt(kTargetX, kTargetY);
    refusing.accept = false;
    Target::Options proxied = TargetAt(kTargetX, kTargetY);
    proxied.proxy = true;
    const Case cases[] = {
        {"accepting target", TargetAt(kTargetX, kTargetY), {}, false, Result::Dropped, 5},
        {"accepting target of version 4", TargetAt(kTargetX, kTargetY, 4), {}, false, Result::Dropped, 4},
        {"accepting target of version 7", TargetAt(kTargetX, kTargetY, 7), {}, false, Result::Dropped, 5},
        {"accepting target behind an XdndProxy", proxied, {}, false, Result::Dropped, 5},
        {"refusing target", refusing, {}, false, Result::Cancelled, 5},
        {"window without XdndAware", TargetAt(kTargetX, kTargetY), TargetAt(kOtherX, kOtherY, 0), false,
         Result::Cancelled, 5},
        {"XDND version 2", TargetAt(kTargetX, kTargetY), TargetAt(kOtherX, kOtherY, 2), false, Result::Cancelled, 5},
        {"the program's own window", TargetAt(kTargetX, kTargetY), {}, true, Result::Cancelled, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target target(c.target);
        std::optional<Target> other;
        if (c.other) other.emplace(*c.other);
        bool moveOn = c.other || c.toOwnWindow;
        // The button has to be down before dragFiles starts, since a drag that finds it up ends at
        // once (see ButtonAlreadyUpDropsAtOnce).
        ASSERT_TRUE(Xdo("mousemove " + At(kTargetX + 100, kTargetY + 100) + " mousedown 1"));
        Clock::time_point returned;
        Result result = DragWhile(
            c.toOwnWindow ? window_ : nullptr,
            [&] {
                if (!target.waitFor("XdndPosition", 1, 5000)) return;
                if (!moveOn) return;
                int x = c.toOwnWindow ? kSdlX + 100 : kOtherX + 100;
                int y = c.toOwnWindow ? kSdlY + 100 : kOtherY + 100;
                Xdo("mousemove " + At(x, y));
                // Holds back the release until the drag has left the first target, so that the
                // result is decided by where the pointer is now.
                target.waitFor("XdndLeave", 1, 5000);
            },
            &returned);
        EXPECT_EQ(result, c.result);
        std::vector<std::string> names = Names(target);
        // Enter, Position and a closing Drop or Leave are the least a drag sends. Stopping here
        // also keeps the indexes below in range.
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[0], "XdndEnter");
        EXPECT_EQ(names[1], "XdndPosition");
        // XdndEnter carries the version in the top byte of its second data word, so a shift by 24
        // leaves it alone.
        EXPECT_EQ(target.messages()[0].data[1] >> 24, c.enterVersion);
        for (const Target::Message& m : target.messages()) {
            EXPECT_EQ(m.window, target.window()) << m.name;
            // With a proxy the messages are sent to the proxy window, while their window field
            // still names the real target.
            EXPECT_EQ(m.deliveredTo, c.target.proxy ? target.proxyWindow() : target.window()) << m.name;
        }
        if (other) {
            EXPECT_TRUE(Names(*other).empty()) << "not a drop target";
        }
        if (c.result == Result::Dropped) {
            EXPECT_EQ(names.back(), "XdndDrop");
            EXPECT_EQ(target.count("XdndLeave"), 0);
            std::map<std::string, std::string> fetched = target.fetched();
            EXPECT_EQ(fetched["text/uri-list"], kUriList);
            EXPECT_EQ(fetched["UTF8_STRING"], kPlainText);
            // A default time_point means that the target sent no XdndFinished.
            EXPECT_NE(target.finishedAt(), Clock::time_point{});
            EXPECT_LE(target.finishedAt(), returned) << "Dropped only after XdndFinished";
        } else {
            // The target reads its messages on a thread of its own.
            EXPECT_TRUE(target.waitFor("XdndLeave", 1, 2000));
            // Read again, because the first list may have been taken before the Leave arrived.
            names = Names(target);
            EXPECT_EQ(names.back(), "XdndLeave");
            EXPECT_EQ(target.count("XdndDrop"), 0);
        }
    }
}

TEST_F(DragSourceTest, EscapeSendsLeaveAndCancels) {
    Target target(TargetAt(kTargetX, kTargetY));
    ASSERT_TRUE(Xdo("mousemove " + At(kTargetX + 100, kTargetY + 100) + " mousedown 1"));
    // Escape is pressed with the button still down, and DragWhile lets go of it afterwards. The
    // list below is exact: that later release must not add a drop.
    Result result = DragWhile(nullptr, [&] {
        if (target.waitFor("XdndPosition", 1, 5000)) Xdo("key Escape");
    });
    EXPECT_EQ(result, Result::Cancelled);
    EXPECT_TRUE(target.waitFor("XdndLeave", 1, 2000));
    EXPECT_EQ(Names(target), (std::vector<std::string>{"XdndEnter", "XdndPosition", "XdndLeave"}));
}

// The cursor tells the user what a release would do: the hand while the
// target accepts, the circle once it has not answered for 2 s.
TEST_F(DragSourceTest, TargetThatStopsAnsweringCountsAsRefusing) {
    // Both looks are taken before the target exists and the button goes down, as FontCursorLook
    // moves the pointer.
    const CursorLook hand = FontCursorLook(XC_hand2);
    const CursorLook circle = FontCursorLook(XC_circle);
    // An empty hand picture or two equal pictures would make the cursor checks below meaningless.
    ASSERT_FALSE(hand.pixels.empty());
    ASSERT_NE(hand, circle);
    Target::Options options = TargetAt(kTargetX, kTargetY);
    options.answers = 1;
    Target target(options);
    ASSERT_TRUE(Xdo("mousemove " + At(kTargetX + 100, kTargetY + 100) + " mousedown 1"));
    Clock::time_point released, returned;
    // They start as false, so a drive function that gives up early makes the expectations fail.
    bool handWhileAccepted = false, handWhileSilent = false, circleOnceSilent = false;
    Result result = DragWhile(
        nullptr,
        [&] {
            if (!target.waitFor("XdndPosition", 1, 5000)) return;
            handWhileAccepted = CursorBecomes(hand, 1000);
            SaveCursor(CurrentCursor(), "drag_source_accepting");
            // The position this move sends is the last the target answers
            // to; the drag sends it after `moved`, so before moved + 2 s the
            // silence is shorter than 2 s. A look taken later than that (a
            // slow machine) proves nothing either way.
            const Clock::time_point moved = Clock::now();
            Xdo("mousemove " + At(kTargetX + 120, kTargetY + 120));
            if (!target.waitFor("XdndPosition", 2, 5000)) return;
            std::this_thread::sleep_until(moved + std::chrono::milliseconds(1000));
            const bool looksLikeHand = CurrentCursor() == hand;
            handWhileSilent = looksLikeHand || Clock::now() - moved >= std::chrono::seconds(2);
            circleOnceSilent = CursorBecomes(circle, 5000);
            SaveCursor(CurrentCursor(), "drag_source_refusing");
            // Released here rather than by DragWhile, to have the time of the release for the
            // check below.
            Xdo("mouseup 1");
            released = Clock::now();
        },
        &returned);
    EXPECT_TRUE(handWhileAccepted);
    EXPECT_TRUE(handWhileSilent);
    EXPECT_TRUE(circleOnceSilent);
    EXPECT_EQ(result, Result::Cancelled);
    // Far below the ten seconds that an accepted drop waits for XdndFinished: a silent target must
    // not hold up the end of the drag.
    EXPECT_LT(SecondsBetween(released, returned), 1.3);
    EXPECT_TRUE(target.waitFor("XdndLeave", 1, 2000));
    EXPECT_EQ(target.count("XdndDrop"), 0);
    EXPECT_EQ(Names(target).back(), "XdndLeave");
}

// Xlib passes its error handler no pointer for the user's data, so the count has to be global.
int gTestXErrors = 0;

int CountTestXError(Display*, XErrorEvent*) {
    ++gTestXErrors;
    // Returning is what lets the program go on. Xlib ignores the value.
    return 0;
}

// Messages to a window that is gone raise X errors; the drag ignores them
// with a handler of its own (Xlib's default would end the program) and puts
// the previous one back afterwards.
TEST_F(DragSourceTest, TargetThatVanishesIsForgotten) {
    // The handler applies to the whole process, so the one found here must be put back at the end.
    XErrorHandler previous = XSetErrorHandler(CountTestXError);
    std::optional<Target> target;
    target.emplace(TargetAt(kTargetX, kTargetY));
    ASSERT_TRUE(Xdo("mousemove " + At(kTargetX + 100, kTargetY + 100) + " mousedown 1"));
    Result result = DragWhile(nullptr, [&] {
        // Destroys the target on the driver's thread while the drag still counts it as the window
        // under the pointer.
        if (target->waitFor("XdndPosition", 1, 5000)) target.reset();
    });
    EXPECT_EQ(result, Result::Cancelled);
    // XSetErrorHandler returns the handler it replaces. This one call both restores the handler
    // found at the start and shows that the drag had put CountTestXError back.
    EXPECT_EQ(XSetErrorHandler(previous), CountTestXError);
    // Errors raised by the drag's messages must end in its own handler and not reach this one.
    EXPECT_EQ(gTestXErrors, 0);
}

TEST_F(DragSourceTest, AcceptedWithoutFinishedIsDroppedAfterTenSeconds) {
    Target::Options options = TargetAt(kTargetX, kTargetY);
    options.sendFinished = false;
    Target target(options);
    ASSERT_TRUE(Xdo("mousemove " + At(kTargetX + 100, kTargetY + 100) + " mousedown 1"));
    Clock::time_point returned;
    Result result = DragWhile(
        nullptr, [&] { target.waitFor("XdndPosition", 1, 5000); }, &returned);
    EXPECT_EQ(result, Result::Dropped);
    ASSERT_EQ(Names(target).back(), "XdndDrop");
    // Measured from the arrival of XdndDrop, not from the release, so the time spent moving the
    // pointer does not count. As the arrival comes a little after the sending, the lower bound is
    // 9.9 and not 10.
    double waited = SecondsBetween(target.messages().back().when, returned);
    EXPECT_GE(waited, 9.9);
    EXPECT_LT(waited, 11.0);
    EXPECT_EQ(target.fetched()["text/uri-list"], kUriList) << "the data was there all along";
}

// The button is never pressed here, so nothing has to happen during the drag and dragFiles runs
// without DragWhile. The drop goes by where the pointer stands at the start. The point (700, 700)
// is outside all the windows.
TEST_F(DragSourceTest, ButtonAlreadyUpDropsAtOnce) {
    Target target(TargetAt(kTargetX, kTargetY));
    struct Case {
        const char* name;
        int x, y;
        Result result;
    };
    const Case cases[] = {
        {"over the target", kTargetX + 50, kTargetY + 50, Result::Dropped},
        {"over no window", 700, 700, Result::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Xdo("mousemove " + At(c.x, c.y)));
        auto start = Clock::now();
        EXPECT_EQ(GuiDragSource::dragFiles(nullptr, kPaths), c.result);
        EXPECT_LT(SecondsBetween(start, Clock::now()), 1.0);
    }
    EXPECT_EQ(target.fetched()["text/uri-list"], kUriList);
}

// A drag that begins with a press in the program's SDL window.
TEST_F(DragSourceTest, ProgramWindowSeesTheReleaseAndNoDropOfItsOwn) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller has filled in the version beforehand.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window_, &info));
    {
        Display* display = XOpenDisplay(nullptr);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "XdndAware", False), 0, 1, False,
                           XA_ATOM, &type, &format, &items, &after, &data);
        EXPECT_EQ(items, 1u) << "SDL's window takes drops, so only the check keeps ours out";
        if (data) XFree(data);
        XCloseDisplay(display);
    }
    Uint32 ownId = SDL_GetWindowID(window_);
    // Two drops wait in the queue before the drag, one for the program's window and one for an id
    // that is not its own. Afterwards the first must be gone and the second still there.
    for (Uint32 id : {ownId, ownId + 100}) {
        SDL_Event drop{};
        drop.type = SDL_DROPFILE;
        drop.drop.windowID = id;
        // Whoever takes a drop event frees the name with SDL_free, as the loop below does, so it
        // must come from SDL's allocator.
        drop.drop.file = SDL_strdup("/tmp/dropped");
        ASSERT_EQ(SDL_PushEvent(&drop), 1);
    }
    const CursorLook circle = FontCursorLook(XC_circle);
    Target target(TargetAt(kTargetX, kTargetY));
    ASSERT_TRUE(Xdo("mousemove " + At(kSdlX + 100, kSdlY + 100) + " mousedown 1"));
    bool pressed = false;
    for (int i = 0; i < 1000 && !pressed; ++i) {
        SDL_PumpEvents();
        SDL_Event event;
        // Takes just the press out of the queue. SDL_PollEvent would remove the two waiting drops
        // as well.
        pressed = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN) == 1;
        if (!pressed) SDL_Delay(2);
    }
    ASSERT_TRUE(pressed);

    Result result = DragWhile(window_, [&] {
        // Moved before the drag holds the pointer, SDL would see the pointer
        // leave with the button down and let go of the window's mouse focus.
        if (!CursorBecomes(circle, 5000)) return;
        Xdo("mousemove " + At(kTargetX + 100, kTargetY + 100));
        target.waitFor("XdndPosition", 1, 5000);
    });
    EXPECT_EQ(result, Result::Dropped);
    EXPECT_EQ(target.fetched()["text/uri-list"], kUriList);

    bool releaseSeen = false;
    int ownDrops = 0, otherDrops = 0;
    for (int i = 0; i < 100; ++i) {
        SDL_PumpEvents();
        SDL_Event event;
        // Drains the whole queue before releaseSeen is looked at, so the drops are counted even if
        // the release is found in the first round.
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT &&
                event.button.windowID == ownId) {
                releaseSeen = true;
            }
            if (event.type == SDL_DROPFILE) {
                (event.drop.windowID == ownId ? ownDrops : otherDrops)++;
                SDL_free(event.drop.file);
            }
        }
        if (releaseSeen) break;
        SDL_Delay(2);
    }
    EXPECT_TRUE(releaseSeen);
    // Had SDL missed the release, it would go on reporting the left button as held.
    EXPECT_EQ(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK, 0u);
    EXPECT_EQ(ownDrops, 0);
    EXPECT_EQ(otherDrops, 1) << "drops for other windows stay";
}

}  // namespace
