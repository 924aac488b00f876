// The combo box and its drop-down list; the arrow image cached per renderer.
#include "controls/combo_box.h"

#include <algorithm>
#include <map>

#include <SDL_image.h>

#include "gui/engine.h"
#include "gui/text.h"
#include "gui/window.h"

namespace {

// A 9 x 9 triangle pointing down.
const char* ComboArrowXpm[] = {
    "9 9 2 1",   ". c None",  "# c #000000", ".........", "#########", ".#######.",
    "..#####..", "...###...", "....#....",   ".........", ".........", ".........",
};

std::map<SDL_Renderer*, ComboArrowTexture>& ArrowTextures() {
    static std::map<SDL_Renderer*, ComboArrowTexture> textures;
    return textures;
}

// Returns the arrow for this renderer, making it on first use. The reference stays valid while
// other renderers are added, because a std::map does not move its entries; it ends when
// ReleaseArrowTexture erases the entry.
const ComboArrowTexture& ArrowFor(SDL_Renderer* renderer) {
    auto& textures = ArrowTextures();
    auto it = textures.find(renderer);
    if (it != textures.end()) return it->second;
    static bool hooked = false;
    // One hook serves all renderers, so it is registered a single time, before the first texture
    // exists.
    if (!hooked) {
        hooked = true;
        GuiAddRendererReleaseHook(&GuiComboBox::ReleaseArrowTexture);
    }
    ComboArrowTexture entry;
    // Failures are logged once: the entry is kept without a texture.
    if (SDL_Surface* image = IMG_ReadXPMFromArray(const_cast<char**>(ComboArrowXpm))) {
        entry.texture = SDL_CreateTextureFromSurface(renderer, image);
        if (entry.texture) {
            entry.width = image->w;
            entry.height = image->h;
        } else {
            SDL_Log("SDL_CreateTextureFromSurface failed: %s", SDL_GetError());
        }
        SDL_FreeSurface(image);
    } else {
        SDL_Log("IMG_ReadXPMFromArray failed: %s", SDL_GetError());
    }
    return textures.emplace(renderer, entry).first->second;
}

}  // namespace

// Must run while the renderer still exists, since the texture belongs to it. Erasing the entry
// matters as well: a later renderer could get the same address and would otherwise find a dead
// texture.
void GuiComboBox::ReleaseArrowTexture(SDL_Renderer* renderer) {
    auto& textures = ArrowTextures();
    auto it = textures.find(renderer);
    if (it == textures.end()) return;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    textures.erase(it);
}

GuiComboBox::GuiComboBox(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, SDL_Color text,
                         TTF_Font* font_, int dropDownHeight_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_),
      font(font_),
      backgroundColour(bg_),
      textColour(text),
      dropDownHeight(dropDownHeight_) {}

// An open list belongs to the window and can outlive the box. Clearing its owner makes it handle
// events as a plain list and keeps its destructor from writing into the box.
GuiComboBox::~GuiComboBox() {
    if (dropDown) dropDown->owner = nullptr;
}

GuiComboBoxDropDown::~GuiComboBoxDropDown() {
    // The window may destroy an open list on its own (a press outside every popup).
    if (owner && owner->dropDown == this) owner->dropDown = nullptr;
}

// Returns the row of the new item. With nothing selected, row 0 becomes the selection without a
// command, so the first item added to an empty box is chosen at once. A list already open holds
// copies and does not show the new row.
int GuiComboBox::addItem(int itemId, const std::string& label) {
    items.push_back(Item{itemId, label});
    if (selectedIndex < 0) selectedIndex = 0;
    invalidate();
    return static_cast<int>(items.size()) - 1;
}

void GuiComboBox::clear() {
    items.clear();
    selectedIndex = -1;
    invalidate();
}

// The result -1 stands for no selection, so an item whose own id is -1 cannot be told apart from
// that.
int GuiComboBox::getSelectedId() const {
    return selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size()) ? items[selectedIndex].id : -1;
}

std::string GuiComboBox::getSelectedLabel() const {
    return selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size()) ? items[selectedIndex].label
                                                                                : std::string();
}

// An index outside the items clears the selection and sends no command, whatever notify says.
// Choosing the row that is already selected does send one, as the old index is not compared.
void GuiComboBox::setSelectedIndex(int index, bool notify) {
    if (index < 0 || index >= static_cast<int>(items.size())) {
        selectedIndex = -1;
        invalidate();
        return;
    }
    selectedIndex = index;
    invalidate();
    if (notify && window) window->dispatchCommand(ComboBoxChangedCommand, id, items[index].id, this);
}

// The first item with the id wins, and an unknown id leaves the selection as it is.
void GuiComboBox::setSelectedId(int itemId, bool notify) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == itemId) {
            setSelectedIndex(static_cast<int>(i), notify);
            return;
        }
}

bool GuiComboBox::getValueText(std::string& out) const {
    out = getSelectedLabel();
    return true;
}

// Empty text clears the selection even if some item has an empty label. Otherwise the first item
// with exactly this label is chosen and the command sent; an unknown label returns false and
// changes nothing.
bool GuiComboBox::setValueText(const std::string& text) {
    if (text.empty()) {
        setSelectedIndex(-1, true);
        return true;
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].label == text) {
            setSelectedIndex(static_cast<int>(i), true);
            return true;
        }
    return false;
}

// Builds a fresh list at each opening, directly below the box and equally wide, filled with copies
// of the items. Does nothing when there are no items or the box is in no window.
void GuiComboBox::openDropDown() {
    if (dropDownOpen || !window || items.empty()) return;
    auto* list = new GuiComboBoxDropDown(parent, id, x, y + h, w, dropDownHeight, backgroundColour, font);
    list->owner = this;
    for (const Item& item : items) list->addItem(item.id, item.label);
    if (selectedIndex >= 0) list->setSelectedIndex(selectedIndex);
    GuiWindow* win = window;
    // addChild adds the window's origin to a child's position, which here is already in window coordinates.
    list->x -= win->x;
    list->y -= win->y;
    win->addChild(list);
    win->openPopup(list);
    list->focused = true;
    dropDown = list;
    // Set last, so a closeDropDown reached while the popup is being opened returns at once.
    dropDownOpen = true;
}

void GuiComboBox::closeDropDown(bool) {
    if (!dropDownOpen || !window) return;
    // The window can only close its top popup, so the list has to be that one. The pointer may
    // already be null because the window destroyed the list; the flag is then still reset below.
    if (dropDown && !window->popups.empty() && window->popups.back() == dropDown) {
        // Cut the link first, so the list's destructor leaves this box alone.
        dropDown->owner = nullptr;
        window->closeTopPopup(true);
    }
    dropDownOpen = false;
    dropDown = nullptr;
}

// The command goes out while the list is still open. If its handler closes the list, the second
// call finds dropDownOpen false and does nothing.
void GuiComboBox::onDropDownSelected(int index) {
    setSelectedIndex(index, true);
    closeDropDown();
}

void GuiComboBox::loseFocus() { closeDropDown(); }

void GuiComboBox::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    if (e.type == SDL_KEYDOWN) {
        // While the list is open the keys are left to it. Closed, Down opens the list, whereas Up
        // picks the previous item directly and stops at the first.
        if (!focused || dropDownOpen) return;
        switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_DOWN:
            openDropDown();
            break;
        case SDLK_UP:
            if (selectedIndex > 0) setSelectedIndex(selectedIndex - 1, true);
            break;
        default:
            break;
        }
        return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        // Presses outside the box matter too: they take the keyboard focus away from it.
        if (!contains(e.button.x, e.button.y)) {
            focused = false;
            return;
        }
        focused = true;
        if (dropDownOpen)
            closeDropDown();
        else
            openDropDown();
    }
}

void GuiComboBox::render(SDL_Renderer* renderer) {
    if (!renderer) return;
    SDL_Rect box = rect();
    SDL_SetRenderDrawColor(renderer, backgroundColour.r, backgroundColour.g, backgroundColour.b, backgroundColour.a);
    SDL_RenderFillRect(renderer, &box);
    SDL_SetRenderDrawColor(renderer, frameColour.r, frameColour.g, frameColour.b, frameColour.a);
    SDL_RenderDrawRect(renderer, &box);

    const std::string label = getSelectedLabel();
    if (font && selectedIndex >= 0 && !label.empty()) {
        if (SDL_Surface* surface = GuiRenderText(font, label, textColour)) {
            if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface)) {
                // The label is cut, not shrunk: at w = 120 and an arrow field of 18, at most 96
                // pixels of it are copied. A box too narrow for any text gives 0, not a negative
                // width.
                const int room = std::max(0, w - arrowWidth - 6);
                const int shown = std::min(surface->w, room);
                SDL_Rect src{0, 0, shown, surface->h};
                SDL_Rect dst{x + 3, y + (h - surface->h) / 2, shown, surface->h};
                SDL_RenderCopy(renderer, texture, &src, &dst);
                // The copy above may still be waiting in the renderer's queue, so the texture is
                // handed over for later release and not destroyed here.
                GuiRetireTexture(renderer, texture);
            }
            SDL_FreeSurface(surface);
        }
    }

    SDL_Rect arrowBox{x + w - arrowWidth, y, arrowWidth, h};
    // The test stops dark channels at 0; 10 - 15 would otherwise wrap to 251 in a Uint8.
    auto darker = [](Uint8 c) { return static_cast<Uint8>(c > 15 ? c - 15 : 0); };
    SDL_SetRenderDrawColor(renderer, darker(backgroundColour.r), darker(backgroundColour.g), darker(backgroundColour.b),
                           backgroundColour.a);
    SDL_RenderFillRect(renderer, &arrowBox);
    SDL_SetRenderDrawColor(renderer, frameColour.r, frameColour.g, frameColour.b, frameColour.a);
    SDL_RenderDrawLine(renderer, arrowBox.x, y, arrowBox.x, y + h - 1);

    const ComboArrowTexture& arrow = ArrowFor(renderer);
    if (!arrow.texture || arrow.width <= 0 || arrow.height <= 0 || arrowWidth < 5 || h < 5) return;
    // Leaves two pixels free on each side and never enlarges the image. The early return
    // guarantees at least one pixel of room. For h = 11 the scale is 7/9 and the 9 x 9 arrow is
    // drawn 7 x 7; from h = 13 on it keeps its full size at the default arrow width.
    const float s = std::min({1.0f, static_cast<float>(arrowWidth - 4) / static_cast<float>(arrow.width),
                              static_cast<float>(h - 4) / static_cast<float>(arrow.height)});
    const int aw = static_cast<int>(static_cast<float>(arrow.width) * s + 0.5f);
    const int ah = static_cast<int>(static_cast<float>(arrow.height) * s + 0.5f);
    SDL_Rect dst{arrowBox.x + arrowWidth / 2 - aw / 2, y + h / 2 - ah / 2, aw, ah};
    SDL_RenderCopy(renderer, arrow.texture, nullptr, &dst);
}

// Turns a choice in the list into a choice of the box. Return takes the current row, Escape closes
// without choosing, and the remaining events go to the plain list. The calls into the box close
// this list and clear its owner, so each branch returns right after its call.
void GuiComboBoxDropDown::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl || !owner) {
        GuiListCtrl::handleEvent(event);
        return;
    }
    const SDL_Event& e = *event.sdl;
    GuiComboBox* combo = owner;
    if (e.type == SDL_KEYDOWN) {
        const SDL_Keycode key = e.key.keysym.sym;
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            if (selectedIndex >= 0)
                combo->onDropDownSelected(selectedIndex);
            else
                combo->closeDropDown();
            return;
        }
        if (key == SDLK_ESCAPE) {
            combo->closeDropDown();
            return;
        }
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        // The base class finds the row under the mouse; comparing with the index from before tells
        // a choice from a press that selected nothing new, which leaves the list open.
        const int before = selectedIndex;
        GuiListCtrl::handleEvent(event);
        if (selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size()) && selectedIndex != before)
            combo->onDropDownSelected(selectedIndex);
        return;
    }
    GuiListCtrl::handleEvent(event);
}
