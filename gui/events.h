// The event record that carries SDL input and widget commands, and the
// toolkit's command ids.
#pragma once

#include <SDL.h>

class GuiObject;

namespace GuiEventKind {
constexpr int Sdl = 0;      // wraps an SDL event
constexpr int Command = 1;  // a command raised by a widget
}  // namespace GuiEventKind

// Toolkit commands. The application's own command ids travel as the value of
// MenuCommand.
constexpr int ButtonCommand = 1000;
constexpr int MenuCommand = 1001;
constexpr int ImagePanelCommand = 1002;
constexpr int ComboBoxChangedCommand = 1003;
constexpr int SliderChangedCommand = 1004;
constexpr int ContextMenuCommand = 1005;
constexpr int FilesDroppedCommand = 1006;
constexpr int TextDroppedCommand = 1007;
constexpr int DragDroppedCommand = 1008;
constexpr int PropertyGridChangedCommand = 1015;
constexpr int TreeListSelectedCommand = 1016;
constexpr int TreeListExpandedCommand = 1017;
constexpr int NotebookCloseCommand = 1018;
constexpr int TreeListSortedCommand = 1019;
constexpr int TreeListColumnResizedCommand = 1020;
constexpr int DialogClosedCommand = 9999;

// The result of a toolkit dialog, carried as the value of DialogClosedCommand.
// Application dialogs may close with codes of their own.
namespace ModalResult {
constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Yes = 3;
constexpr int No = 4;
}  // namespace ModalResult

// Command names that screenplays may use; ended by an entry with a null name.
struct GuiCommandName {
    const char* name;
    int id;
};
extern const GuiCommandName GuiCommandNames[];

struct GuiEvent {
    int kind = GuiEventKind::Sdl;
    int windowId = 0;  // SDL id of the application window
    int command = 0;   // commands only
    int value = 0;     // commands: source id or chosen item; 9999: the result
    long data = 0;     // commands: extra value per command
    GuiObject* source = nullptr;
    SDL_Event* sdl = nullptr;  // null for commands
    int localX = 0;            // pointer relative to target (routed mouse events)
    int localY = 0;
    GuiObject* target = nullptr;
    int targetId = -1;
};
