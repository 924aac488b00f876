// Plays a screenplay against the test application and exits with the
// player's state: 0 waiting, 1 running, 2 finished, 3 failed, 4 interrupted.
//
//   screenplay_runner FILE.demo [SPEED]
//
// The main window "Testfenster" (800 x 600) has a menu "Datei" (name
// file_menu) with the entry open_dialog and a tool bar with the tool
// dialog_tool; both open the modal dialog "Testdialog" with the value
// controls name and kennwort (a secret one) and the buttons ok and cancel.
// A run without "finish" that reaches its end stays open, as the program
// does; the test harness's time-out ends it.
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "tests/gui/demo_player_support.h"
#include "tests/gui/screenplay_support.h"

namespace {

constexpr int kOpenDialog = 101;

void OpenTestDialog(ScreenplayApp& app) {
    app.pendingDialog = app.openDialogWindow("Testdialog", 320, 200, [](AppWindow* window) {
        auto* dialog = new TestDialog(window, 0, 0, 0, 320, 200, SDL_Color{220, 220, 220, 255});
        auto* name = new TestValueWidget(20, 20, 20, 280, 24, "");
        name->name = "name";
        auto* password = new TestValueWidget(21, 20, 60, 280, 24, "", true);
        password->name = "kennwort";
        auto* ok = new TestButton(1, 20, 140, 120, 32);
        ok->name = "ok";
        auto* cancel = new TestButton(0, 180, 140, 120, 32);
        cancel->name = "cancel";
        for (GuiObject* o : std::initializer_list<GuiObject*>{name, password, ok, cancel}) dialog->addChild(o);
        return dialog;
    });
}

std::unique_ptr<ScreenplayApp> MakeApp() {
    auto app = std::make_unique<ScreenplayApp>(800, 600);
    auto* bar = new GuiMenuBar(nullptr, 10, SDL_Color{255, 255, 255, 255}, "", GuiDefaultFont);
    auto* file = new GuiMenu(nullptr, 11, 0, 0, 160, 30, SDL_Color{255, 255, 255, 255}, "Datei", GuiDefaultFont);
    file->name = "file_menu";
    file->addItem(new GuiMenuItem(kOpenDialog, "&Dialog öffnen"))->name = "open_dialog";
    bar->addTopMenu("&Datei", file);
    app->main->root->addChild(bar);
    auto* tools = new GuiToolBar(nullptr, 12, 0, 25, 800, 32, SDL_Color{230, 230, 230, 255}, GuiDefaultFont);
    tools->setShowLabels(true);
    tools->addTool(kOpenDialog, "Dialog", "", "Dialog öffnen", "dialog_tool");
    app->main->root->addChild(tools);
    app->onCommand = [](ScreenplayApp& self, GuiEvent& event) {
        if (event.command == MenuCommand && event.value == kOpenDialog && !self.modal) OpenTestDialog(self);
    };
    return app;
}

}  // namespace

int main(int argc, char** argv) { return RunScreenplay(argc, argv, MakeApp); }
