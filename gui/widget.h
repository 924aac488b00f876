// The widget base every widget of the toolkit derives from, and the editing
// interface the engine tracks for the Edit commands.
#pragma once

#include <string>

#include <SDL.h>

#include "gui/events.h"

class GuiWindow;

// Marks the editing widgets (text control, rich-text editor). They derive from
// GuiObject first and from this second, so a cross cast finds one from the other.
class IEditable {
public:
    virtual ~IEditable() = default;
};

class GuiObject {
public:
    GuiObject(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg);
    virtual ~GuiObject();
    GuiObject(const GuiObject&) = delete;
    GuiObject& operator=(const GuiObject&) = delete;

    int x, y;        // window coordinates
    int relX, relY;  // position given to the constructor, relative to the parent
    int w, h;
    GuiObject* parent;
    GuiWindow* window = nullptr;
    int id;
    SDL_Color bg;
    bool focused = false;
    std::string tooltip;
    std::string name;
    SDL_Texture* cacheTexture = nullptr;  // owned; retired, never destroyed at once
    bool dirty = true;
    // The value text is a secret (a password field): whoever reports values
    // (the screenplay player's traces and failure texts) shows a placeholder.
    bool secretValue = false;

    virtual GuiObject* tooltipTarget();
    virtual GuiObject* findByName(const std::string& name);
    virtual bool partRect(const std::string& part, SDL_Rect& rect) const;
    virtual bool findPart(const std::string& part, GuiObject*& object, SDL_Rect& rect);
    virtual bool getValueText(std::string& out) const;
    virtual bool setValueText(const std::string& text);
    virtual bool getValueTextOf(const std::string& part, std::string& out);
    virtual bool setValueTextOf(const std::string& part, const std::string& text);
    virtual GuiObject* objectAt(int px, int py);
    virtual bool wantsMouseWheel() const;
    virtual bool takesFocusOnClick() const;
    virtual GuiObject* wheelTargetAt(int px, int py);
    virtual bool wantsRenderCache() const;
    virtual const char* className() const;
    virtual void update(unsigned int ticks);
    virtual void render(SDL_Renderer* renderer);
    virtual void resize(SDL_Renderer* renderer, int newW, int newH);
    virtual void handleEvent(GuiEvent& event) = 0;
    virtual void onMouseEnter(int localX, int localY);
    virtual void onMouseLeave();
    virtual void loseFocus();
    virtual void refreshLayout();

    // Every visible change ends here: the render cache is redrawn and a frame requested.
    void invalidate();
    // A change that shows only inside this widget, which paints its whole
    // rectangle opaquely itself (a caret's blink): the frame may redraw just
    // this widget over the window's last one instead of the whole window.
    void damage();
    // Deletes the widget after the event being handled; nothing without a window.
    void requestDestroy();

    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    SDL_Rect rect() const { return SDL_Rect{x, y, w, h}; }
    // True when this object is `ancestor` or lies inside it (walks the parent chain).
    bool isWithin(const GuiObject* ancestor) const;

    static bool parseValue(const std::string& text, bool& out);
    static bool parseValue(const std::string& text, double& out);
    static std::string formatValue(double value);
};
