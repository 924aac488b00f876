// The plain single-column list: one text per row, one selected row at most,
// scroll bars, mouse only. Sends no commands; owners read the selection.
#pragma once

#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "controls/scroll_area.h"
#include "gui/widget.h"

class GuiListCtrl : public GuiObject, public GuiScrollArea {
public:
    struct Item {
        int id = 0;
        std::string text;
    };

    GuiListCtrl(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, TTF_Font* font);

    bool layoutDirty = true;
    std::vector<Item> items;
    SDL_Color backgroundColour;
    SDL_Color textColour{0, 0, 0, 255};
    SDL_Color selectionColour{0, 120, 215, 255};
    SDL_Color selectedTextColour{255, 255, 255, 255};
    TTF_Font* font;
    int rowHeight = 20;
    int selectedIndex = -1;

    int addItem(int id, const std::string& text);
    void clear();
    const Item* getItem(int index) const;
    const Item* getSelectedItem() const { return getItem(selectedIndex); }
    int getSelectedId() const;
    void setSelectedIndex(int index);
    void ensureSelectionVisible();
    void updateMetrics();
    void updateScrollbarsLayout();
    int hitTestItemIndex(int px, int py) const;
    // The widest item text in px, measured once per item.
    int widestTextWidth();

    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    bool wantsMouseWheel() const override { return true; }
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiListCtrl"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void refreshLayout() override;

protected:
    int rowsWidth() const { return viewWidth(w); }
    int rowsHeight() const { return viewHeight(h); }
    int contentHeight() const { return static_cast<int>(items.size()) * rowHeight; }

private:
    void scrolled() override;
    // Measuring every text on every layout made a wheel step over 100k rows
    // cost a frame; items are measured once, when a layout first sees them.
    size_t measuredItems_ = 0;
    int widestText_ = 0;
};
