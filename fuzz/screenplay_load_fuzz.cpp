// Screenplays from any bytes. Loading is all or nothing: a refused text leaves
// no steps and names its line; an accepted one holds only steps whose words
// the player's own parsers accept again at run time, with numbers that fit
// what the player does with them (no overflow for UBSan to find).
#include "fuzz/fuzz_support.h"
#include "gui/demo_runner.h"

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

void FuzzCheckStep(const GuiDemoRunner::Step& step) {
    const auto& a = step.args;
    switch (step.kind) {
    case GuiDemoRunner::Wait:
        FuzzCheckDecimal(a.at(0));
        break;
    case GuiDemoRunner::Move:
        FuzzCheckInteger(a.at(0));
        FuzzCheckInteger(a.at(1));
        if (a.size() == 3) FuzzCheckDecimal(a[2]);
        break;
    case GuiDemoRunner::MoveTo:
        if (a.size() == 2) FuzzCheckDecimal(a[1]);
        break;
    case GuiDemoRunner::MouseSpeed: {
        double speed = 0;
        FuzzRequire(ParseDecimal(a.at(0), speed) && speed > 0, "a stored mouse speed is not positive");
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
