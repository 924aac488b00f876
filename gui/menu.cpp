// Menus: label parsing, the popup menu with keyboard and pointer handling,
// submenus, and the menu bar.
#include "gui/menu.h"

#include <algorithm>
#include <cstdio>

#include "gui/engine.h"
#include "gui/text.h"
#include "gui/window.h"

namespace {

// Turns marked labels into drawn entries, and runs the popup menus and the bar that opens them. An
// event arrives in handleEvent, which turns a key or a pointer position into a row or title index
// and then moves the highlight, opens a menu or submenu, or sends the entry's id through the
// window's dispatchCommand. Opening and closing go through the window's popup calls, so a menu
// needs its window set before it can act. Hit testing, partRect and drawing derive rows from the
// same lineHeight and titles from the same stored layout, and have to stay in step.
int Utf8Length(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

constexpr SDL_Color kBlack{0, 0, 0, 255};
constexpr SDL_Color kWhite{255, 255, 255, 255};
constexpr SDL_Color kHighlight{0, 0, 150, 255};
constexpr SDL_Color kHighlightEdge{160, 160, 200, 255};

void SetColour(SDL_Renderer* renderer, SDL_Color c) { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a); }

// Draws a label's display text with its mnemonic underlined; returns the text height.
void DrawLabel(SDL_Renderer* renderer, TTF_Font* font, const GuiMnemonic& label, SDL_Color colour, int left, int top) {
    int tw = 0, th = 0;
    if (!GuiDrawText(renderer, font, label.text, colour, left, top, &tw, &th)) return;
    if (label.position < 0) return;
    // The text before the mark and the marked character are measured separately: "E&xit" is shown
    // as "Exit", its line starts after the width of "E" and is as wide as "x".
    int before = GuiTextWidth(font, label.text.substr(0, static_cast<size_t>(label.position)));
    int width =
        GuiTextWidth(font, label.text.substr(static_cast<size_t>(label.position), static_cast<size_t>(label.length)));
    SetColour(renderer, kBlack);
    int uy = top + th - 2;
    // Both end points are drawn, hence the minus 1: a character 7 pixels wide at column 20 is
    // underlined from 20 to 26.
    SDL_RenderDrawLine(renderer, left + before, uy, left + before + width - 1, uy);
}

}  // namespace

// Walks the label once, copying whole UTF-8 characters and dropping single marks. "Save &As" gives
// "Save As" with position 5 and length 1. The position is a byte offset into the display text, not
// a character count. With several single marks the last one wins, as each overwrites the one
// before.
GuiMnemonic GuiParseMnemonic(const std::string& text) {
    GuiMnemonic out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out.text += '&';
                i += 2;
                continue;
            }
            // Steps over the mark only; the next pass copies the marked character like an ordinary
            // one. A mark at the very end has no character to name and is dropped, leaving the
            // position as it was.
            ++i;
            if (i >= text.size()) break;
            int length = Utf8Length(static_cast<unsigned char>(text[i]));
            out.position = static_cast<int>(out.text.size());
            // A lead byte can promise more bytes than the label still has. A three-byte lead that
            // is the last byte gets length 1, so position plus length stays within the display
            // text.
            out.length = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), text.size() - i));
            continue;
        }
        size_t length =
            std::min<size_t>(static_cast<size_t>(Utf8Length(static_cast<unsigned char>(text[i]))), text.size() - i);
        out.text.append(text, i, length);
        i += length;
    }
    return out;
}

void GuiSplitLabel(const std::string& label, std::string& text, std::string& shortcut) {
    size_t tab = label.find('\t');
    // Without a tab, find gives npos and substr(0, npos) is the whole label. The shortcut does
    // need its own case: npos + 1 wraps to 0 and would return the label again.
    text = label.substr(0, tab);
    shortcut = tab == std::string::npos ? std::string() : label.substr(tab + 1);
}

// The submenu is not built here. The fill function is kept and run each time openSubmenu opens
// this entry, so it can build entries from the state at that moment.
GuiMenuItem::GuiMenuItem(int id_, std::string label_, bool hasSubmenu_, std::function<void(GuiMenu&)> fill)
    : id(id_), label(std::move(label_)), hasSubmenu(hasSubmenu_), fillSubmenu(std::move(fill)) {}

// ---- GuiMenu

GuiMenu::GuiMenu(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, std::string title_,
                 TTF_Font* font_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_), title(std::move(title_)), font(font_) {}

// Entries passed to addItem must come from new and belong to this menu alone. Null rows need no
// check, as deleting null does nothing.
GuiMenu::~GuiMenu() {
    for (GuiMenuItem* item : items) delete item;
}

// The height of one row, shared by sizing, hit testing, partRect and drawing. It is the font's
// line skip plus 5 pixels: a skip of 17 gives rows of 22.
int GuiMenu::lineHeight() const {
    int p = (font ? TTF_FontLineSkip(font) : 0) + 5;
    return p > 0 ? p : 25;
}

// Adds the widest text and the widest shortcut, even when they belong to different entries,
// because shortcuts are aligned at the right in a column of their own. Without a font nothing can
// be measured and the present width is returned.
int GuiMenu::requiredWidth() const {
    if (!font) return w;
    if (items.empty()) return 16;
    int widestText = 0, widestShortcut = 0;
    bool submenu = false, checkable = false;
    for (const GuiMenuItem* item : items) {
        if (!item) continue;
        std::string text, shortcut;
        GuiSplitLabel(item->label, text, shortcut);
        int tw = 0, th = 0;
        // Measured after parsing, so the "&" marks take no width.
        std::string display = GuiParseMnemonic(text).text;
        if (!display.empty() && GuiTextSize(font, display, tw, th)) widestText = std::max(widestText, tw);
        if (!shortcut.empty() && GuiTextSize(font, shortcut, tw, th)) widestShortcut = std::max(widestShortcut, tw);
        submenu = submenu || item->hasSubmenu;
        checkable = checkable || item->checkable;
    }
    // Widest text 100, widest shortcut 50 and one submenu entry give 100 + 98 + 14 = 212. The 18
    // for checkable entries is the tick column that render puts before the labels.
    return widestText + (widestShortcut > 0 ? widestShortcut + 48 : 16) + (submenu ? 14 : 0) + (checkable ? 18 : 0);
}

// Only ever widens. A width given at construction, such as the 240 of a submenu, is a minimum, and
// a menu whose entries become shorter stays as wide as it was.
void GuiMenu::fitWidth() { w = std::max(w, requiredWidth()); }

// Opens the menu free-standing at a point, turning it to the other side of that point where it
// would cross the target's right or bottom edge.
void GuiMenu::openAt(GuiWindow* target, int px, int py) {
    if (!target) return;
    // Height and width are settled first because the edge tests below depend on them.
    h = lineHeight() * static_cast<int>(items.size());
    fitWidth();
    // In a window from 0 to 800, a menu 200 wide asked for at 700 would end at 900, so it opens at
    // 500. If the other side has too little room as well, it starts at the window's left edge.
    if (px + w > target->x + target->w) px = std::max(px - w, target->x);
    if (py + h > target->y + target->h) py = std::max(py - h, target->y);
    x = px;
    y = py;
    attached = false;
    highlighted = -1;
    // Closing comes before openPopup, so that the call concerns the earlier popups and not this
    // menu.
    target->closeAllPopups(false);
    window = target;
    target->openPopup(this);
    invalidate();
}

// Finds the first entry with this name and gives its whole row, where render draws it. An empty
// name is refused, since entries have an empty name until one is set and would match.
bool GuiMenu::partRect(const std::string& part, SDL_Rect& r) const {
    if (part.empty()) return false;
    int p = lineHeight();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] && items[i]->name == part) {
            r = SDL_Rect{x, y + static_cast<int>(i) * p, w, p};
            return true;
        }
    }
    return false;
}

// Drops only the highlight; submenus that are open stay open.
void GuiMenu::onMouseLeave() {
    highlighted = -1;
    invalidate();
}

// The common end of a click, a mnemonic and the Return or Space key. Callers may pass an index
// that is out of range or names a null row; nothing happens then.
void GuiMenu::activate(int index) {
    if (index < 0 || index >= static_cast<int>(items.size()) || !items[static_cast<size_t>(index)]) return;
    // The id and the window are read before the dispatch, because the command's handler may change
    // this menu's entries or its window.
    int command = items[static_cast<size_t>(index)]->id;
    GuiWindow* target = window;
    if (!target) return;
    // The menu may be closed (and queued for deletion) by the application's
    // answer; it stays alive until the window's destroy pass.
    target->dispatchCommand(MenuCommand, command, 0, this);
    target->closeAllPopups(true);
    highlighted = -1;
    invalidate();
}

// Builds a new menu for the row on every call, lets the entry fill it and hands it to the window.
// The keyboard asks for the first row to be highlighted; the pointer and mnemonics do not.
void GuiMenu::openSubmenu(int index, bool highlightFirst) {
    if (!window || index < 0 || index >= static_cast<int>(items.size())) return;
    GuiMenuItem* item = items[static_cast<size_t>(index)];
    if (!item || !item->hasSubmenu) return;
    GuiWindow* target = window;
    // Popups opened after this menu go first, so the new submenu replaces the one of another row.
    target->closePopupsAfter(this);
    int p = lineHeight();
    // Overlaps this menu by 2 pixels and starts level with its row: with x 10, w 200, y 30 and
    // rows of 22, row 2 opens at 208, 74. The height of 0 is provisional; render sets it from the
    // number of entries.
    auto* sub = new GuiMenu(target, -1, x + w - 2, y + index * p, 240, 0, bg, "submenu", font);
    sub->parentMenu = this;
    // Without a window the submenu's own activate and openSubmenu would return at once.
    sub->window = target;
    if (item->fillSubmenu) item->fillSubmenu(*sub);
    // Has to follow the fill, as the submenu has no entries before it.
    if (highlightFirst && !sub->items.empty()) sub->highlighted = 0;
    target->openPopup(sub);
    sub->invalidate();
}

// Changes the row for the arrow keys. Popups after this menu are closed, so no submenu stays
// beside a row it does not belong to; unlike pointer motion, this does not open the new row's
// submenu.
void GuiMenu::moveHighlight(int row) {
    if (row == highlighted) return;
    highlighted = row;
    if (window) window->closePopupsAfter(this);
    invalidate();
}

// A key is tried as a mnemonic first and as a navigation key after that, motion moves the
// highlight and opens submenus, and a button press activates. Other events are ignored.
void GuiMenu::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    int count = static_cast<int>(items.size());
    if (e.type == SDL_KEYDOWN) {
        if (count == 0) return;
        SDL_Keycode key = e.key.keysym.sym;
        // Held Ctrl, Alt or GUI keys rule out mnemonics but not the navigation keys below. Shift
        // is not tested, and the comparison ignores case.
        if (!(e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
            for (int i = 0; i < count; ++i) {
                GuiMenuItem* item = items[static_cast<size_t>(i)];
                if (!item) continue;
                std::string text, shortcut;
                GuiSplitLabel(item->label, text, shortcut);
                GuiMnemonic m = GuiParseMnemonic(text);
                if (m.position < 0) continue;
                // The index is in range, because the parser sets a position only when a character
                // follows the mark. SDL's keycode for a letter key is the lower-case letter, so
                // "&Open" yields 'O', which is lowered and matches the O key.
                int first = static_cast<unsigned char>(m.text[static_cast<size_t>(m.position)]);
                if (SDL_tolower(first) != SDL_tolower(static_cast<int>(key))) continue;
                if (item->hasSubmenu) {
                    openSubmenu(i, false);
                    // Set directly and after the opening: moveHighlight would close the submenu
                    // that was just opened.
                    highlighted = i;
                    invalidate();
                } else {
                    activate(i);
                }
                // The first match in row order wins. Leaving at once also matters because the
                // command's handler may have changed the entries this loop walks over.
                return;
            }
        }
        switch (key) {
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_KP_ENTER:
            // The highlight is -1 when no row is chosen, and can lie past the end if entries were
            // removed after it was set.
            if (highlighted < 0 || highlighted >= count) return;
            if (items[static_cast<size_t>(highlighted)] && items[static_cast<size_t>(highlighted)]->hasSubmenu)
                openSubmenu(highlighted, true);
            else
                activate(highlighted);
            return;
        case SDLK_ESCAPE:
            if (window) window->closeAllPopups(true);
            highlighted = -1;
            return;
        case SDLK_DOWN:
            // Wraps round: with 5 rows, row 4 leads to row 0, and so does having no highlight.
            moveHighlight(highlighted < 0 || highlighted + 1 >= count ? 0 : highlighted + 1);
            return;
        case SDLK_UP:
            // Both the first row and no highlight lead to the last row.
            moveHighlight(highlighted <= 0 ? count - 1 : highlighted - 1);
            return;
        // Opens the highlighted entry's submenu. Failing that, a menu without a parent menu moves
        // on to the bar's next title, while a submenu does nothing.
        case SDLK_RIGHT: {
            GuiMenuItem* item =
                highlighted >= 0 && highlighted < count ? items[static_cast<size_t>(highlighted)] : nullptr;
            if (item && item->hasSubmenu)
                openSubmenu(highlighted, true);
            else if (!parentMenu && window)
                if (GuiMenuBar* bar = window->findMenuBar()) bar->openNextTopMenu();
            return;
        }
        // Steps back one level from a submenu; from a menu without a parent menu it goes to the
        // bar's previous title.
        case SDLK_LEFT:
            if (!window) return;
            if (parentMenu)
                window->closeTopPopup(false);
            else if (GuiMenuBar* bar = window->findMenuBar())
                bar->openPrevTopMenu();
            return;
        default:
            return;
        }
    }
    if (e.type == SDL_MOUSEMOTION) {
        if (count == 0) {
            highlighted = -1;
            return;
        }
        int py = e.motion.y;
        int p = lineHeight();
        // Above or below the rows the highlight and any submenus go. Only the vertical position is
        // tested; the horizontal one is taken to be within the menu.
        if (py < y || py >= y + p * count) {
            if (window) window->closePopupsAfter(this);
            highlighted = -1;
            invalidate();
            return;
        }
        // With y 30 and rows of 22, a pointer at 80 gives 50 / 22 = 2, the third row.
        int row = std::min((py - y) / p, count - 1);
        // Motion within the same row ends here; otherwise its submenu would be closed and rebuilt
        // with every event.
        if (row == highlighted) return;
        highlighted = row;
        invalidate();
        GuiMenuItem* item = items[static_cast<size_t>(row)];
        if (item && window) {
            window->closePopupsAfter(this);
            if (item->hasSubmenu) openSubmenu(row, false);
        }
        return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (count == 0) return;
        int py = e.button.y;
        int p = lineHeight();
        if (py < y || py >= y + p * count) return;
        int row = std::min((py - y) / p, count - 1);
        GuiMenuItem* item = items[static_cast<size_t>(row)];
        // A press on an entry with a submenu does nothing, since moving onto the row opens the
        // submenu.
        if (item && !item->hasSubmenu) activate(row);
    }
}

// Works out height and width again at each draw, so entries added after the menu was opened are
// covered by its area.
void GuiMenu::render(SDL_Renderer* renderer) {
    int p = lineHeight();
    int n = static_cast<int>(items.size());
    h = p * n;
    fitWidth();
    SDL_Rect area{x, y, w, p * n};
    SetColour(renderer, bg);
    SDL_RenderFillRect(renderer, &area);

    SetColour(renderer, kBlack);
    int right = x + w - 1, bottom = y + h - 1;
    // Only a GuiWindow parent supplies edges to compare with. Side lines are then left out where
    // the menu meets the window's edge, and the top line also where the menu hangs from the bar.
    bool inWindow = dynamic_cast<GuiWindow*>(parent) != nullptr;
    int winLeft = inWindow ? parent->x : 0, winTop = inWindow ? parent->y : 0;
    int winRight = inWindow ? parent->x + parent->w : 0;
    SDL_RenderDrawLine(renderer, x, bottom, right, bottom);
    if (!attached && (!inWindow || y > winTop)) SDL_RenderDrawLine(renderer, x, y, right, y);
    if (!inWindow || x > winLeft) SDL_RenderDrawLine(renderer, x, y, x, bottom);
    if (!inWindow || x + w < winRight) SDL_RenderDrawLine(renderer, right, y, right, bottom);

    if (highlighted >= 0 && highlighted < n) {
        // One pixel narrower on each side, so the border lines drawn before stay visible.
        SDL_Rect row{x + 1, y + highlighted * p, w - 2, p};
        SetColour(renderer, kHighlight);
        SDL_RenderFillRect(renderer, &row);
        SetColour(renderer, kHighlightEdge);
        SDL_RenderDrawLine(renderer, row.x, row.y, row.x + row.w - 1, row.y);
        SDL_RenderDrawLine(renderer, row.x, row.y + p - 1, row.x + row.w - 1, row.y + p - 1);
    }

    bool anyCheckable = std::any_of(items.begin(), items.end(), [](GuiMenuItem* i) { return i && i->checkable; });
    // A single checkable entry moves all labels right by 18 pixels, which keeps them in one
    // column. The value has to match the one in requiredWidth.
    int c = anyCheckable ? 18 : 0;
    for (int i = 0; i < n; ++i) {
        GuiMenuItem* item = items[static_cast<size_t>(i)];
        if (!item) continue;
        // The row's top and its middle: with y 30 and rows of 22, row 2 has 74 and 85.
        int r = y + i * p, m = r + p / 2;
        SDL_Color colour = i == highlighted ? kWhite : kBlack;
        if (item->checkable && item->checked) {
            SetColour(renderer, colour);
            // The tick is drawn twice, one pixel apart, for a stroke two pixels thick.
            for (int t = m; t <= m + 1; ++t) {
                SDL_RenderDrawLine(renderer, x + 9, t, x + 12, t + 3);
                SDL_RenderDrawLine(renderer, x + 12, t + 3, x + 18, t - 4);
            }
        }
        std::string text, shortcut;
        GuiSplitLabel(item->label, text, shortcut);
        if (!shortcut.empty() && font) {
            int sw = 0, sh = 0;
            if (GuiTextSize(font, shortcut, sw, sh)) {
                // Aligned at the right, with more room left where the submenu arrow is drawn. In a
                // menu 200 wide at x 0, a shortcut of 40 starts at 152, or at 138 beside an arrow.
                int left = x + w - (item->hasSubmenu ? 22 : 8) - sw;
                GuiDrawText(renderer, font, shortcut, colour, left, r + (p - sh) / 2);
            }
        }
        GuiMnemonic label = GuiParseMnemonic(text);
        if (font && !label.text.empty()) {
            int th = TTF_FontHeight(font);
            int tw = 0;
            if (GuiTextSize(font, label.text, tw, th))
                DrawLabel(renderer, font, label, colour, x + c + 8, r + (p - th) / 2);
        }
        if (item->hasSubmenu) {
            SetColour(renderer, kBlack);
            SDL_RenderDrawLine(renderer, x + w - 15, m - 4, x + w - 10, m);
            SDL_RenderDrawLine(renderer, x + w - 15, m + 4, x + w - 10, m);
        }
    }
}

// ---- GuiMenuBar

GuiMenuBar::GuiMenuBar(GuiObject* parent_, int id_, SDL_Color bg_, std::string title_, TTF_Font* font_)
    : GuiObject(parent_, id_, 0, 0, 100, 25, bg_), title(std::move(title_)), font(font_) {}

GuiMenuBar::~GuiMenuBar() {
    for (TopMenu& top : menus) {
        // Copied first, because the loop below clears this title's own pointer too.
        GuiMenu* menu = top.menu;
        if (!menu) continue;
        // Another title may share the menu; delete it once.
        for (TopMenu& other : menus)
            if (other.menu == menu) other.menu = nullptr;
        if (menu->window && menu->parent == menu->window) menu->window->forgetObject(menu);
        delete menu;
    }
}

// The bar takes over the menu. Null is accepted and gives a title that is shown but cannot be
// opened.
void GuiMenuBar::addTopMenu(const std::string& label, GuiMenu* menu) {
    TopMenu top;
    top.label = label;
    top.menu = menu;
    menus.push_back(top);
    refreshLayout();
}

// Places the titles from left to right, each as wide as its text plus 24. Texts of 30 and 40 give
// a title at 0 of width 54 and one at 54 of width 64. Run it again after a change of labels or
// font, as hit testing and drawing use the stored values.
void GuiMenuBar::refreshLayout() {
    if (parent) w = parent->w;
    int pos = 0;
    for (TopMenu& top : menus) {
        top.x = pos;
        top.w = (font ? GuiTextWidth(font, GuiParseMnemonic(top.label).text) : 0) + 24;
        pos += top.w;
    }
    invalidate();
}

// Every way of opening a title ends here: pointer, arrow keys and label. It ties the menu to the
// bar's window, places it under its title and swaps it for the open popups. False means a bad
// index, a title without a menu, or a bar that is not directly in a GuiWindow.
bool GuiMenuBar::openTopMenuIndex(size_t index) {
    if (index >= menus.size() || !parent || !menus[index].menu) return false;
    auto* target = dynamic_cast<GuiWindow*>(parent);
    if (!target) return false;
    GuiMenu* menu = menus[index].menu;
    // With text input off, SDL sends no text events for letters typed as mnemonics.
    SDL_StopTextInput();
    menu->keep = true;
    menu->parent = parent;
    menu->window = target;
    menu->x = x + menus[index].x;
    menu->y = y + h;
    // Sized now, not first when drawn: a click that comes in the same pass
    // of the loop is meant for it.
    menu->h = menu->lineHeight() * static_cast<int>(menu->items.size());
    menu->fitWidth();
    menu->attached = true;
    menu->invalidate();
    target->closeAllPopups(false);
    // Written after closeAllPopups, so that a reset of the index during the closing cannot undo
    // it.
    openIndex = static_cast<int>(index);
    invalidate();
    target->openPopup(menu);
    return true;
}

bool GuiMenuBar::openNextTopMenu() {
    if (menus.empty()) return false;
    int count = static_cast<int>(menus.size());
    // With 4 titles, index 3 leads to 4 % 4 = 0; with none open it starts at 0. A title without a
    // menu is not skipped: the call then returns false.
    return openTopMenuIndex(static_cast<size_t>(openIndex < 0 ? 0 : (openIndex + 1) % count));
}

bool GuiMenuBar::openPrevTopMenu() {
    if (menus.empty()) return false;
    int count = static_cast<int>(menus.size());
    // The count is added because % keeps the sign in C++: from 0 of 4 titles this gives 3 % 4 = 3,
    // where -1 % 4 would stay -1.
    return openTopMenuIndex(static_cast<size_t>(openIndex < 0 ? count - 1 : (openIndex + count - 1) % count));
}

// Compares the label as it was added, "&" marks included.
bool GuiMenuBar::openTopMenuLabel(const std::string& label) {
    for (size_t i = 0; i < menus.size(); ++i)
        if (menus[i].label == label) return openTopMenuIndex(i);
    return false;
}

int GuiMenuBar::hitTopIndex(int px, int py) const {
    if (py < y || py >= y + h) return -1;
    for (size_t i = 0; i < menus.size(); ++i) {
        int left = x + menus[i].x;
        // The right end is excluded, so a column where two titles meet belongs only to the second.
        if (px >= left && px < left + menus[i].w) return static_cast<int>(i);
    }
    return -1;
}

// A title is found by the name of its menu, not by its label, so one without a menu cannot match.
bool GuiMenuBar::partRect(const std::string& part, SDL_Rect& r) const {
    if (part.empty()) return false;
    for (const TopMenu& top : menus) {
        if (top.menu && top.menu->name == part) {
            r = SDL_Rect{x + top.x, y, top.w, h};
            return true;
        }
    }
    return false;
}

void GuiMenuBar::render(SDL_Renderer* renderer) {
    SDL_Rect area = rect();
    SetColour(renderer, kWhite);
    SDL_RenderFillRect(renderer, &area);
    SetColour(renderer, kBlack);
    SDL_RenderDrawLine(renderer, x, y + h - 1, x + w - 1, y + h - 1);
    for (size_t i = 0; i < menus.size(); ++i) {
        const TopMenu& top = menus[i];
        bool open = static_cast<int>(i) == openIndex;
        if (open) {
            SDL_Rect cell{x + top.x, y, top.w, h};
            SetColour(renderer, kHighlight);
            SDL_RenderFillRect(renderer, &cell);
            SetColour(renderer, kHighlightEdge);
            SDL_RenderDrawRect(renderer, &cell);
        }
        GuiMnemonic label = GuiParseMnemonic(top.label);
        if (!font || label.text.empty()) continue;
        int tw = 0, th = 0;
        if (!GuiTextSize(font, label.text, tw, th)) continue;
        // The 12 is half of the 24 that refreshLayout adds, which centres the text in its title.
        DrawLabel(renderer, font, label, open ? kWhite : kBlack, x + top.x + 12, y + (h - th) / 2);
    }
}

void GuiMenuBar::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    if (e.type == SDL_MOUSEMOTION) {
        // Motion switches titles only while a menu is open; passing over a closed bar opens
        // nothing.
        if (openIndex < 0) return;
        int index = hitTopIndex(e.motion.x, e.motion.y);
        // The open title is left out, or each motion over it would close and reopen its menu.
        if (index >= 0 && index != openIndex) openTopMenuIndex(static_cast<size_t>(index));
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
        int index = hitTopIndex(e.button.x, e.button.y);
        if (index >= 0 && menus[static_cast<size_t>(index)].menu) openTopMenuIndex(static_cast<size_t>(index));
    } else if (e.type == SDL_MOUSEBUTTONUP) {
        // Tests read this line from stdout to see a release reach the bar; keep it.
        std::fputs("MENU UP\n", stdout);
        std::fflush(stdout);
    }
}
