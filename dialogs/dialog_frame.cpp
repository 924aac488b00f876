// The shared dialog frame: button row, monospaced face and font, builders.
#include "dialogs/dialog_frame.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/text.h"

namespace {

// A relative path, which FT_New_Face resolves against the working directory.
constexpr const char* MonoFontPath = "data/fonts/VeraMono.ttf";
constexpr int MonoSize = 14;

}  // namespace

// Leaves a 12 px margin at the right and 8 px between the buttons: at a width of 360, OK spans 140
// to 240 and "Abbrechen" 248 to 348.
void AddOkCancelButtons(GuiWindow* dialog, int w, int h) {
    AddDialogButton(dialog, 1, "ok", w - 220, h - 37, 100, 25, "OK");
    AddDialogButton(dialog, 0, "cancel", w - 112, h - 37, 100, 25, "Abbrechen");
}

namespace {

// The face and font belong to the FreeType and SDL_ttf libraries that the
// engine opens and ends. They are kept for the program's life, which in
// practice is the engine's: when the last window of an engine goes, both are
// given up so that a later engine (tests make several) opens them again.
struct MonoFonts {
    FT_Face face = nullptr;
    // Kept apart from the pointer so that a failed open, which leaves face null, is not tried and
    // logged again on each call.
    bool faceTried = false;
    TTF_Font* font = nullptr;
    bool fontTried = false;
    bool hooked = false;
};

// Registers the release hook on first use. hooked is set before that, so the Mono() call inside
// the hook only fetches the struct and never registers a second one.
MonoFonts& Mono() {
    static MonoFonts fonts;
    if (!fonts.hooked) {
        fonts.hooked = true;
        GuiAddRendererReleaseHook([](SDL_Renderer*) {
            // While a window is still listed, its controls may be using the face or font.
            if (!GuiGlobalWindowList.empty()) return;
            MonoFonts& m = Mono();
            if (m.face) FT_Done_Face(m.face);
            GuiCloseFont(m.font);
            m.face = nullptr;
            m.font = nullptr;
            // Without this reset the next engine would get only the default face and font, as both
            // pointers are now null.
            m.faceTried = m.fontTried = false;
        });
    }
    return fonts;
}

}  // namespace

FT_Face MonoFace() {
    MonoFonts& m = Mono();
    // Before ft is set the default face is returned without counting as an attempt, so a later
    // call can still open the file.
    if (!m.faceTried && ft) {
        m.faceTried = true;
        if (FT_New_Face(ft, MonoFontPath, 0, &m.face) != 0) {
            m.face = nullptr;
            SDL_Log("Schrift fehlt: %s", MonoFontPath);
        } else {
            FT_Select_Charmap(m.face, FT_ENCODING_UNICODE);
            // Width 0 means the same as the height, so the face gets 14 by 14 px.
            FT_Set_Pixel_Sizes(m.face, 0, MonoSize);
        }
    }
    return m.face ? m.face : GuiDefaultFace;
}

// Works like MonoFace but with its own flag, so either may fail without affecting the other. A
// call before SDL_ttf is initialised uses up no attempt.
TTF_Font* MonoFont() {
    MonoFonts& m = Mono();
    if (!m.fontTried && TTF_WasInit()) {
        m.fontTried = true;
        m.font = GuiOpenFont(MonoFontPath, MonoSize);
        if (!m.font) SDL_Log("Schrift fehlt: %s (%s)", MonoFontPath, SDL_GetError());
    }
    return m.font ? m.font : GuiDefaultFont;
}

GuiLabel* AddDialogLabel(GuiWindow* dialog, int x, int y, int w, int h, const std::string& text,
                         const std::string& name, SDL_Color colour) {
    auto* label = new GuiLabel(dialog, -1, x, y, w, h, colour, text, GuiDefaultFont, GuiLabel::LeftAligned);
    label->name = name;
    dialog->addChild(label);
    return label;
}

GuiButton* AddDialogButton(GuiWindow* dialog, int id, const std::string& name, int x, int y, int w, int h,
                           const std::string& label) {
    auto* button = new GuiButton(dialog, id, x, y, w, h, DialogButtonColour, label, GuiDefaultFont, 0);
    button->name = name;
    dialog->addChild(button);
    return button;
}

GuiTextCtrl* AddDialogTextCtrl(GuiWindow* dialog, const std::string& name, int x, int y, int w, int h, FT_Face face,
                               unsigned flags, const std::string& text) {
    auto* ctrl = new GuiTextCtrl(dialog, -1, x, y, w, h, DialogFieldColour, face, flags);
    ctrl->name = name;
    dialog->addChild(ctrl);
    if (!text.empty()) {
        if (flags & GuiTextCtrl::ReadOnly)
            ctrl->setText(text);
        else
            ctrl->appendText(text);
    }
    return ctrl;
}

// The list comes back without columns or rows; the caller adds both, as ChooseFormDialog does.
GuiTreeListCtrl* AddDialogTreeList(GuiWindow* dialog, const std::string& name, int x, int y, int w, int h,
                                   TTF_Font* font) {
    auto* list = new GuiTreeListCtrl(dialog, -1, x, y, w, h, DialogFieldColour, font);
    list->name = name;
    dialog->addChild(list);
    return list;
}

// Builds a Return key press by hand and passes it directly to the box, past SDL's queue and the
// dialog. Only the press is sent, no release.
void DeliverReturnKey(GuiObject* box) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_RETURN;
    key.key.keysym.mod = KMOD_NONE;
    key.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
    GuiEvent event;
    event.kind = GuiEventKind::Sdl;
    // Points at the local key, so the pointer is valid only until handleEvent returns.
    event.sdl = &key;
    event.target = nullptr;
    event.targetId = -1;
    box->handleEvent(event);
}
