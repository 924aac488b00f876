// The X events the clipboard and the drag source send, field by field: the
// X server passes on whatever they hold, so the drag and clipboard tests
// see a wrong field only where their other side happens to read it.
#include <gtest/gtest.h>

#include "gui/x11_events_internal.h"

#include <array>
#include <climits>

namespace {

// Never opened: the events only carry the pointer.
Display* FakeDisplay() {
    // Static, so each call returns the same address and the pointer outlives the call: the tests
    // compare an event's display with the result of a second FakeDisplay() call.
    static char standIn;
    return reinterpret_cast<Display*>(&standIn);
}

TEST(X11EventsTest, ClientMessageCarriesWindowTypeAndFiveLongs) {
    struct Case {
        const char* name;
        Window window;
        Atom type;
        std::array<long, 5> data;
    };
    // In the second and last cases the five data values all differ, so a swapped or repeated index
    // shows. The last case needs a 64-bit long: 0x123456789A and 1L << 40 do not fit in 32 bits
    // and must still come through whole.
    const Case cases[] = {
        {"all zero", 0, 0, {0, 0, 0, 0, 0}},
        {"each long its own", 0x2A00001, 301, {0x1E00003, 1, 2, 3, 4}},
        {"the extremes of a long", 7, 9, {LONG_MIN, LONG_MAX, -1, LONG_MAX, LONG_MIN}},
        {"beyond 32 bits", 0xFFFFFFFF, 0x7FFFFFFF, {0x123456789AL, -0x123456789AL, 1L << 40, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XEvent event = X11ClientMessage(FakeDisplay(), c.window, c.type, c.data);
        const XClientMessageEvent& m = event.xclient;
        EXPECT_EQ(m.type, ClientMessage);
        // The serial and send_event stay zero on the sending side, because the X server sets both
        // when it passes a sent event on.
        EXPECT_EQ(m.serial, 0u);
        EXPECT_EQ(m.send_event, False);
        EXPECT_EQ(m.display, FakeDisplay());
        EXPECT_EQ(m.window, c.window);
        EXPECT_EQ(m.message_type, c.type);
        // Format 32 goes together with data.l: Xlib keeps 32-bit items in longs, so the values sit
        // in l[0] to l[4] even where a long has 64 bits.
        EXPECT_EQ(m.format, 32);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(m.data.l[i], c.data[std::size_t(i)]) << "l[" << i << "]";
    }
}

TEST(X11EventsTest, SelectionNotifyAnswersItsRequest) {
    struct Case {
        const char* name;
        Atom property;          // the request's
        Atom expectedProperty;  // the answer's
    };
    constexpr Atom kTarget = 411;
    // ICCCM lets an owner answer a request without a property by using the target's atom as the
    // property. So None becomes 411 in the answer, while 523 comes back as 523.
    const Case cases[] = {
        {"a property named", 523, 523},
        {"no property named (an old client)", None, kTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XSelectionRequestEvent request{};
        request.type = SelectionRequest;
        // Serial 88 and send_event True differ from the zeros expected in the answer, so an answer
        // that copied the request's header would fail below.
        request.serial = 88;
        request.send_event = True;
        request.display = FakeDisplay();
        request.owner = 0x1E00003;
        request.requestor = 0x2A00001;
        request.selection = 307;
        request.target = kTarget;
        request.property = c.property;
        request.time = 123456789;
        XEvent answer = X11SelectionNotify(request);
        const XSelectionEvent& a = answer.xselection;
        EXPECT_EQ(a.type, SelectionNotify);
        EXPECT_EQ(a.serial, 0u);
        EXPECT_EQ(a.send_event, False);
        EXPECT_EQ(a.display, FakeDisplay());
        EXPECT_EQ(a.requestor, request.requestor);
        EXPECT_EQ(a.selection, request.selection);
        EXPECT_EQ(a.target, request.target);
        EXPECT_EQ(a.property, c.expectedProperty);
        EXPECT_EQ(a.time, request.time);
    }
}

// Each type's fields are read through its own member of the union, as Xlib
// reads them when it sends the event.
template <typename PointerEvent>
void ExpectPlace(const PointerEvent& e, int type, Window window, Window root) {
    EXPECT_EQ(e.type, type);
    EXPECT_EQ(e.serial, 0u);
    EXPECT_EQ(e.send_event, False);
    EXPECT_EQ(e.display, FakeDisplay());
    EXPECT_EQ(e.window, window);
    EXPECT_EQ(e.root, root);
    // None and CurrentTime are signed constants; the casts give both sides of the comparison the
    // same unsigned type.
    EXPECT_EQ(e.subwindow, Window(None));
    EXPECT_EQ(e.time, Time(CurrentTime));
    // These four are the coordinates that PointerEventsCarryTheirPlaceInEachType passes in, so
    // change them in both places. They all differ, which exposes a mix-up of x and y or of window
    // and root coordinates.
    EXPECT_EQ(e.x, -12);
    EXPECT_EQ(e.y, 345);
    EXPECT_EQ(e.x_root, 678);
    EXPECT_EQ(e.y_root, -9);
    EXPECT_EQ(e.same_screen, True);
}

TEST(X11EventsTest, PointerEventsCarryTheirPlaceInEachType) {
    struct Case {
        int type;
        const char* name;
    };
    const Case cases[] = {
        {ButtonPress, "ButtonPress"}, {ButtonRelease, "ButtonRelease"}, {MotionNotify, "MotionNotify"},
        {EnterNotify, "EnterNotify"}, {LeaveNotify, "LeaveNotify"},
    };
    constexpr Window kWindow = 0x2A00001, kRoot = 0x1E3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XEvent event = X11PointerEvent(c.type, FakeDisplay(), kWindow, kRoot, -12, 345, 678, -9);
        // The type decides which member of the union is read. EnterNotify and LeaveNotify share
        // xcrossing and land in the default branch, so a type added to the cases needs a branch of
        // its own unless it is a crossing event too.
        switch (c.type) {
        case ButtonPress:
        case ButtonRelease:
            ExpectPlace(event.xbutton, c.type, kWindow, kRoot);
            EXPECT_EQ(event.xbutton.state, 0u);
            EXPECT_EQ(event.xbutton.button, 0u);
            break;
        case MotionNotify:
            ExpectPlace(event.xmotion, c.type, kWindow, kRoot);
            EXPECT_EQ(event.xmotion.state, 0u);
            EXPECT_EQ(event.xmotion.is_hint, 0);
            break;
        default:
            ExpectPlace(event.xcrossing, c.type, kWindow, kRoot);
            EXPECT_EQ(event.xcrossing.mode, 0);
            EXPECT_EQ(event.xcrossing.detail, 0);
            EXPECT_EQ(event.xcrossing.focus, False);
            EXPECT_EQ(event.xcrossing.state, 0u);
            break;
        }
    }
}

}  // namespace
