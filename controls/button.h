// Push buttons, toggle buttons, check boxes and radio groups. A click reaches
// the application as ButtonCommand with the button's id.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"

class GuiButton : public GuiObject {
public:
    static constexpr int Toggle = 1;
    static constexpr int AutoRepeat = 2;

    GuiButton(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color colour, std::string label,
              TTF_Font* font, int flags);

    std::string label;
    bool pressed = false;
    int flags;
    TTF_Font* font;
    Uint32 repeatDelayMs = 400;
    Uint32 repeatIntervalMs = 60;
    std::vector<std::function<void(GuiButton*, bool)>> toggleListeners;
    Uint32 pressTicks = 0;
    Uint32 lastRepeatTicks = 0;
    bool repeatFired = false;

    bool getPressedValue(std::string& out) const;
    bool setPressedValue(const std::string& text);
    // An alpha other than 0 replaces the bevelled face by a flat fill.
    void setBackgroundColor(SDL_Color colour);
    bool isToggle() const { return (flags & Toggle) != 0; }

    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiButton"; }
    void update(unsigned int ticks) override;
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;

protected:
    void notifyListeners();
    void sendClick();
};

class GuiCheckBox : public GuiButton {
public:
    GuiCheckBox(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color colour, std::string label,
                TTF_Font* font, int flags);

    bool getValueText(std::string& out) const override { return getPressedValue(out); }
    bool setValueText(const std::string& text) override { return setPressedValue(text); }
    const char* className() const override { return "GuiCheckBox"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
};

// Ties toggle buttons into a radio group. Owns no button; each button keeps a
// listener that refers to the group, so the group must outlive its buttons.
class GuiButtonGroup {
public:
    std::vector<GuiButton*> buttons;

    void add(GuiButton* button);
    // Releases every other button; pressing the selected one leaves none selected.
    void onButtonToggled(GuiButton* button, bool state);
    GuiButton* getSelected() const;
};
