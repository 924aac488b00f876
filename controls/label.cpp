// Labels: alignment and shortening from the left at a path boundary.
#include "controls/label.h"

#include "gui/text.h"

namespace {

// Draws one line of text, centred or left-aligned, and can cut a long path from the left so that
// its end stays readable. render asks displayText for the string, which keeps the last shortened
// form and recomputes it when the text or the width changes.
const char* const Ellipsis = "\xE2\x80\xA6";

// A text that cannot be measured counts as not fitting.
bool FitsWidth(TTF_Font* font, const std::string& text, int width) {
    int tw = 0, th = 0;
    return GuiTextSize(font, text, tw, th) && tw <= width;
}

}  // namespace

GuiLabel::GuiLabel(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color colour, std::string text_,
                   TTF_Font* font_, int flags_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, colour), text(std::move(text_)), font(font_), flags(flags_) {}

bool GuiLabel::getValueText(std::string& out) const {
    out = text;
    return true;
}

bool GuiLabel::setValueText(const std::string& value) {
    text = value;
    return true;
}

const std::string& GuiLabel::displayText() {
    if ((flags & ShortenLeft) == 0 || !font) return text;
    if (w == shortenedWidth && text == shortenedSource) return shortenedText;
    shortenedSource = text;
    shortenedWidth = w;
    shortenedText = text;
    if (FitsWidth(font, text, w)) return shortenedText;
    // The bare ellipsis remains the result when no tail fits.
    shortenedText = Ellipsis;
    for (size_t i = 1; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80 && byte <= 0xBF) continue;  // never start inside a UTF-8 sequence
        if (!FitsWidth(font, Ellipsis + text.substr(i), w)) continue;
        // The first tail that fits is the longest; it is then cut further to the next separator.
        // If "u/docs/a.txt" fits, the label shows the ellipsis and "/docs/a.txt". A separator that
        // ends the text is ignored, as nothing useful would follow it.
        const size_t p = text.find_first_of("/\\", i);
        shortenedText = Ellipsis + text.substr(p != std::string::npos && p + 1 < text.size() ? p : i);
        break;
    }
    return shortenedText;
}

void GuiLabel::render(SDL_Renderer* renderer) {
    const std::string& shown = displayText();
    if (shown.empty() || !font) return;
    int tw = 0, th = 0;
    if (!GuiTextSize(font, shown, tw, th)) return;
    const int tx = (flags & LeftAligned) ? x : x + (w - tw) / 2;
    GuiDrawText(renderer, font, shown, SDL_Color{0, 0, 0, 255}, tx, y + (h - th) / 2);
}
