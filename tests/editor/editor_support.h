// The editor tests' fixture: a test application with one editor in its main
// window, a fake picture loader and short ways to build documents and input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/rich_text_editor.h"
#include "tests/gui/test_app_support.h"

// A document of plain paragraphs.
RtDocument Paragraphs(const std::vector<std::string>& texts);
// A paragraph run of one style.
RtRun StyledRun(const std::string& text, bool bold = false, const std::string& url = "");
// Object text of a picture that FakePictureLoader draws at that size; a
// declared display size when given.
std::string PictureObject(int width, int height, int wantWidth = 0, int wantHeight = 0);
// The loader tests install: pictures of the size the object text names,
// filled with a colour; null for "kaputt". Counts its calls.
SDL_Surface* FakePictureLoader(const std::string& object, int& width, int& height);
extern int gPictureLoads;
// A document with a bit of everything the editor draws: a heading, styles, a
// link, lists, code, a separator, inline objects and pictures, a broken one.
RtDocument ShowcaseDocument();

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The editor, created once per test at the given size.
    RichTextEditor* make(int w = 400, int h = 300, int x = 20, int y = 20);
    void setText(const std::vector<std::string>& paragraphs) { ed->setDocument(Paragraphs(paragraphs)); }
    void key(SDL_Keycode k, Uint16 mod = KMOD_NONE);
    void type(const std::string& text);
    void press(int px, int py, Uint8 button = SDL_BUTTON_LEFT, Uint8 clicks = 1);
    void release(int px, int py, Uint8 button = SDL_BUTTON_LEFT);
    void motion(int px, int py, bool leftHeld);
    // Window point of a content point.
    int wx(int cx) const { return ed->x + 14 + cx; }
    int wy(int cy) const { return ed->y - ed->scrollY + cy; }
    std::string value() const {
        std::string v;
        ed->getValueText(v);
        return v;
    }
    void draw();  // one frame of the window into its renderer (not presented)

    bool onX11 = false;  // SDL on the X server (set before SetUp) instead of its dummy driver

    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    RichTextEditor* ed = nullptr;
};
