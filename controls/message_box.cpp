// Message box: lines, size, buttons, default answer and the cairo icons.
#include "controls/message_box.h"

#include <SDL_ttf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/button.h"
#include "controls/label.h"
#include "gui/engine.h"
#include "gui/retire.h"
#include "gui/translation.h"

namespace {

// Turns a text and a set of flags into a modal window and carries the chosen answer back as a
// result. GuiMessageBox wraps the text into lines, measures them to size the window, creates the
// dialog, fills it with labels and buttons, and sets the default and cancel answers before it
// opens the box as modal. From then on the dialog's event methods pick a result and pass it
// through closeWith. The icon follows from the flags, is drawn with cairo on first render and is
// kept as a texture until the dialog is destroyed.
constexpr size_t MaxLineBytes = 40;

struct BoxButton {
    int id;
    int result;
    const char* name;
    const char* caption;
};

// The order of the pushes is the order on screen, and SecondDefault and ThirdDefault select by
// index in this list. It is never empty: without Yes or No an OK button is added, so Cancel alone
// gives OK and Cancel. The ids 2 and 3 are the values onCommand compares with, so they must change
// together.
std::vector<BoxButton> ButtonsOf(long flags) {
    std::vector<BoxButton> buttons;
    if (flags & GuiMessageBoxFlags::Yes) buttons.push_back({2, ModalResult::Yes, "yes", "Yes"});
    if (flags & GuiMessageBoxFlags::No) buttons.push_back({3, ModalResult::No, "no", "No"});
    if (!(flags & (GuiMessageBoxFlags::Yes | GuiMessageBoxFlags::No)))
        buttons.push_back({1, ModalResult::OK, "ok", "OK"});
    if (flags & GuiMessageBoxFlags::Cancel) buttons.push_back({0, ModalResult::Cancel, "cancel", "Cancel"});
    return buttons;
}

// Compares single bytes: those of a multi-byte UTF-8 character are all 0x80 or above, so they
// never count as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void PaintIcon(cairo_t* cr, GuiMessageBoxDialog::Icon icon) {
    using Icon = GuiMessageBoxDialog::Icon;
    cairo_set_line_width(cr, 3.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // cairo_arc draws a line from the current point to its start if there is one; the new sub-path
    // keeps the dot free of it.
    auto dot = [cr](double x, double y) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, 2.2, 0, 2 * M_PI);
        cairo_fill(cr);
    };
    auto line = [cr](double x0, double y0, double x1, double y1) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    };
    if (icon == Icon::Warning) {
        cairo_move_to(cr, 16, 1);
        cairo_line_to(cr, 31, 30);
        cairo_line_to(cr, 1, 30);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.95, 0.7, 0.1);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        line(16, 11, 16, 20);
        dot(16, 25);
        return;
    }
    cairo_arc(cr, 16, 16, 15, 0, 2 * M_PI);
    if (icon == Icon::Error)
        cairo_set_source_rgb(cr, 0.8, 0.12, 0.12);
    else
        cairo_set_source_rgb(cr, 0.15, 0.4, 0.8);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    if (icon == Icon::Error) {
        line(10, 10, 22, 22);
        line(22, 10, 10, 22);
    } else if (icon == Icon::Question) {
        // With y growing downwards the hook runs from the left over the top to 60 degrees below
        // the right. It ends near (18.5, 16.8), and the line to (16, 20) continues it as the stem
        // above the dot.
        cairo_arc(cr, 16, 12.5, 5, -M_PI, M_PI / 3);
        cairo_line_to(cr, 16, 20);
        cairo_stroke(cr);
        dot(16, 25);
    } else {
        dot(16, 9);
        line(16, 15, 16, 24);
    }
}

SDL_Texture* MakeIconTexture(SDL_Renderer* renderer, GuiMessageBoxDialog::Icon icon) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    // cairo reports failure through the surface's status, not by a null pointer, and a failed
    // surface may still be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    PaintIcon(cr, icon);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before SDL reads it directly.
    cairo_surface_flush(surface);
    SDL_Texture* texture = nullptr;
    // cairo's ARGB32 is premultiplied and native-endian, which on this
    // platform is SDL's ARGB8888 byte layout; the premultiplication only
    // touches the anti-aliased edge, which blends as intended.
    SDL_Surface* pixels =
        SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), 32, 32, 32,
                                           cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
    if (pixels) {
        texture = SDL_CreateTextureFromSurface(renderer, pixels);
        if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        // The SDL surface only borrows cairo's pixels: freeing it leaves them alone, and the cairo
        // surface has to outlive the copy into the texture.
        SDL_FreeSurface(pixels);
    }
    cairo_surface_destroy(surface);
    return texture;
}

// A word longer than a line in pieces that fit: a path breaks after a
// folder's slash where one is near, any other word at a character boundary,
// so that the box shows all of it instead of cutting it at its edges.
std::vector<std::string> PiecesOfLongWord(const std::string& word) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < word.size();) {
        size_t n = std::min(MaxLineBytes, word.size() - at);
        // Only a cut inside the word needs adjusting. A byte of the form 10xxxxxx continues a
        // UTF-8 character, so the cut moves back until the next piece starts on a whole one; n
        // stays at least 1, which keeps the loop advancing.
        if (at + n < word.size()) {
            while (n > 1 && (static_cast<unsigned char>(word[at + n]) & 0xC0) == 0x80) --n;
            // A slash counts only from the 21st byte of the piece on, so pieces do not get too
            // short. In a 50-byte word with its last slash at index 30 the pieces are 31 and 19
            // bytes; with the slash at index 10 they are 40 and 10.
            const size_t slash = word.rfind('/', at + n - 1);
            if (slash != std::string::npos && slash >= at + MaxLineBytes / 2) n = slash + 1 - at;
        }
        pieces.push_back(word.substr(at, n));
        at += n;
    }
    return pieces;
}

}  // namespace

std::vector<std::string> GuiMessageBoxLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        // Steps over the LF. A text that ends in LF gets no extra line for it: "a\n" gives one
        // line, "a\n\nb" gives three.
        start = end + 1;
        if (piece.empty()) {
            lines.emplace_back();
            continue;
        }
        std::string current;
        // Tells whether current holds a line not yet pushed. A piece made only of blanks never
        // sets it and so adds no line.
        bool open = false;
        for (size_t i = 0; i < piece.size();) {
            while (i < piece.size() && IsBlank(piece[i])) ++i;
            size_t j = i;
            while (j < piece.size() && !IsBlank(piece[j])) ++j;
            if (j == i) break;
            const std::string word = piece.substr(i, j - i);
            i = j;
            // The 1 is the joining space: after 30 bytes a word of 9 still fits (40), a word of 10
            // starts a new line (41).
            if (open && current.size() + 1 + word.size() <= MaxLineBytes) {
                current += ' ';
                current += word;
            } else if (word.size() > MaxLineBytes) {
                if (open) lines.push_back(current);
                std::vector<std::string> pieces = PiecesOfLongWord(word);
                // A word over the limit yields at least two pieces, so back() is valid. The last
                // one stays open, and the words after it may join its line.
                current = pieces.back();
                pieces.pop_back();
                lines.insert(lines.end(), pieces.begin(), pieces.end());
                open = true;
            } else {
                if (open) lines.push_back(current);
                current = word;
                open = true;
            }
        }
        if (open) lines.push_back(current);
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

GuiMessageBoxDialog::GuiMessageBoxDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                         long flags_)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_), flags(flags_) {}

GuiMessageBoxDialog::~GuiMessageBoxDialog() {
    // The texture goes to GuiRetireTexture instead of being destroyed here; a dialog without an
    // owner passes a null renderer.
    if (iconTexture) GuiRetireTexture(owner ? owner->renderer : nullptr, iconTexture);
}

// With several icon flags set the order is Error, Warning, Question, Information: Warning with
// Error gives Error, Warning with Question gives Warning.
GuiMessageBoxDialog::Icon GuiMessageBoxDialog::IconOf(long flags) {
    using namespace GuiMessageBoxFlags;
    if (!(flags & (Information | Warning | Error | Question))) return Icon::None;
    if ((flags & Warning) && !(flags & Error)) return Icon::Warning;
    if (flags & Error) return Icon::Error;
    if (flags & Question) return Icon::Question;
    return Icon::Information;
}

void GuiMessageBoxDialog::closeWith(int modalResult) {
    result = modalResult;
    close(modalResult);
}

// The same call has two meanings: while handleEvent is running it answers OK, at other times it
// gives the default button's result, which may be Yes, No or Cancel.
void GuiMessageBoxDialog::onAccept() { closeWith(inWindowEvent ? ModalResult::OK : defaultResult); }

void GuiMessageBoxDialog::onCancel() { closeWith(cancelResult); }

void GuiMessageBoxDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    if (event.value == 2) closeWith(ModalResult::Yes);
    if (event.value == 3) closeWith(ModalResult::No);
}

void GuiMessageBoxDialog::handleEvent(GuiEvent& event) {
    // Must surround the whole base call, because onAccept reads the flag when it is reached from
    // inside it.
    inWindowEvent = true;
    GuiWindow::handleEvent(event);
    inWindowEvent = false;
}

void GuiMessageBoxDialog::render(SDL_Renderer* renderer) {
    GuiWindow::render(renderer);
    if (icon() != Icon::None) {
        // Made here because a texture needs the renderer. If the creation fails the pointer stays
        // null and the next render tries again.
        if (!iconTexture) iconTexture = MakeIconTexture(renderer, icon());
        if (iconTexture) {
            const SDL_Rect at{16, 16, 32, 32};
            SDL_RenderCopy(renderer, iconTexture, nullptr, &at);
        }
    }
    if (markDefault && defaultButton) {
        SDL_SetRenderDrawColor(renderer, 32, 96, 208, 255);
        // Two nested one-pixel frames make a border 2 px thick that leaves a 1 px gap around the
        // button.
        for (int grow : {2, 3}) {
            const SDL_Rect frame{defaultButton->x - grow, defaultButton->y - grow, defaultButton->w + 2 * grow,
                                 defaultButton->h + 2 * grow};
            SDL_RenderDrawRect(renderer, &frame);
        }
    }
}

GuiWindow* GuiMessageBox(std::string text, std::string title, long flags, int x, int y) {
    AppWindow* main = MainAppWindow;
    GuiEngine* engine = main->engine;
    const std::vector<BoxButton> buttons = ButtonsOf(flags);
    const int n = static_cast<int>(buttons.size());
    const std::vector<std::string> lines = GuiMessageBoxLines(text);
    const bool hasIcon = GuiMessageBoxDialog::IconOf(flags) != GuiMessageBoxDialog::Icon::None;

    // 8 px a byte, or what the font really takes where its letters are wider
    // (a line of a long word's pieces): the labels show their text whole.
    int longest = 0;
    for (const std::string& line : lines) {
        int drawn = 0;
        if (GuiDefaultFont && !line.empty()) TTF_SizeUTF8(GuiDefaultFont, line.c_str(), &drawn, nullptr);
        longest = std::max({longest, 8 * static_cast<int>(line.size()), drawn});
    }
    // The 44 px are the 32 px icon and a 12 px gap, the same offset that moves the labels from 16
    // to 60.
    const int textWidth = std::min(longest, 420) + (hasIcon ? 44 : 0);
    // Buttons are 100 px wide with 12 px between them, and the last has no gap after it: three
    // take 324, which makes the box 356 wide with its margins.
    const int buttonsWidth = 112 * n - 12;
    const int width = std::max(std::max(textWidth, buttonsWidth) + 32, 320);
    // Three lines need 60 + 75 = 135 px; one line beside an icon needs 32 + 75 = 107 and is raised
    // to 130.
    const int height = std::max(std::max(20 * static_cast<int>(lines.size()), hasIcon ? 32 : 0) + 75, 130);

    int display = SDL_GetWindowDisplayIndex(main->window);
    if (display < 0) display = 0;
    if (flags & GuiMessageBoxFlags::Centre) {
        x = y = SDL_WINDOWPOS_CENTERED;
    } else {
        SDL_Rect usable{0, 0, 0, 0};
        const bool haveBounds = SDL_GetDisplayUsableBounds(display, &usable) == 0;
        if (x < 0)
            x = SDL_WINDOWPOS_CENTERED;
        else if (haveBounds)
            x += usable.x;
        if (y < 0)
            y = SDL_WINDOWPOS_CENTERED;
        else if (haveBounds)
            y += usable.y;
    }
    // Taken after centring and the display offset but before resolveDialogPosition, so the printed
    // request is not the resolved position.
    const int requestedX = x, requestedY = y;
    engine->resolveDialogPosition(x, y, width, height);

    AppWindow* window = GuiEngine::createBareAppWindow(engine, title, x, y, width, height, SDL_WINDOW_SHOWN);
    auto* dialog = new GuiMessageBoxDialog(window, -1, 0, 0, width, height, SDL_Color{200, 200, 200, 255}, flags);
    window->root = dialog;
    if (!engine->finishAppWindow(window, title, width, height)) {
        delete dialog;
        delete window;
        return nullptr;
    }
    engine->attachDialog(window);
    if (flags & GuiMessageBoxFlags::AlwaysOnTop) SDL_SetWindowAlwaysOnTop(window->window, SDL_TRUE);
    int realX = 0, realY = 0;
    SDL_GetWindowPosition(window->window, &realX, &realY);
    // Tests read the placement from stdout (the window manager may move the
    // box): keep this line and the one after openModal.
    std::printf("After create: requested=(%d,%d), real=(%d,%d)\n", requestedX, requestedY, realX, realY);

    const int textLeft = hasIcon ? 60 : 16;
    const int labelWidth = width - 32 - (hasIcon ? 44 : 0);
    for (size_t i = 0; i < lines.size(); ++i)
        dialog->addChild(new GuiLabel(dialog, 1000 + static_cast<int>(i), textLeft, 16 + 20 * static_cast<int>(i),
                                      labelWidth, 20, SDL_Color{200, 200, 200, 255}, lines[i], GuiDefaultFont, 0));

    int defaultIndex = 0;
    // A default beyond the last button is ignored: ThirdDefault with two buttons leaves the first
    // one as default.
    if ((flags & GuiMessageBoxFlags::SecondDefault) && n >= 2) defaultIndex = 1;
    if ((flags & GuiMessageBoxFlags::ThirdDefault) && n >= 3) defaultIndex = 2;
    bool hasCancel = false, hasNo = false;
    for (const BoxButton& b : buttons) {
        hasCancel = hasCancel || b.result == ModalResult::Cancel;
        hasNo = hasNo || b.result == ModalResult::No;
    }
    // Cancelling answers Cancel if that button exists, else No, else the first button, so a box
    // with only OK answers OK.
    dialog->cancelResult = hasCancel ? ModalResult::Cancel : hasNo ? ModalResult::No : buttons[0].result;

    for (int i = 0; i < n; ++i) {
        auto* button = new GuiButton(dialog, buttons[i].id, (width - buttonsWidth) / 2 + 112 * i, height - 41, 100, 25,
                                     SDL_Color{192, 192, 192, 255}, GuiTr(buttons[i].caption), GuiDefaultFont, 0);
        dialog->addChild(button);
        button->name = buttons[i].name;
        if (i == defaultIndex) {
            dialog->defaultButton = button;
            dialog->defaultResult = buttons[i].result;
            // The frame is drawn only where there is a choice; a single button is still the
            // default but gets no mark.
            dialog->markDefault = n > 1;
        }
    }

    engine->openModal(dialog);
    SDL_GetWindowPosition(window->window, &realX, &realY);
    std::printf("After openModal: real=(%d,%d)\n", realX, realY);
    std::fflush(stdout);
    return dialog;
}
