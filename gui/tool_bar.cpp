// The tool bar: layout, hit test, clicks and drawing of its tools.
#include "gui/tool_bar.h"

#include <SDL_image.h>

#include <algorithm>

#include "gui/engine.h"
#include "gui/text.h"
#include "gui/window.h"

// Lays out a horizontal strip of buttons and separators, draws it and turns clicks into commands.
// The methods that add tools or switch labels call refreshLayout, which stores offsets and widths;
// toolAt, partRect and render read them, so hit areas and drawing match only while the layout is
// current. Mouse events keep hovered and pressed as indexes into tools, with -1 for none, and
// render chooses the fill from them. Icon textures are loaded during render, where the renderer is
// known.
GuiToolBar::GuiToolBar(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, TTF_Font* font_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_), font(font_) {}

// Tools hold their icon textures as raw pointers, so the bar frees them here; a copied Tool shares
// the pointer and must not free it too.
GuiToolBar::~GuiToolBar() {
    for (Tool& tool : tools)
        if (tool.iconTexture) SDL_DestroyTexture(tool.iconTexture);
}

// Returns the index, not the id. Separators count as well: after one tool and one separator the
// next tool gets 2.
int GuiToolBar::addTool(int toolId, const std::string& label, const std::string& icon, const std::string& tip,
                        const std::string& toolName) {
    Tool tool;
    tool.id = toolId;
    tool.label = label;
    tool.icon = icon;
    tool.tooltip = tip;
    tool.name = toolName;
    tools.push_back(tool);
    refreshLayout();
    return static_cast<int>(tools.size()) - 1;
}

void GuiToolBar::addSeparator() {
    tools.push_back(Tool{});
    refreshLayout();
}

void GuiToolBar::setShowLabels(bool show) {
    showLabels = show;
    refreshLayout();
}

GuiToolBar::Tool* GuiToolBar::findTool(int toolId) {
    // Separators share id 0, so it never names a tool. With duplicate ids the first one added
    // wins.
    if (toolId == 0) return nullptr;
    for (Tool& tool : tools)
        if (tool.id == toolId) return &tool;
    return nullptr;
}

const GuiToolBar::Tool* GuiToolBar::findTool(int toolId) const {
    return const_cast<GuiToolBar*>(this)->findTool(toolId);
}

// The pointer holds only until tools grows, since the vector may then move its elements.
const GuiToolBar::Tool* GuiToolBar::getTool(int index) const {
    if (index < 0 || index >= static_cast<int>(tools.size())) return nullptr;
    return &tools[static_cast<size_t>(index)];
}

void GuiToolBar::setEnabled(int toolId, bool enabled) {
    if (Tool* tool = findTool(toolId)) {
        tool->enabled = enabled;
        invalidate();
    }
}

void GuiToolBar::setChecked(int toolId, bool checked) {
    if (Tool* tool = findTool(toolId)) {
        tool->checked = checked;
        invalidate();
    }
}

void GuiToolBar::setToggle(int toolId, bool toggle) {
    // No redraw here, because render does not look at toggle; it only matters on a click.
    if (Tool* tool = findTool(toolId)) tool->toggle = toggle;
}

bool GuiToolBar::isEnabled(int toolId) const {
    const Tool* tool = findTool(toolId);
    return tool && tool->enabled;
}

bool GuiToolBar::isChecked(int toolId) const {
    const Tool* tool = findTool(toolId);
    return tool && tool->checked;
}

// Places the tools from left to right with 2 pixels between them. For h = 28 an icon alone takes
// 26 pixels: a margin of 4, the 18 pixel icon and 4 more. With a 40 pixel label shown beside the
// icon it takes 70.
void GuiToolBar::refreshLayout() {
    int pos = 4;
    for (Tool& tool : tools) {
        tool.x = pos;
        if (tool.id == 0) {
            // The 9 pixels leave the line, drawn at offset 4, in the middle.
            tool.w = 9;
            pos += 11;
            continue;
        }
        bool hasIcon = !tool.icon.empty(), hasLabel = !tool.label.empty();
        int labelWidth = hasLabel ? GuiTextWidth(font, tool.label) : 0;
        int content;
        if (!hasIcon && !hasLabel)
            content = 8;
        else if (hasIcon && (!hasLabel || !showLabels))
            content = h - 2;
        else if (hasIcon)
            content = h + 2 + labelWidth;
        else
            content = 8 + labelWidth;
        tool.w = std::max(h - 8, content);
        pos += tool.w + 2;
    }
    invalidate();
}

int GuiToolBar::toolAt(int px, int py) const {
    // For y = 0 and h = 28 this accepts rows 2 to 25, two more above and below than the drawn
    // frame. The gaps between tools hit nothing.
    if (!(y + 1 < py && py < y + h - 2)) return -1;
    for (size_t i = 0; i < tools.size(); ++i) {
        const Tool& tool = tools[i];
        if (tool.id == 0) continue;
        if (px >= x + tool.x && px < x + tool.x + tool.w) return static_cast<int>(i);
    }
    return -1;
}

void GuiToolBar::updateTooltip() {
    // The index is checked again because tools is public and may have shrunk since the last mouse
    // move.
    std::string text = hovered >= 0 && hovered < static_cast<int>(tools.size())
                           ? tools[static_cast<size_t>(hovered)].tooltip
                           : std::string();
    if (text != tooltip) tooltip = text;
}

bool GuiToolBar::partRect(const std::string& part, SDL_Rect& r) const {
    // Tools without a name would otherwise match an empty part.
    if (part.empty()) return false;
    for (const Tool& tool : tools) {
        if (tool.id != 0 && tool.name == part) {
            r = SDL_Rect{x + tool.x, y + 4, tool.w, h - 8};
            return true;
        }
    }
    return false;
}

void GuiToolBar::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        int index = toolAt(e.button.x, e.button.y);
        // A press on a disabled tool is stored as -1, so its release does nothing.
        pressed = index >= 0 && tools[static_cast<size_t>(index)].enabled ? index : -1;
        invalidate();
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        int was = pressed;
        pressed = -1;
        invalidate();
        // The click counts only when released over the tool it began on. The match also proves
        // that the index is still in range for the access below.
        if (was < 0 || toolAt(e.button.x, e.button.y) != was) return;
        Tool& tool = tools[static_cast<size_t>(was)];
        // The tool may have been disabled between press and release.
        if (!tool.enabled) return;
        // Flipped before the dispatch, so the command carries the new state.
        if (tool.toggle) tool.checked = !tool.checked;
        if (window) window->dispatchCommand(MenuCommand, tool.id, tool.checked ? 1 : 0, this);
    } else if (e.type == SDL_MOUSEMOTION) {
        int index = toolAt(e.motion.x, e.motion.y);
        if (index != hovered) {
            hovered = index;
            updateTooltip();
            invalidate();
        }
    }
}

void GuiToolBar::onMouseLeave() {
    hovered = -1;
    updateTooltip();
    invalidate();
}

void GuiToolBar::render(SDL_Renderer* renderer) {
    if (!renderer) return;
    SDL_Rect area = rect();
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, 255);
    SDL_RenderFillRect(renderer, &area);
    SDL_SetRenderDrawColor(renderer, 180, 180, 180, 255);
    SDL_RenderDrawLine(renderer, x, y + h - 1, x + w - 1, y + h - 1);
    // Tools that run past the right edge are cut off at the bar's bounds.
    SDL_RenderSetClipRect(renderer, &area);
    for (size_t i = 0; i < tools.size(); ++i) {
        Tool& tool = tools[i];
        int tx = x + tool.x;
        if (tool.id == 0) {
            SDL_SetRenderDrawColor(renderer, 160, 160, 160, 255);
            SDL_RenderDrawLine(renderer, tx + 4, y + 6, tx + 4, y + h - 7);
            continue;
        }
        SDL_Rect frame{tx, y + 4, tool.w, h - 8};
        bool isHovered = static_cast<int>(i) == hovered, isPressed = static_cast<int>(i) == pressed;
        const SDL_Color* fill = nullptr;
        static const SDL_Color pressedFill{195, 195, 210, 255}, checkedFill{210, 210, 225, 255},
            hoverFill{232, 232, 247, 255};
        // A pressed tool loses its pressed look while the pointer is off it, as a release there
        // would not fire. Checked tools keep their fill even when disabled; a disabled, unchecked
        // tool gets none.
        if (isPressed && isHovered)
            fill = &pressedFill;
        else if (isHovered && tool.checked)
            fill = &checkedFill;
        else if (isHovered && tool.enabled)
            fill = &hoverFill;
        else if (!isHovered && tool.checked)
            fill = &checkedFill;
        if (fill) {
            SDL_SetRenderDrawColor(renderer, fill->r, fill->g, fill->b, fill->a);
            SDL_RenderFillRect(renderer, &frame);
            SDL_SetRenderDrawColor(renderer, 120, 140, 170, 255);
            SDL_RenderDrawRect(renderer, &frame);
        }
        if (!tool.icon.empty()) {
            // A texture works only with the renderer that created it, so a different renderer
            // forces a reload.
            if (tool.iconTexture && tool.iconRenderer != renderer) {
                SDL_DestroyTexture(tool.iconTexture);
                tool.iconTexture = nullptr;
            }
            if (!tool.iconTexture && !tool.iconFailed) {
                tool.iconTexture = IMG_LoadTexture(renderer, tool.icon.c_str());
                tool.iconRenderer = renderer;
                // Remembered so that an unreadable icon is not tried again on every frame.
                if (!tool.iconTexture) tool.iconFailed = true;
            }
            if (tool.iconTexture) {
                int side = h - 10;
                SDL_Rect dst{tx + 4, frame.y + (frame.h - side) / 2, side, side};
                // Set on each draw because the cached texture outlives changes of enabled.
                SDL_SetTextureAlphaMod(tool.iconTexture, tool.enabled ? 255 : 90);
                SDL_RenderCopy(renderer, tool.iconTexture, nullptr, &dst);
            }
        }
        // A tool without an icon shows its label even with showLabels off, the same rule
        // refreshLayout uses for the width.
        if (!tool.label.empty() && (tool.icon.empty() || showLabels) && font) {
            int tw = 0, th = 0;
            if (GuiTextSize(font, tool.label, tw, th)) {
                SDL_Color colour = tool.enabled ? SDL_Color{0, 0, 0, 255} : SDL_Color{150, 150, 150, 255};
                int left = tool.icon.empty() ? frame.x + (frame.w - tw) / 2 : tx + h - 2;
                GuiDrawText(renderer, font, tool.label, colour, left, frame.y + (frame.h - th) / 2);
            }
        }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
}
