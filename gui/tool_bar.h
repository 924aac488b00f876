// The tool bar: a strip of tools and separators; a click on an enabled tool
// dispatches MenuCommand like a menu entry, with the checked state as data.
#pragma once

#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"

class GuiToolBar : public GuiObject {
public:
    struct Tool {
        int id = 0;  // 0: a separator
        std::string label;
        std::string icon;
        std::string tooltip;
        std::string name;
        bool enabled = true;
        bool toggle = false;
        bool checked = false;
        int x = 0;  // from the tool bar's left edge
        int w = 0;
        SDL_Texture* iconTexture = nullptr;
        SDL_Renderer* iconRenderer = nullptr;
        bool iconFailed = false;
    };

    GuiToolBar(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, TTF_Font* font);
    ~GuiToolBar() override;

    std::vector<Tool> tools;
    TTF_Font* font;
    bool showLabels = false;
    int hovered = -1;
    int pressed = -1;

    int addTool(int toolId, const std::string& label, const std::string& icon, const std::string& tooltip,
                const std::string& toolName);
    void addSeparator();
    void setShowLabels(bool show);
    void setEnabled(int toolId, bool enabled);
    void setChecked(int toolId, bool checked);
    void setToggle(int toolId, bool toggle);
    bool isEnabled(int toolId) const;
    bool isChecked(int toolId) const;
    Tool* findTool(int toolId);
    const Tool* findTool(int toolId) const;
    const Tool* getTool(int index) const;
    int toolAt(int px, int py) const;
    void updateTooltip();

    bool partRect(const std::string& part, SDL_Rect& rect) const override;
    bool takesFocusOnClick() const override { return false; }
    const char* className() const override { return "GuiToolBar"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void onMouseLeave() override;
    void refreshLayout() override;
};
