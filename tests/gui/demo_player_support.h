// A screenplay player on the test application, driven frame by frame with
// chosen ticks, and widgets with value texts for the value steps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/demo_runner.h"
#include "tests/gui/test_app_support.h"

// A widget with a value text; "bad" is refused. With secret set it marks its
// value secret, as a password field does.
class TestValueWidget : public TestWidget {
public:
    TestValueWidget(int id_, int x_, int y_, int w_, int h_, std::string initial, bool secret = false)
        : TestWidget(id_, x_, y_, w_, h_), value(std::move(initial)) {
        secretValue = secret;
    }
    std::string value;
    int sets = 0;
    bool getValueText(std::string& out) const override {
        out = value;
        return true;
    }
    bool setValueText(const std::string& text) override {
        if (text == "bad") return false;
        value = text;
        ++sets;
        return true;
    }
};

// Collects every SDL_Log line while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines;
    int count(const std::string& text) const;      // lines equal to text
    bool mentions(const std::string& text) const;  // a line holding text
};

// The test application with a player whose frames the test drives: the
// engine's own update call is taken away, every other hook stays.
class PlayerHarness {
public:
    explicit PlayerHarness(bool x11 = false, int w = 400, int h = 300);
    ~PlayerHarness();
    std::unique_ptr<GuiTestApp> app;
    std::unique_ptr<GuiDemoRunner> player;
    Uint32 ticks = 1000;

    // A new player (the environment is read again) with this screenplay.
    void load(const std::string& text);
    // One player frame at `at`, then every queued event delivered.
    void frameAt(Uint32 at);
    // Frames every `step` ms until the state leaves Running or `limit` ms passed.
    void runFor(Uint32 limit, Uint32 step = 10);
};
