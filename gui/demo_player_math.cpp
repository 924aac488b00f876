// The screenplay player's arithmetic on stored words: step times at a speed
// factor, movement times, desktop and window coordinates. Kept free of
// windows so that it can be checked on any screenplay that loads.
#include <algorithm>
#include <cmath>

#include "gui/demo_runner.h"

namespace {

// Window coordinates stay well inside int, so that the drawing and the
// relative motion computed from them (sprite cells, ring, xrel) cannot
// overflow either; a window is never this large.
constexpr long kDemoCoordinateLimit = 1L << 30;

}  // namespace

double GuiDemoScaledTime(double seconds, double speed) { return seconds / speed; }

double GuiDemoMoveTime(float fromX, float fromY, float toX, float toY, double mouseSpeed, double speed) {
    const double distance = std::hypot(double(toX) - double(fromX), double(toY) - double(fromY));
    return std::clamp(distance / mouseSpeed, 0.5, 2.0) / speed;
}

float GuiDemoOffset(int windowPosition, int offset) {
    // In double: an offset near the int limit plus a position overflows int.
    return static_cast<float>(double(windowPosition) + double(offset));
}

int GuiDemoWindowCoordinate(float desktop, int windowPosition) {
    if (!std::isfinite(desktop)) return 0;
    // Every desktop coordinate the player makes lies within two ints' sum,
    // far inside long.
    const long rounded = std::lroundf(std::clamp(desktop, -4.0e9f, 4.0e9f));
    return static_cast<int>(std::clamp(rounded - long(windowPosition), -kDemoCoordinateLimit, kDemoCoordinateLimit));
}

float GuiDemoEase(double p) {
    const double e = p * p * (3 - 2 * p);
    return static_cast<float>(e);
}
