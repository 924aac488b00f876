// The rich-text editor widget: shows and edits one RtDocument (document
// bodies, the preview, the conflict view). Layout with per-block caching,
// drawing from kept textures, caret geometry and hit testing, the editing
// commands with undo, keyboard and mouse input, and the process-wide rich
// clipboard.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "controls/scroll_bar.h"
#include "gui/clipboard.h"
#include "gui/widget.h"
#include "richtext/history.h"
#include "richtext/rich_text.h"

class RichTextEditor : public GuiObject, public IEditable {
public:
    struct Image {
        bool tried = false;
        bool valid = false;
        SDL_Surface* surface = nullptr;       // owned; null once uploaded
        SDL_Texture* texture = nullptr;       // owned; retired, never destroyed at once
        int pixelWidth = 0, pixelHeight = 0;  // as delivered, before any down-scaling
        int wantWidth = 0, wantHeight = 0;    // declared by the object; 0 = not declared
    };

    struct Frag {
        size_t start = 0, end = 0;
        int x = 0;
        int width = 0;
        TTF_Font* font = nullptr;
        RtStyle style;
        std::string text;
        bool isTab = false;
        bool isObject = false;
        Image* image = nullptr;
        int imageHeight = 0;
        std::string object;
        SDL_Texture* texture = nullptr;
        int textureWidth = 0, textureHeight = 0;
    };

    struct Line {
        size_t start = 0, end = 0;
        int y = 0;
        int height = 0;
        int baseline = 0;
        bool hardBreak = false;
        std::vector<Frag> frags;
    };

    struct BlockLayout {
        std::string signature;
        int width = 0;
        int fitHeight = 0;
        int indent = 0;
        int textX = 0;
        int y = 0;
        int height = 0;
        int spaceBefore = 0;
        int spaceAfter = 0;
        std::vector<Line> lines;
        std::string marker;
        SDL_Texture* markerTexture = nullptr;
        int markerWidth = 0, markerHeight = 0;
        // Not laid out yet: no lines, the height an estimate. Only blocks
        // below what was shown are left so (see layOutShown).
        bool pending = false;
    };

    RichTextEditor(GuiObject* parent, int id, int x, int y, int w, int h);
    ~RichTextEditor() override;

    // Callbacks of the owner; each is skipped while empty.
    std::function<void()> onChange;
    std::function<void(const RtStyle&)> onLinkActivated;
    bool clickActivates = false;
    std::function<SDL_Surface*(const std::string& object, int& width, int& height)> imageLoader;
    std::function<void(const std::string& object)> onObjectOpen;
    std::function<void(const std::string& object)> onObjectDrag;
    std::function<bool(SDL_Surface* image, std::string& object, std::string& label)> onPasteImage;
    std::function<bool(const std::vector<std::string>& paths)> onPasteFiles;
    // A paste that found a text on the clipboard it could not take.
    std::function<void(GuiClipboard::TextRead why)> onPasteRefused;

    RtDocument doc;
    RtPos caret;
    RtPos anchor;
    RtHistory history;
    RtStyle pendingStyle;
    bool hasPendingStyle = false;
    int goalX = -1;
    bool modified = false;
    bool readOnly = false;
    std::vector<BlockLayout> layouts;
    int contentHeight = 0;
    int scrollY = 0;
    GuiScrollBar scrollBar;
    bool scrollDragging = false;
    bool selecting = false;
    bool linkPressed = false;
    RtStyle pressedLink;
    bool objectPressed = false;
    std::string pressedObject;
    std::string dragObject;
    int dragStartX = 0, dragStartY = 0;
    std::map<std::string, Image> images;
    int clickMode = 0;
    RtPos clickStart, clickEnd;
    bool caretOn = true;
    Uint32 caretBlinkStart = 0;
    bool caretActive = false;
    SDL_Cursor* ibeamCursor = nullptr;
    SDL_Cursor* handCursor = nullptr;
    bool layoutDirty = true;
    bool fitSingleImage = false;
    int fitHeight = 0;
    int laidOutHeight = -1;
    SDL_Renderer* renderer = nullptr;

    // The process-wide rich clipboard: the text last put on the system
    // clipboard (carriage returns removed) and the document it stands for.
    static std::string keptText;
    static RtDocument keptDocument;
    static bool keptValid;
    // Where paste finds a clipboard image: the X11 clipboard
    // (GuiClipboard::hasImage and getImage), a fake in tests. Empty: the
    // clipboard never offers an image.
    static std::function<bool()> clipboardHasImage;
    static std::function<SDL_Surface*()> clipboardGetImage;
    // Where paste reads the clipboard's text (GuiClipboard::getText).
    static std::function<GuiClipboard::TextRead(std::string& text)> clipboardGetText;

    // GuiObject
    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    bool wantsMouseWheel() const override { return true; }
    const char* className() const override { return "RichTextEditor"; }
    void update(unsigned int ms) override;
    void render(SDL_Renderer* renderer) override;
    void resize(SDL_Renderer* renderer, int newW, int newH) override;
    void handleEvent(GuiEvent& event) override;
    void onMouseLeave() override;
    void loseFocus() override;
    void refreshLayout() override { layoutDirty = true; }

    // Widget state, fonts and pictures.
    void setReadOnly(bool value);
    void setFitSingleImage(bool value);
    int textWidth() const;
    int measure(TTF_Font* font, const std::string& text) const;
    // Widths measured before, by font and text: a body repeats its words,
    // and shaping each again made the first layout of a long one slow. The
    // fonts live as long as any editor does, so a key's font never changes.
    mutable std::unordered_map<std::string, int> measuredWidths;
    TTF_Font* fontFor(const RtBlock& block, const RtStyle& style) const;
    TTF_Font* baseFont(const RtBlock& block) const;
    Image* imageFor(const std::string& object);
    SDL_Texture* imageTexture(SDL_Renderer* renderer, const std::string& object, Image& image) const;
    static void displaySize(const Image& image, int maxWidth, int& width, int& height);
    int singleImageFitHeight();
    void clearTextures();

    // Layout. A long body is laid out in parts: layOutShown lays out what
    // the view shows (and a bit more), leaving the blocks below pending with
    // estimated heights; they are laid out a part at a time while the
    // window is idle, and at once as far as anything needs their place
    // (drawing them, the caret, a click, a line step). Blocks before the
    // first pending one are always laid out, so their places are exact.
    void layOut();  // every block
    void layOutShown();
    void layOutPending(size_t throughBlock, int throughY, size_t bytes);
    void layOutThroughY(int contentY) { layOutPending(0, contentY, 0); }
    void layOutThroughBlock(size_t block) { layOutPending(block, 0, 0); }
    bool layoutComplete() const { return pendingFrom >= layouts.size(); }
    void layOutBlock(const RtBlock& block, BlockLayout& layout, int width);
    void computeMarkers();
    static int objectBoxWidth(const BlockLayout& layout);
    // How many blocks were laid out afresh since construction (reuse shows as no increase).
    size_t blockLayoutCount = 0;
    // The blocks as laid out last; shared, so it costs a pointer per chunk.
    RtBlockList laidOutBlocks;
    // The first pending block; layouts.size() when there is none.
    size_t pendingFrom = 0;
    // Text a fresh layout lays out at least (the view's and beyond it): a
    // short body is done at once. Then text an idle step lays out: a few
    // milliseconds' worth.
    static constexpr size_t kFirstLayoutBytes = 16 * 1024;
    static constexpr size_t kIdleStepBytes = 32 * 1024;
    static constexpr Uint32 kIdleAfterInputMs = 250;

    // Drawing.
    void renderBlock(SDL_Renderer* renderer, size_t i, int originX, int originY, RtPos start, RtPos end) const;
    void renderFrag(SDL_Renderer* renderer, const Frag& frag, int x, int baselineY, bool selected) const;

    // Caret geometry and hit testing (content coordinates unless named window).
    void selectionRange(RtPos& start, RtPos& end) const;
    size_t lineIndex(const BlockLayout& layout, size_t offset) const;
    int xInLine(const RtBlock& block, const Line& line, size_t offset) const;
    bool caretRect(RtPos pos, SDL_Rect& out) const;
    size_t lineEnd(size_t block, size_t line) const;
    RtPos hitLine(size_t block, size_t line, int x) const;
    RtPos hitTest(int x, int y) const;
    const Frag* fragAt(int x, int y) const;
    std::string objectAt(int px, int py) const;
    void moveTo(RtPos pos, bool extend);
    void moveCursorTo(int px, int py);
    void moveVertical(int lines, bool extend);
    void ensureCursorVisible();
    void clampScroll();
    void resetCaretBlink();
    bool selectObject(const std::string& object);
    void changed();

    // Editing commands.
    void edit(RtHistory::Kind kind, const std::function<void()>& fn);
    void insertTyped(const std::string& text);
    RtStyle typingStyle() const;
    void toggleFlag(RtDocument::Flag flag);
    void setParagraph();
    void setHeading(int level);
    void setCode();
    void toggleList(bool ordered);
    void indent(int delta);
    void insertSeparator();
    void setLink(const std::string& url);
    void insertObject(const std::string& objectText, const std::string& label);
    void undo();
    void redo();
    void setDocument(const RtDocument& document);
    bool flagActive(RtDocument::Flag flag) const;
    std::string linkUrlAtCursor() const;
    void selectAll();

    // Keyboard and mouse.
    bool handleKey(const SDL_Keysym& key);

    // Clipboard.
    static void setClipboard(const std::string& text, const RtDocument& document);
    void copy();
    void cut();
    void paste(bool plain);

private:
    void mouseDown(const SDL_MouseButtonEvent& button);
    void mouseUp(const SDL_MouseButtonEvent& button);
    void mouseMotion(const SDL_MouseMotionEvent& motion);
    void eraseKey(bool forward, bool word);
    void insertRich(const RtDocument* rich, const std::string& text);
    bool hasFocus() const;
    void updateScrollBar();
    void arrange(bool everything);
    void placeBlocks(size_t throughBlock, int throughY, size_t bytes);
    void estimateBlock(const RtBlock& block, BlockLayout& layout, int width);
    // When a key or an edit came last: pending blocks wait while the user types.
    Uint32 lastInputTicks = 0;
};

// Fonts shared by all editors; they close with the last editor.
TTF_Font* OpenEditorFont(int family, bool bold, bool italic, int size);
TTF_Font* EditorFont(int family, bool bold, bool italic, int size);
TTF_Font* FallbackFontFor(TTF_Font* font, uint32_t codePoint);
// Pictures above 2048 px on a side are reduced (the input is then freed).
SDL_Surface* ScaleDownOversizeImage(SDL_Surface* surface);
uint32_t NextCodePoint(const char* data, size_t length, size_t& offset);
// Hands a texture to the renderer's retire bins; null arguments are ignored.
void RetireTexture(SDL_Renderer* renderer, SDL_Texture* texture);
