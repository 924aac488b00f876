// The widget base: defaults of the virtual operations, value texts, deferred
// destruction and the render-cache texture's retirement.
#include "gui/widget.h"

#include <locale>
#include <sstream>

#include "gui/engine.h"
#include "gui/window.h"

// Supplies the plain behaviour a widget has until a subclass overrides it: a filled rectangle, a
// hit test on its own bounds, no parts and no value text. A visible change goes one of two ways:
// invalidate asks the engine for a whole frame, while damage reports the widget to its window,
// which may then redraw it alone. Deletion is handed to the window too and happens later. The
// value parsers and the formatter use the classic locale, so a decimal point stays a point under
// any system setting.
GuiObject::GuiObject(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_)
    : x(x_), y(y_), relX(x_), relY(y_), w(w_), h(h_), parent(parent_), id(id_), bg(bg_) {}

GuiObject::~GuiObject() {
    // The frame being built may still use the cache, so it waits in the
    // renderer's retire bin. Without a renderer it is already gone with it.
    if (cacheTexture && window && window->owner && window->owner->renderer)
        GuiRetireTexture(window->owner->renderer, cacheTexture);
    cacheTexture = nullptr;
}

GuiObject* GuiObject::tooltipTarget() { return this; }

GuiObject* GuiObject::findByName(const std::string& wanted) {
    return !wanted.empty() && wanted == name ? this : nullptr;
}

bool GuiObject::partRect(const std::string&, SDL_Rect&) const { return false; }

// Without a matching partRect, object keeps the value the caller gave it.
bool GuiObject::findPart(const std::string& part, GuiObject*& object, SDL_Rect& r) {
    if (!partRect(part, r)) return false;
    object = this;
    return true;
}

bool GuiObject::getValueText(std::string&) const { return false; }
bool GuiObject::setValueText(const std::string&) { return false; }
bool GuiObject::getValueTextOf(const std::string&, std::string&) { return false; }
bool GuiObject::setValueTextOf(const std::string&, const std::string&) { return false; }

GuiObject* GuiObject::objectAt(int px, int py) { return contains(px, py) ? this : nullptr; }
bool GuiObject::wantsMouseWheel() const { return false; }
bool GuiObject::takesFocusOnClick() const { return true; }
GuiObject* GuiObject::wheelTargetAt(int, int) { return wantsMouseWheel() ? this : nullptr; }
bool GuiObject::wantsRenderCache() const { return false; }
const char* GuiObject::className() const { return "GuiObject"; }
void GuiObject::update(unsigned int) {}

void GuiObject::render(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, bg.a);
    SDL_Rect r = rect();
    SDL_RenderFillRect(renderer, &r);
}

void GuiObject::resize(SDL_Renderer*, int newW, int newH) {
    w = newW;
    h = newH;
}

void GuiObject::onMouseEnter(int, int) {}
void GuiObject::onMouseLeave() {}
void GuiObject::loseFocus() {}
void GuiObject::refreshLayout() {}

void GuiObject::invalidate() {
    dirty = true;
    GuiEngine::requestFrame();
}

void GuiObject::damage() {
    dirty = true;
    // Only a window collects damage, so a widget without one falls back to a full frame request.
    if (!window) {
        GuiEngine::requestFrame();
        return;
    }
    window->addDamage(this);
    GuiEngine::requestDamageFrame();
}

void GuiObject::requestDestroy() {
    if (window) window->enqueueDestroy(this);
}

bool GuiObject::isWithin(const GuiObject* ancestor) const {
    for (const GuiObject* o = this; o; o = o->parent)
        if (o == ancestor) return true;
    return false;
}

bool GuiObject::parseValue(const std::string& text, bool& out) {
    if (text == "1" || text == "true") {
        out = true;
        return true;
    }
    if (text == "0" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

// The whole text must be one number: "1.5" is taken, but "1.5 " fails because the blank is still
// unread. On failure out keeps its old value.
bool GuiObject::parseValue(const std::string& text, double& out) {
    if (text.empty()) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail() || in.bad()) return false;
    // Reading up to the very end sets only eofbit, not failbit, and peek then reports eof; any
    // other answer means leftover characters.
    if (in.peek() != std::char_traits<char>::eof()) return false;
    out = value;
    return true;
}

std::string GuiObject::formatValue(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // With 15 digits 0.1 prints as "0.1", and 1234567 prints in full, where the stream's default
    // of 6 would give "1.23457e+06".
    out.precision(15);
    out << value;
    return out.str();
}
