// Screenplays from any bytes. Loading is all or nothing: a refused text leaves
// no steps and names its line; an accepted one holds only steps whose words
// the player's own parsers accept again at run time, with numbers that fit
// what the player does with them (no overflow for UBSan to find): its step
// times at several speed factors, movement targets from any window position
// and the window coordinates of its events stay finite and in range.
#include "fuzz/fuzz_support.h"
#include "gui/demo_runner.h"

#include <climits>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

// The definition of the decimal form: ParseDecimal's quick path for plain
// numbers must agree with it.
bool FuzzStreamDecimal(const std::string& word, double& value) {
    if (word.empty()) return false;
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    in >> value;
    return !in.fail() && in.peek() == std::char_traits<char>::eof() && value >= 0;
}

void FuzzCheckDecimal(const std::string& word) {
    double value = -1;
    FuzzRequire(ParseDecimal(word, value), "a stored time or speed does not parse again");
    FuzzRequire(std::isfinite(value) && value >= 0, "a stored decimal is negative or not finite");
}

void FuzzCheckInteger(const std::string& word) {
    int value = 0;
    FuzzRequire(ParseInteger(word, value), "a stored integer does not parse again");
}

constexpr double kFuzzSpeeds[] = {1e-3, 0.5, 1, 2, 1e6};
constexpr int kFuzzWindowPositions[] = {INT_MIN, -5000, 0, 1280, INT_MAX};

// A stored time at every speed factor: finite (or, for the largest times at
// a tiny speed, infinite without a trap) and never negative.
void FuzzCheckPlayedTime(const std::string& word) {
    double seconds = 0;
    ParseDecimal(word, seconds);
    for (double speed : kFuzzSpeeds) {
        const double t = GuiDemoScaledTime(seconds, speed);
        FuzzRequire(t >= 0, "a played time is negative or not a number");
    }
}

// A movement from the window's position by stored offsets, as the player
// computes it, and the coordinates its events would carry on the way.
void FuzzCheckMovement(const std::string& wordX, const std::string& wordY, double mouseSpeed) {
    int dx = 0, dy = 0;
    ParseInteger(wordX, dx);
    ParseInteger(wordY, dy);
    for (int position : kFuzzWindowPositions) {
        const float toX = GuiDemoOffset(position, dx), toY = GuiDemoOffset(position, dy);
        FuzzRequire(std::isfinite(toX) && std::isfinite(toY), "a movement target is not finite");
        for (double speed : kFuzzSpeeds) {
            const double t = GuiDemoMoveTime(0, 0, toX, toY, mouseSpeed, speed);
            FuzzRequire(t >= 0.5 / speed * 0.999 && t <= 2.0 / speed * 1.001, "a movement time leaves its bounds");
        }
        for (double p : {0.0, 0.37, 1.0}) {
            const float e = GuiDemoEase(p);
            const int x = GuiDemoWindowCoordinate(toX * e, position);
            const int y = GuiDemoWindowCoordinate(toY * e, position / -2);
            FuzzRequire(x >= -(1 << 30) && x <= (1 << 30) && y >= -(1 << 30) && y <= (1 << 30),
                        "an event coordinate leaves the drawable range");
        }
    }
}

void FuzzCheckStep(const GuiDemoRunner::Step& step) {
    const auto& a = step.args;
    switch (step.kind) {
    case GuiDemoRunner::Wait:
        FuzzCheckDecimal(a.at(0));
        FuzzCheckPlayedTime(a[0]);
        break;
    case GuiDemoRunner::Move:
        FuzzCheckInteger(a.at(0));
        FuzzCheckInteger(a.at(1));
        FuzzCheckMovement(a[0], a[1], 500);
        if (a.size() == 3) {
            FuzzCheckDecimal(a[2]);
            FuzzCheckPlayedTime(a[2]);
        }
        break;
    case GuiDemoRunner::MoveTo:
        if (a.size() == 2) {
            FuzzCheckDecimal(a[1]);
            FuzzCheckPlayedTime(a[1]);
        }
        break;
    case GuiDemoRunner::MouseSpeed: {
        double speed = 0;
        FuzzRequire(ParseDecimal(a.at(0), speed) && speed > 0, "a stored mouse speed is not positive");
        FuzzCheckMovement("2147483647", "-2147483648", speed);
        FuzzCheckMovement("0", "0", speed);
        break;
    }
    case GuiDemoRunner::Click:
    case GuiDemoRunner::MouseDown:
    case GuiDemoRunner::MouseUp: {
        uint8_t button = 0;
        FuzzRequire(ParseMouseButtonWord(a, button) && button >= 1 && button <= 3, "a stored button is unknown");
        break;
    }
    case GuiDemoRunner::Wheel:
        FuzzCheckInteger(a.at(0));
        break;
    case GuiDemoRunner::Key: {
        SDL_Keycode key = SDLK_UNKNOWN;
        uint16_t modifiers = 0;
        FuzzRequire(ParseKeySpec(a.at(0), key, modifiers) && key != SDLK_UNKNOWN, "a stored key is unknown");
        FuzzRequire((modifiers & ~(KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT)) == 0, "a stored key has odd modifiers");
        break;
    }
    case GuiDemoRunner::Type:
        FuzzRequire(a.at(0).size() <= GuiDemoRunner::kMaxTypeBytes, "a stored text is too long for SDL");
        break;
    case GuiDemoRunner::WaitWindow:
    case GuiDemoRunner::WaitWindowClosed:
    case GuiDemoRunner::WaitValue:
        FuzzCheckDecimal(a.at(a.size() - 1));
        break;
    case GuiDemoRunner::WaitCommand: {
        int command = 0;
        FuzzCheckDecimal(a.at(a.size() - 1));
        FuzzRequire(ParseCommandWord(a.at(0), command), "a stored command does not parse again");
        break;
    }
    case GuiDemoRunner::Scene:
    case GuiDemoRunner::Window:
    case GuiDemoRunner::Set:
    case GuiDemoRunner::Expect:
    case GuiDemoRunner::Finish:
        break;
    default:
        FuzzRequire(false, "a step of an unknown kind");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    GuiDemoRunner runner;
    runner.errorText = "left over";
    runner.steps.push_back({GuiDemoRunner::Finish, {}, 1});
    if (runner.loadFromString(text)) {
        FuzzRequire(runner.errorText.empty(), "an accepted screenplay has an error text");
        int lastLine = 0;
        for (const GuiDemoRunner::Step& step : runner.steps) {
            FuzzRequire(step.line > lastLine, "steps out of line order");
            lastLine = step.line;
            FuzzCheckStep(step);
        }
    } else {
        FuzzRequire(runner.steps.empty(), "a refused screenplay kept steps");
        FuzzRequire(runner.errorText.rfind("Zeile ", 0) == 0, "a refusal does not name its line");
    }
    if (size <= 64) {
        double mine = -1, reference = -1;
        const bool ok = ParseDecimal(text, mine);
        FuzzRequire(ok == FuzzStreamDecimal(text, reference), "decimal verdict differs from the stream's");
        FuzzRequire(!ok || mine == reference, "decimal value differs from the stream's");
    }
    return 0;
}
