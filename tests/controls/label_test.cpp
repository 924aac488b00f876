// Labels shortened from the left at path boundaries, and the status bar's
// field layout, bottom placement and drawing.
#include "controls/label.h"
#include "controls/status_bar.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "gui/text.h"
#include "tests/gui/test_app_support.h"

namespace {

const std::string Ell = "\xE2\x80\xA6";

int Width(const std::string& s) {
    int w = 0, h = 0;
    GuiTextSize(GuiDefaultFont, s, w, h);
    return w;
}

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(800, 200);
        root = app->main->root;
    }
    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
};

TEST_F(LabelTest, ShortensFromTheLeftToAPathBoundary) {
    struct Case {
        const char* text;
        int width;             // -1: the width of the expected display itself
        const char* expected;  // after the ellipsis; null: the whole text
    };
    const Case cases[] = {
        {"/home/anna/Dokumente/wissen.kb", 1000, nullptr},
        {"/home/anna/Dokumente/wissen.kb", -1, "/Dokumente/wissen.kb"},
        {"C:\\Daten\\Archiv\\alt.kb", -1, "\\alt.kb"},
        {"abcdefghijklmnop", -1, "klmnop"},
        {"ÄÖÜäöüßÄÖÜäöüß", -1, "äöüß"},
        {"/home/anna/x", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string want = c.expected ? Ell + c.expected : c.text;
        const int width = c.width >= 0 ? c.width : Width(want);
        GuiLabel label(nullptr, 1, 0, 0, width, 20, SDL_Color{255, 0, 0, 255}, c.text, GuiDefaultFont,
                       GuiLabel::ShortenLeft | GuiLabel::LeftAligned);
        const std::string shown = label.displayText();
        EXPECT_EQ(shown, c.expected && *c.expected == 0 ? Ell : want);
        EXPECT_LE(Width(shown), std::max(width, Width(Ell)));
    }
    // Between separators the tail begins at the next one, never mid-name.
    GuiLabel label(nullptr, 1, 0, 0, Width(Ell + "nna/Dokumente/wissen.kb"), 20, SDL_Color{},
                   "/home/anna/Dokumente/wissen.kb", GuiDefaultFont, GuiLabel::ShortenLeft);
    EXPECT_EQ(label.displayText(), Ell + "/Dokumente/wissen.kb");
    // No tail starts on a continuation byte.
    for (int width = 5; width < Width("äöüßäöüß€€€"); width += 3) {
        GuiLabel multi(nullptr, 1, 0, 0, width, 20, SDL_Color{}, "äöüßäöüß€€€", GuiDefaultFont, GuiLabel::ShortenLeft);
        const std::string shown = multi.displayText();
        ASSERT_EQ(shown.rfind(Ell, 0), 0u);
        if (shown.size() > Ell.size()) {
            EXPECT_NE(static_cast<unsigned char>(shown[Ell.size()]) & 0xC0, 0x80);
        }
    }
    GuiLabel plain(nullptr, 1, 0, 0, 10, 20, SDL_Color{}, "/a/very/long/path/never/shortened", GuiDefaultFont, 0);
    EXPECT_EQ(plain.displayText(), "/a/very/long/path/never/shortened");
}

TEST_F(LabelTest, TextIsBlackWhateverTheColour) {
    root->addChild(new GuiLabel(nullptr, 1, 10, 10, 200, 30, SDL_Color{255, 0, 0, 255}, "HHHHIIII", GuiDefaultFont,
                                GuiLabel::LeftAligned));
    app->passes(2);
    // The darkest pixel of the text is black, and no pixel is tinted.
    int darkest = 255;
    for (int py = 10; py < 40; ++py)
        for (int px = 10; px < 110; ++px) {
            SDL_Color c = PixelAt(app->main->renderer, px, py);
            ASSERT_TRUE(c.r == c.g && c.g == c.b) << px << "," << py;
            darkest = std::min<int>(darkest, c.r);
        }
    EXPECT_EQ(darkest, 0);
}

// Which columns of a label's drawn text hold ink: a pixel darker than the
// white ground by more than a trace, in any row of the label.
std::vector<std::vector<bool>> InkOf(SDL_Renderer* renderer, const std::string& text, int x) {
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    GuiLabel label(nullptr, 1, x, 10, 700, 24, SDL_Color{255, 255, 255, 255}, text, GuiDefaultFont,
                   GuiLabel::LeftAligned);
    label.render(renderer);
    std::vector<Uint32> pixels(800 * 24);
    SDL_Rect area{0, 10, 800, 24};
    SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_ARGB8888, pixels.data(), 800 * 4);
    std::vector<std::vector<bool>> ink(800, std::vector<bool>(24));
    for (int px = 0; px < 800; ++px)
        for (int py = 0; py < 24; ++py) ink[px][py] = (pixels[py * 800 + px] & 0xFF) < 255 - 16;
    return ink;
}

// "rn" must not read as "m": the n begins at least one blank column after
// the r ends, as FreeType draws them, wherever the pair stands in a text.
// The r's last column comes from the text cut after it, the n's first from
// the ink the whole text adds beyond that.
TEST_F(LabelTest, RAndNKeepABlankColumnBetweenThem) {
    SDL_Renderer* renderer = app->main->renderer;
    for (const std::string text :
         {"Rechnern", "Mit anderen Rechnern replizieren (übers Netz)", "Speichern", "Name ändern", "Speichern unter",
          "Alte Fassungen gelöscht, die Datei wird"
          " verkleinert, bis die Rechnerne lernen"}) {
        for (size_t at = text.find("rn"); at != std::string::npos; at = text.find("rn", at + 1)) {
            for (int x : {0, 1, 3}) {
                SCOPED_TRACE(text.substr(0, at + 2) + " at x " + std::to_string(x));
                auto upToR = InkOf(renderer, text.substr(0, at + 1), x);
                auto whole = InkOf(renderer, text, x);
                int rEnd = -1, nStart = 800;
                for (int px = 0; px < 800; ++px)
                    for (int py = 0; py < 24; ++py) {
                        if (upToR[px][py]) rEnd = std::max(rEnd, px);
                        if (whole[px][py] && !upToR[px][py]) nStart = std::min(nStart, px);
                    }
                ASSERT_GE(rEnd, 0);
                EXPECT_GE(nStart - rEnd - 1, 1) << "r ends in column " << rEnd << ", n begins in " << nStart;
            }
        }
    }
}

// Lists ask for bold rows (unread documents) through the font's style; the
// glyphs drawn then carry more ink and take more room than the regular ones.
TEST_F(LabelTest, TheBoldStyleDrawsBolder) {
    auto inkAndWidth = [](bool bold) {
        TTF_SetFontStyle(GuiDefaultFont, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
        SDL_Surface* surface = GuiRenderText(GuiDefaultFont, "Ungelesen: Rechnern", SDL_Color{0, 0, 0, 255});
        const int width = GuiTextWidth(GuiDefaultFont, "Ungelesen: Rechnern");
        TTF_SetFontStyle(GuiDefaultFont, TTF_STYLE_NORMAL);
        long ink = 0;
        if (surface) {
            for (int y = 0; y < surface->h; ++y) {
                const auto* row = reinterpret_cast<const Uint32*>(static_cast<const unsigned char*>(surface->pixels) +
                                                                  y * surface->pitch);
                for (int x = 0; x < surface->w; ++x) ink += row[x] >> 24;
            }
            SDL_FreeSurface(surface);
        }
        return std::make_pair(ink, width);
    };
    const auto [regularInk, regularWidth] = inkAndWidth(false);
    const auto [boldInk, boldWidth] = inkAndWidth(true);
    ASSERT_GT(regularInk, 0);
    EXPECT_GT(boldInk, regularInk * 11 / 10);
    EXPECT_GT(boldWidth, regularWidth);
}

TEST_F(LabelTest, StatusBarFieldsShareTheRest) {
    struct {
        int width;
        std::vector<int> widths;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {800, {100, -1, 200, -1}, {{0, 100}, {100, 250}, {350, 200}, {550, 250}}},
        {801, {100, -1, 200, -1}, {{0, 100}, {100, 250}, {350, 200}, {550, 251}}},
        {600, {500, 500}, {{0, 500}, {500, 500}}},
        {100, {300, -1}, {{0, 300}, {300, 0}}},
    };
    for (const auto& c : cases) {
        GuiStatusBar bar(nullptr, 1, SDL_Color{192, 192, 192, 255}, GuiDefaultFont);
        bar.w = c.width;
        bar.setFieldWidths(c.widths);
        ASSERT_EQ(bar.fields.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(bar.fields[i].layoutX, c.expected[i].first) << c.width << " field " << i;
            EXPECT_EQ(bar.fields[i].layoutWidth, c.expected[i].second) << c.width << " field " << i;
        }
    }
    GuiStatusBar bar(nullptr, 1, SDL_Color{}, GuiDefaultFont);
    bar.setText("eins", 0);
    bar.setText("fünf", 5);
    EXPECT_EQ(bar.getText(0), "eins");
    EXPECT_EQ(bar.getText(5), "");
    bar.setFieldCount(3);
    EXPECT_EQ(bar.getText(0), "eins");
    bar.setFieldWidths({-1, 40});
    EXPECT_EQ(bar.getText(0), "");
}

TEST_F(LabelTest, StatusBarKeepsToTheBottomEdge) {
    auto* bar = static_cast<GuiStatusBar*>(
        root->addChild(new GuiStatusBar(nullptr, 1, SDL_Color{192, 192, 192, 255}, GuiDefaultFont)));
    EXPECT_EQ(bar->w, 800);
    bar->followWindowResize(app->main->renderer, 800, 200, 800, 200);
    EXPECT_EQ(bar->y, 178);
    app->renderResized(app->main->windowId, 500, 300);
    EXPECT_EQ(bar->y, 278);
    EXPECT_EQ(bar->w, 500);
    EXPECT_EQ(bar->h, 22);
}

}  // namespace
