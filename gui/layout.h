// Containers and layout: panels (optionally titled), splitters with a
// draggable sash, and box sizers.
#pragma once

#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"

class GuiSizer;

class GuiPanel : public GuiObject {
public:
    GuiPanel(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, std::string title,
             TTF_Font* titleFont);
    ~GuiPanel() override;

    std::vector<GuiObject*> children;  // owned; the last added is on top
    GuiSizer* sizer = nullptr;         // owned
    GuiObject* capture = nullptr;
    GuiObject* hovered = nullptr;
    std::string title;
    TTF_Font* titleFont;

    GuiObject* addChild(GuiObject* child);
    int contentTop() const;
    void layout();
    void setSizer(GuiSizer* newSizer);
    void reposition(int newX, int newY, int newW, int newH);
    bool hitTestLocal(int px, int py, GuiObject*& out) const;
    // Takes a child out without deleting it and forgets it as hovered or
    // capturing child; nothing when it is not a child.
    void forgetChild(GuiObject* child);

    GuiObject* tooltipTarget() override;
    GuiObject* findByName(const std::string& name) override;
    bool findPart(const std::string& part, GuiObject*& object, SDL_Rect& rect) override;
    GuiObject* objectAt(int px, int py) override;
    GuiObject* wheelTargetAt(int px, int py) override;
    const char* className() const override { return "GuiPanel"; }
    void update(unsigned int ticks) override;
    void render(SDL_Renderer* renderer) override;
    void resize(SDL_Renderer* renderer, int newW, int newH) override;
    void handleEvent(GuiEvent& event) override;
    // A panel moved by its container or a sizer carries its children along
    // and lays them out anew.
    void refreshLayout() override;

private:
    void deliver(GuiObject* child, GuiEvent& event, int px, int py);

    // Where the children were placed from: they follow when x, y move.
    int originX_ = 0, originY_ = 0;
};

class GuiSplitterWindow : public GuiObject {
public:
    GuiSplitterWindow(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, int orientation);
    ~GuiSplitterWindow() override;

    GuiPanel* first;   // owned
    GuiPanel* second;  // owned
    int orientation;   // 0: side by side, else stacked
    int sashPosition = 0;
    bool laidOut = false;
    bool dragging = false;
    int dragStartMouse = 0;
    int dragStartSash = 0;
    GuiPanel* pressedPane = nullptr;
    GuiPanel* hovered = nullptr;

    void setSashPosition(int position);
    int totalExtent() const { return orientation == 0 ? w : h; }
    void clampSashPosition();
    SDL_Rect sashRect() const;
    bool hitTestSash(int px, int py) const;
    GuiPanel* paneAt(int px, int py) const;

    GuiObject* tooltipTarget() override;
    GuiObject* findByName(const std::string& name) override;
    bool findPart(const std::string& part, GuiObject*& object, SDL_Rect& rect) override;
    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    GuiObject* objectAt(int px, int py) override;
    GuiObject* wheelTargetAt(int px, int py) override;
    const char* className() const override { return "GuiSplitterWindow"; }
    void update(unsigned int ticks) override;
    void render(SDL_Renderer* renderer) override;
    void resize(SDL_Renderer* renderer, int newW, int newH) override;
    void handleEvent(GuiEvent& event) override;
    void onMouseLeave() override;
    void refreshLayout() override;
};

enum class GuiSizerOrientation { Horizontal = 0, Vertical = 1 };

// Border flags of a sizer item; ExpandAcross stretches it across the axis.
namespace GuiSizerFlag {
constexpr unsigned Left = 1, Right = 2, Top = 4, Bottom = 8, ExpandAcross = 0x10;
}

struct GuiSizerItem {
    GuiObject* object = nullptr;  // not owned
    GuiSizer* sizer = nullptr;    // owned by the sizer holding the item
    int proportion = 0;
    int border = 0;
    unsigned flags = 0;
    int minW = 0, minH = 0;
    bool fillW = false, fillH = false;

    int minWidth() const;
    int minHeight() const;
    void placeInRect(int x, int y, int w, int h, bool fillW, bool fillH) const;
};

class GuiSizer {
public:
    GuiSizer() = default;
    virtual ~GuiSizer();
    GuiSizer(const GuiSizer&) = delete;
    GuiSizer& operator=(const GuiSizer&) = delete;

    std::vector<GuiSizerItem> items;

    virtual void getMinSize(int& w, int& h) const = 0;
    virtual void layout(int x, int y, int w, int h) = 0;

    void add(GuiObject* object, int proportion, unsigned flags, int border);
    void add(GuiSizer* sizer, int proportion, unsigned flags, int border);
};

class GuiBoxSizer : public GuiSizer {
public:
    GuiBoxSizer(GuiSizerOrientation orientation, int gap);

    GuiSizerOrientation orientation;
    int gap;

    void getMinSize(int& w, int& h) const override;
    void layout(int x, int y, int w, int h) override;
};
