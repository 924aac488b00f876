// The drop-down choice: a box with the chosen label and an arrow; its list
// opens as a popup of the window, and a chosen row sends command 1003.
#pragma once

#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "controls/list_ctrl.h"
#include "gui/widget.h"

class GuiComboBoxDropDown;

struct ComboArrowTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

class GuiComboBox : public GuiObject {
public:
    struct Item {
        int id = 0;
        std::string label;
    };

    GuiComboBox(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, SDL_Color text, TTF_Font* font,
                int dropDownHeight);
    ~GuiComboBox() override;

    std::vector<Item> items;
    int selectedIndex = -1;
    TTF_Font* font;
    SDL_Color backgroundColour;
    SDL_Color textColour;
    SDL_Color frameColour{80, 80, 80, 255};
    bool dropDownOpen = false;
    GuiComboBoxDropDown* dropDown = nullptr;  // owned by the window while open
    int dropDownHeight;
    int arrowWidth = 18;

    int addItem(int id, const std::string& label);
    void clear();
    int getSelectedId() const;
    std::string getSelectedLabel() const;
    void setSelectedIndex(int index, bool notify);
    void setSelectedId(int id, bool notify);
    GuiComboBoxDropDown* getDropDown() const { return dropDown; }
    void openDropDown();
    void closeDropDown(bool unused = false);
    void onDropDownSelected(int index);

    // Drops the arrow texture cached for a renderer that is going away.
    static void ReleaseArrowTexture(SDL_Renderer* renderer);

    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiComboBox"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void loseFocus() override;
    void refreshLayout() override {}
};

class GuiComboBoxDropDown : public GuiListCtrl {
public:
    using GuiListCtrl::GuiListCtrl;
    ~GuiComboBoxDropDown() override;

    GuiComboBox* owner = nullptr;

    const char* className() const override { return "GuiComboBoxDropDown"; }
    void handleEvent(GuiEvent& event) override;
};
