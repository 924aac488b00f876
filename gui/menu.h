// Menus: entries, popup menus (drop-down, context and submenus) and the
// menu bar. Choosing an entry dispatches MenuCommand with the entry's id.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"

class GuiMenu;

struct GuiMenuItem {
    GuiMenuItem(int id, std::string label, bool hasSubmenu = false, std::function<void(GuiMenu&)> fillSubmenu = {});

    int id;
    std::string label;  // "&" marks the mnemonic; a tab precedes the shortcut text
    bool hasSubmenu;
    std::function<void(GuiMenu&)> fillSubmenu;
    std::string name;
    bool checkable = false;
    bool checked = false;
};

// A label split into its display text and mnemonic: "&&" gives "&", a single
// "&" marks the next character (position and UTF-8 length in the display text).
struct GuiMnemonic {
    std::string text;
    int position = -1;
    int length = 0;
};
GuiMnemonic GuiParseMnemonic(const std::string& text);
// Splits a label at its first tab into entry text and shortcut text.
void GuiSplitLabel(const std::string& label, std::string& text, std::string& shortcut);

class GuiMenu : public GuiObject {
public:
    GuiMenu(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, std::string title, TTF_Font* font);
    ~GuiMenu() override;

    std::string title;
    TTF_Font* font;
    std::vector<GuiMenuItem*> items;  // owned; null entries still take a row
    int highlighted = -1;
    bool keep = false;
    GuiMenu* parentMenu = nullptr;
    bool attached = false;

    int lineHeight() const;
    int requiredWidth() const;
    void fitWidth();
    void openAt(GuiWindow* window, int px, int py);
    GuiMenuItem* addItem(GuiMenuItem* item) {
        items.push_back(item);
        return item;
    }

    bool partRect(const std::string& part, SDL_Rect& rect) const override;
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiMenu"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void onMouseLeave() override;

private:
    void activate(int index);
    void openSubmenu(int index, bool highlightFirst);
    void moveHighlight(int row);
};

class GuiMenuBar : public GuiObject {
public:
    struct TopMenu {
        std::string label;
        GuiMenu* menu = nullptr;  // owned by the bar (see the destructor)
        int x = 0;
        int w = 0;
    };

    GuiMenuBar(GuiObject* parent, int id, SDL_Color bg, std::string title, TTF_Font* font);
    // Deletes the bar's menus. An open menu is a child of the window and is
    // first taken out of it; a closed one is held by nobody else.
    ~GuiMenuBar() override;

    std::vector<TopMenu> menus;
    std::string title;
    TTF_Font* font;
    int openIndex = -1;

    void addTopMenu(const std::string& label, GuiMenu* menu);
    bool openTopMenuIndex(size_t index);
    bool openNextTopMenu();
    bool openPrevTopMenu();
    bool openTopMenuLabel(const std::string& label);
    int hitTopIndex(int px, int py) const;

    bool partRect(const std::string& part, SDL_Rect& rect) const override;
    // Like the tool bar: opening a menu with the mouse must leave the focus
    // (and with it the editor the Edit menu works on) where it was.
    bool takesFocusOnClick() const override { return false; }
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiMenuBar"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void refreshLayout() override;
};
