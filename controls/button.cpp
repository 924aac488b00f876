// Buttons: press, release and click, auto-repeat, toggles, check boxes, radio groups.
#include "controls/button.h"

#include <cstdio>

#include "gui/engine.h"
#include "gui/text.h"
#include "gui/window.h"

namespace {

constexpr SDL_Color ButtonBlack{0, 0, 0, 255};

// SDL paints both end points, so a line from x to x + w covers w + 1 pixels; the frame arithmetic
// in render counts on that.
void DrawLine(SDL_Renderer* renderer, int x1, int y1, int x2, int y2) { SDL_RenderDrawLine(renderer, x1, y1, x2, y2); }

void SetColour(SDL_Renderer* renderer, SDL_Color c) { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a); }

}  // namespace

// The alpha of the colour passed in has no effect: it is zeroed in the body, and render takes 0 to
// mean the bevelled face. A flat fill needs a later call to setBackgroundColor.
GuiButton::GuiButton(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color colour, std::string label_,
                     TTF_Font* font_, int flags_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, colour), label(std::move(label_)), flags(flags_), font(font_) {
    bg.a = 0;  // a fresh button draws the bevelled face
}

bool GuiButton::getPressedValue(std::string& out) const {
    out = pressed ? "1" : "0";
    return true;
}

// Text that parseValue rejects changes nothing and returns false. Setting the state the button
// already has succeeds without a repaint or a listener call, so listeners hear of real changes
// only on this path.
bool GuiButton::setPressedValue(const std::string& text) {
    bool state = false;
    if (!parseValue(text, state)) return false;
    if (state != pressed) {
        pressed = state;
        invalidate();
        notifyListeners();
    }
    return true;
}

void GuiButton::setBackgroundColor(SDL_Color colour) {
    bg = colour;
    invalidate();
}

// A plain push button has no value: the test on isToggle fails first, out stays untouched and the
// result is false.
bool GuiButton::getValueText(std::string& out) const { return isToggle() && getPressedValue(out); }

bool GuiButton::setValueText(const std::string& text) { return isToggle() && setPressedValue(text); }

void GuiButton::notifyListeners() {
    // A listener may add listeners (a group being built); walk by index.
    for (size_t i = 0; i < toggleListeners.size(); ++i) {
        // The copy keeps the callable alive while it runs. If it adds a listener, the vector may
        // reallocate and destroy the element a reference would still point to.
        auto listener = toggleListeners[i];
        if (listener) listener(this, pressed);
    }
}

void GuiButton::sendClick() {
    if (window) window->dispatchCommand(ButtonCommand, id, 0, this);
}

void GuiButton::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    if ((e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) || e.button.button != SDL_BUTTON_LEFT) return;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        // Tests read this line from stdout to see a press arrive; keep it.
        std::printf("BUTTON DOWN\n");
        std::fflush(stdout);
        // A toggle flips on the press and ignores the release further down. A push button is held
        // from press to release, and both tick marks start here so that update can time the
        // repeats.
        if (isToggle()) {
            pressed = !pressed;
        } else {
            pressed = true;
            repeatFired = false;
            pressTicks = lastRepeatTicks = SDL_GetTicks();
        }
        invalidate();
        notifyListeners();
        return;
    }
    if (isToggle()) return;
    pressed = false;
    invalidate();
    // Once a held button has sent a repeat click, its release must not add another. The flag stays
    // set until the next press clears it.
    if (repeatFired) return;
    const int px = e.button.x, py = e.button.y;
    // The outline's first column and row do not count as inside.
    if (x < px && px < x + w && y < py && py < y + h) sendClick();
}

// Sends repeat clicks while a push button is held. With the defaults, a press at tick 1000 gives
// clicks at 1400, 1460 and 1520 if the passes arrive on time. Each early return asks the engine
// for a pass at the tick that is due, since the repeat advances only when update runs.
void GuiButton::update(unsigned int now) {
    if ((flags & AutoRepeat) == 0 || isToggle() || !pressed) return;
    // The difference is taken in unsigned 32-bit arithmetic, so it stays the true elapsed time
    // when the tick counter wraps to 0.
    if (static_cast<Uint32>(now - pressTicks) < repeatDelayMs) {
        GuiEngine::requestPassAt(pressTicks + repeatDelayMs);
        return;
    }
    if (static_cast<Uint32>(now - lastRepeatTicks) < repeatIntervalMs) {
        GuiEngine::requestPassAt(lastRepeatTicks + repeatIntervalMs);
        return;
    }
    // Counting from now and not from the due tick means a late pass delays the next click instead
    // of causing a burst: a click at 1475 is followed by one at 1535. The click itself goes last,
    // after the state is up to date.
    lastRepeatTicks = now;
    repeatFired = true;
    GuiEngine::requestPassAt(now + repeatIntervalMs);
    sendClick();
}

void GuiButton::render(SDL_Renderer* renderer) {
    // The frame is two pixels thick with its four corner pixels left out, and it reaches x + w and
    // y + h. At w = 100 it spans 101 columns, and the face between takes columns x + 2 to x + 98,
    // which is w - 3 = 97.
    SetColour(renderer, ButtonBlack);
    DrawLine(renderer, x + 1, y, x + w - 1, y);
    DrawLine(renderer, x, y + 1, x + w, y + 1);
    DrawLine(renderer, x, y + h - 1, x + w, y + h - 1);
    DrawLine(renderer, x + 1, y + h, x + w - 1, y + h);
    DrawLine(renderer, x, y + 1, x, y + h - 1);
    DrawLine(renderer, x + 1, y + 1, x + 1, y + h - 1);
    DrawLine(renderer, x + w, y + 1, x + w, y + h - 1);
    DrawLine(renderer, x + w - 1, y + 1, x + w - 1, y + h - 1);
    if (bg.a != 0) {
        SetColour(renderer, bg);
        SDL_Rect face{x + 2, y + 2, w - 3, h - 3};
        SDL_RenderFillRect(renderer, &face);
    } else {
        // Light edges at the top and left and dark ones at the bottom and right make the face look
        // raised. Pressed, all four turn the same grey, and the label moves down one pixel.
        SetColour(renderer, pressed ? SDL_Color{192, 192, 192, 255} : SDL_Color{255, 255, 255, 255});
        DrawLine(renderer, x + 2, y + 2, x + w - 3, y + 2);
        DrawLine(renderer, x + 2, y + 3, x + w - 4, y + 3);
        DrawLine(renderer, x + 2, y + 2, x + 2, y + h - 3);
        DrawLine(renderer, x + 3, y + 2, x + 3, y + h - 4);
        SetColour(renderer, pressed ? SDL_Color{192, 192, 192, 255} : SDL_Color{128, 128, 128, 255});
        DrawLine(renderer, x + 2, y + h - 2, x + w - 3, y + h - 2);
        DrawLine(renderer, x + 3, y + h - 3, x + w - 3, y + h - 3);
        DrawLine(renderer, x + w - 2, y + 2, x + w - 2, y + h - 2);
        DrawLine(renderer, x + w - 3, y + 3, x + w - 3, y + h - 2);
    }
    if (label.empty() || !font) return;
    int tw = 0, th = 0;
    if (!GuiTextSize(font, label, tw, th)) return;
    GuiDrawText(renderer, font, label, ButtonBlack, x + (w - tw) / 2, y + (h - th) / 2 + (pressed ? 1 : 0));
}

// Toggle is added to whatever flags the caller gives, so isToggle holds and the inherited update
// never repeats.
GuiCheckBox::GuiCheckBox(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color colour,
                         std::string label_, TTF_Font* font_, int flags_)
    : GuiButton(parent_, id_, x_, y_, w_, h_, colour, std::move(label_), font_, flags_ | Toggle) {}

void GuiCheckBox::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    if (e.type != SDL_MOUSEBUTTONDOWN || e.button.button != SDL_BUTTON_LEFT) return;
    // Tests read this line from stdout to see a press arrive; keep it.
    std::printf("BUTTON DOWN\n");
    std::fflush(stdout);
    pressed = !pressed;
    invalidate();
    notifyListeners();
}

void GuiCheckBox::render(SDL_Renderer* renderer) {
    SetColour(renderer, SDL_Color{255, 255, 255, 255});
    SDL_Rect box{x + 2, y + 2, 12, 12};
    SDL_RenderFillRect(renderer, &box);
    SetColour(renderer, ButtonBlack);
    SDL_Rect outer{x, y, 16, 16}, inner{x + 1, y + 1, 14, 14};
    SDL_RenderDrawRect(renderer, &outer);
    SDL_RenderDrawRect(renderer, &inner);
    if (pressed) {
        // Two diagonals, each drawn three times one pixel apart, make a thick cross that stays
        // within the 16 x 16 box.
        for (int k = 0; k < 3; ++k) {
            DrawLine(renderer, x + 1, y + k, x + 14, y + 13 + k);
            DrawLine(renderer, x + 1, y + 15 - k, x + 14, y + 2 - k);
        }
    }
    if (!label.empty() && font) GuiDrawText(renderer, font, label, ButtonBlack, x + 25, y);
}

void GuiButtonGroup::add(GuiButton* button) {
    buttons.push_back(button);
    button->toggleListeners.push_back([this](GuiButton* b, bool state) { onButtonToggled(b, state); });
}

// Writes pressed directly and does not call notifyListeners on the others. Going through the
// listeners would lead back here and release the button just chosen.
void GuiButtonGroup::onButtonToggled(GuiButton* button, bool) {
    for (GuiButton* other : buttons) {
        if (other == button) continue;
        other->pressed = false;
        other->invalidate();
    }
}

GuiButton* GuiButtonGroup::getSelected() const {
    for (GuiButton* b : buttons)
        if (b->pressed) return b;
    return nullptr;
}
