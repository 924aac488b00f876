// The message box: a short text, up to three buttons and a drawn icon in a
// modal window of its own. GuiMessageBox returns at once; the answer arrives
// as DialogClosedCommand with a ModalResult.
#pragma once

#include <string>
#include <vector>

#include "gui/window.h"

class GuiButton;
struct SDL_Texture;

namespace GuiMessageBoxFlags {
constexpr long Cancel = 0x2;
constexpr long Yes = 0x4;
constexpr long No = 0x8;
constexpr long Information = 0x100;
constexpr long Warning = 0x200;
constexpr long Error = 0x400;
constexpr long Question = 0x800;
constexpr long Centre = 0x1000;
constexpr long AlwaysOnTop = 0x2000;
constexpr long SecondDefault = 0x20000;
constexpr long ThirdDefault = 0x40000;
}  // namespace GuiMessageBoxFlags

class GuiMessageBoxDialog : public GuiDialog {
public:
    enum class Icon { None, Information, Warning, Error, Question };

    GuiMessageBoxDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, long flags);
    ~GuiMessageBoxDialog() override;

    long flags;
    int result = 0;
    int defaultResult = ModalResult::OK;
    int cancelResult = ModalResult::Cancel;
    GuiButton* defaultButton = nullptr;
    bool markDefault = false;
    bool inWindowEvent = false;
    SDL_Texture* iconTexture = nullptr;

    void closeWith(int modalResult);
    Icon icon() const { return IconOf(flags); }
    static Icon IconOf(long flags);

    const char* className() const override { return "GuiMessageBoxDialog"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void onAccept() override;
    void onCancel() override;
    void onCommand(GuiEvent& event) override;
};

// The lines the box shows: pieces between LF, words packed greedily into
// lines of at most 40 bytes; never empty.
std::vector<std::string> GuiMessageBoxLines(const std::string& text);

// Builds, shows and makes modal the box over the main window. x and y lie in
// the usable area of the main window's display, negative centres; null when
// the window could not be completed.
GuiWindow* GuiMessageBox(std::string text, std::string title, long flags, int x, int y);
