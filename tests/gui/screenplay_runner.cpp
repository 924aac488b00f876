// Plays a screenplay against the test application and exits with the
// player's state: 0 waiting, 1 running, 2 finished, 3 failed, 4 interrupted.
// A screenplay that does not load counts as failed (3), its error logged.
//
//   screenplay_runner FILE.demo [SPEED]
//
// The main window "Testfenster" (800 x 600) has a menu "Datei" (name
// file_menu) with the entry open_dialog and a tool bar with the tool
// dialog_tool; both open the modal dialog "Testdialog" with the value
// controls name and kennwort (a secret one) and the buttons ok and cancel.
// A run without "finish" that reaches its end stays open, as the program
// does; the test harness's time-out ends it. An interrupted run ends the
// runner (the program would hand the window to the user, but no user is there).
#include <cstdlib>
#include <memory>
#include <string>

#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "tests/gui/demo_player_support.h"

namespace {

constexpr int kOpenDialog = 101;

class RunnerApp : public GuiTestApp {
public:
    RunnerApp() : GuiTestApp(800, 600) {
        auto* bar = new GuiMenuBar(nullptr, 10, SDL_Color{255, 255, 255, 255}, "", GuiDefaultFont);
        auto* file = new GuiMenu(nullptr, 11, 0, 0, 160, 30, SDL_Color{255, 255, 255, 255}, "Datei", GuiDefaultFont);
        file->name = "file_menu";
        file->addItem(new GuiMenuItem(kOpenDialog, "&Dialog öffnen"))->name = "open_dialog";
        bar->addTopMenu("&Datei", file);
        main->root->addChild(bar);
        auto* tools = new GuiToolBar(nullptr, 12, 0, 25, 800, 32, SDL_Color{230, 230, 230, 255}, GuiDefaultFont);
        tools->setShowLabels(true);
        tools->addTool(kOpenDialog, "Dialog", "", "Dialog öffnen", "dialog_tool");
        main->root->addChild(tools);
    }

    void onFrame(AppWindow* window) override {
        GuiTestApp::onFrame(window);
        if (player && gGuiPlayerHooks.isRunning && window == main &&
            player->state == GuiDemoRunner::State::Interrupted)
            shutdown();
    }

    void onEvent(AppWindow* window, GuiEvent& event) override {
        GuiTestApp::onEvent(window, event);
        if (event.kind == GuiEventKind::Command && event.command == MenuCommand && event.value == kOpenDialog &&
            !modal)
            openTestDialog();
    }

private:
    void openTestDialog() {
        pendingDialog = openDialogWindow("Testdialog", 320, 200, [](AppWindow* window) {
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
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        SDL_Log("Aufruf: screenplay_runner DATEI.demo [TEMPO]");
        return 3;
    }
    GuiTestEnvironment(true);
    auto app = std::make_unique<RunnerApp>();
    auto player = std::make_unique<GuiDemoRunner>(app.get());
    if (!player->load(argv[1])) {
        SDL_Log("%s", player->errorText.c_str());
        return 3;
    }
    if (argc > 2) {
        double speed = 0;
        if (!ParseDecimal(argv[2], speed) || !(speed > 0)) {
            SDL_Log("ungültiges Tempo %s", argv[2]);
            return 3;
        }
        player->speed = speed;
    }
    app->player = player.get();
    app->run();
    const int state = static_cast<int>(player->state);
    app->player = nullptr;
    player->releaseFonts();
    app.reset();
    return state;
}
