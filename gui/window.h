// The root widget of an application window: children, popups, focus, mouse
// capture, tooltips, drag and drop, deferred destruction and command
// dispatch; and the dialog base.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gui/widget.h"

struct AppWindow;
class GuiEngine;
class GuiMenuBar;

struct HitInfo {
    GuiObject* object = nullptr;
    int localX = 0, localY = 0;
};

struct GuiLocation {
    SDL_Rect rect{0, 0, 0, 0};        // visible part, window coordinates
    SDL_Rect screenRect{0, 0, 0, 0};  // the same on the desktop
    int centreX = 0, centreY = 0;
};

// Widgets that keep their place when the window is resized (the status bar
// sticks to the bottom, a cairo panel keeps its right and bottom margins)
// implement this; the window calls it for its direct children.
class GuiResizeFollower {
public:
    virtual ~GuiResizeFollower() = default;
    virtual void followWindowResize(SDL_Renderer* renderer, int oldW, int oldH, int newW, int newH) = 0;
};

class GuiWindow : public GuiObject {
public:
    GuiWindow(AppWindow* owner, int id, int x, int y, int w, int h, SDL_Color bg);
    ~GuiWindow() override;

    std::vector<GuiObject*> children;  // owned; popups are children too
    std::vector<GuiObject*> destroyQueue;
    AppWindow* owner;
    GuiObject* focus = nullptr;
    GuiObject* capture = nullptr;
    GuiObject* hovered = nullptr;
    std::vector<GuiObject*> popups;  // topmost last
    GuiObject* activePopup = nullptr;
    GuiObject* currentPopup = nullptr;
    int contextMenuX = 0, contextMenuY = 0;
    bool rightPressWithPopup = false;
    bool dragging = false;
    GuiObject* dragSource = nullptr;
    std::string dragLabel;
    long dragPayload = 0;
    int dragX = 0, dragY = 0;
    bool dropInProgress = false;
    std::vector<std::string> droppedFiles;
    std::string droppedText;
    int dropX = 0, dropY = 0;
    GuiEngine* engine;
    SDL_Texture* scratchTexture = nullptr;
    // The last frame drawn, kept once a widget asked for damage() alone, so
    // that such a frame redraws only the damaged widgets; and those widgets
    // since the last frame (compared, never touched, until a look through
    // the tree finds each still there).
    SDL_Texture* frameTexture = nullptr;
    bool frameKept = false;
    std::vector<std::pair<GuiObject*, SDL_Rect>> damaged;
    // Where the screen can show a frame in parts (gui/present.h), known
    // from the last frame presentFrame showed in full, such a frame needs
    // no kept copy: the damaged widgets are drawn straight into the back
    // buffer, and presentFrame shows just their rectangles (partsDrawn).
    bool presentsParts = false;
    bool partsRefused = false;  // a part could not be shown: never again
    SDL_GLContext partsContext = nullptr;
    std::vector<SDL_Rect> partsDrawn;
    bool rendererChecked = false;
    bool cacheAllowed = true;
    int cacheWarmup = 0;
    GuiObject* tooltipObject = nullptr;
    unsigned int tooltipSince = 0;
    bool tooltipVisible = false;
    int mouseX = 0, mouseY = 0;

    GuiObject* addChild(GuiObject* child);
    // Draws the window for a frame; false when it drew nothing. In full, or,
    // when only damage() asked for the frame, just the damaged widgets over
    // the kept frame: nothing when none is this window's, in full when one
    // of them cannot be drawn alone (covered, clipped, gone). The caller
    // presents what was drawn: with SDL_RenderPresent, or with presentFrame,
    // which lets later frames be shown in parts.
    bool renderFrame(SDL_Renderer* renderer, SDL_Color clearColour, bool damageOnly);
    // Shows what renderFrame drew: in full, or only the widgets it drew alone.
    void presentFrame(SDL_Renderer* renderer);
    void addDamage(GuiObject* widget);
    bool drawableAlone(const std::pair<GuiObject*, SDL_Rect>& damage);
    void setFocus(GuiObject* object);
    void dispatchCommand(int command, int value, long data, GuiObject* source);

    void openPopup(GuiObject* popup);
    GuiObject* closeTopPopup(bool flag = false);
    void closeAllPopups(bool restoreMenuBar);
    void closePopupsAfter(GuiObject* popup);
    void closePopup(bool flag = false);
    bool pointInAnyPopup(int px, int py) const;
    GuiObject* topmostPopupAt(int px, int py) const;
    GuiMenuBar* findMenuBar() const;

    void requestContextMenu(int px, int py, GuiObject* object);
    void beginDrag(GuiObject* source, const std::string& label, long payload);
    void cancelDrag();
    void finishDrag(int px, int py);
    void deliverDrop(int px, int py);

    void enqueueDestroy(GuiObject* object);
    void processDestroyQueue();
    // Unlinks an object that is about to be deleted by someone else (a menu
    // bar deleting an open menu): children, popups, queues and every pointer
    // into it. Does not delete it.
    void forgetObject(GuiObject* object);
    void cancelMouseCapture();

    bool hitTestLocal(int px, int py, HitInfo& info) const;
    bool locate(const GuiObject* object, const SDL_Rect& rect, GuiLocation& out);
    bool locate(const GuiObject* object, GuiLocation& out);
    void move(int newX, int newY);
    void updateTooltip(unsigned int ticks);

    GuiObject* findByName(const std::string& name) override;
    bool findPart(const std::string& part, GuiObject*& object, SDL_Rect& rect) override;
    GuiObject* objectAt(int px, int py) override;
    const char* className() const override { return "GuiWindow"; }
    void update(unsigned int ticks) override;
    void render(SDL_Renderer* renderer) override;
    void resize(SDL_Renderer* renderer, int newW, int newH) override;
    void handleEvent(GuiEvent& event) override;

private:
    void deliver(GuiObject* widget, GuiEvent& event);
    void deliverAt(GuiObject* widget, GuiEvent& event, int px, int py);
    void clearPointersInto(GuiObject* object);
    void detachKeptMenu(GuiObject* menu);
    void setHovered(GuiObject* object, int px, int py);
    void drawDragLabel(SDL_Renderer* renderer);
    void drawTooltip(SDL_Renderer* renderer);
    std::vector<GuiObject*>* destroying = nullptr;  // the batch processDestroyQueue works on
};

// The base of every dialog: the root widget of its own window. A dialog
// never blocks: it ends by dispatching command 9999 with its result.
class GuiDialog : public GuiWindow {
public:
    using GuiWindow::GuiWindow;

    virtual void onAccept() { close(ModalResult::OK); }
    virtual void onCancel() { close(ModalResult::Cancel); }
    virtual void onCommand(GuiEvent&) {}

    // Ends the modal state and reports the result; nothing when the dialog
    // is not the modal one (a second close sends nothing).
    void close(int result);
};
