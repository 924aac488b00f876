// Plays a screenplay against the test application with the standard dialogs
// and exits with the player's state: 0 waiting, 1 running, 2 finished,
// 3 failed, 4 interrupted.
//
//   dialog_screenplay_runner FILE.demo [SPEED]
//
// The main window "Testfenster" has a tool bar whose tools open the dialogs:
// save_tool a save dialog ("Speichern unter") in the folder "ablage",
// open_tool an open dialog ("Öffnen"), input_tool an input box ("Neuer
// Name") and question_tool a question with Yes and No ("Frage"). The run
// works in the home folder made for it, where the folders "ablage" and
// "ziel" and the file "ablage/vorhanden.txt" exist, so screenplays name
// folders relative to it. When a dialog closes, the widget "result" shows
// its answer: the value, and after a colon the chosen path relative to the
// home folder (file dialogs) or the text (input box).
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "controls/file_dialog.h"
#include "controls/input_box.h"
#include "controls/message_box.h"
#include "gui/tool_bar.h"
#include "tests/controls/file_dialog_support.h"
#include "tests/gui/demo_player_support.h"
#include "tests/gui/screenplay_support.h"

namespace fs = std::filesystem;

namespace {

enum Tool { SaveTool = 201, OpenTool, InputTool, QuestionTool };

std::string Home() { return fs::canonical(std::getenv("HOME")).string(); }

std::string Relative(const std::string& path) {
    const std::string home = Home() + "/";
    return path.compare(0, home.size(), home) == 0 ? path.substr(home.size()) : path;
}

std::unique_ptr<ScreenplayApp> MakeApp() {
    auto app = std::make_unique<ScreenplayApp>(800, 600);
    const std::string home = Home();
    fs::create_directories(home + "/ablage");
    fs::create_directories(home + "/ziel");
    std::ofstream(home + "/ablage/vorhanden.txt") << "da";
    // The fonts are open by now; from here on relative paths are the home's.
    if (chdir(home.c_str()) != 0) std::abort();

    auto* tools = new GuiToolBar(nullptr, 12, 0, 0, 800, 32, SDL_Color{230, 230, 230, 255}, GuiDefaultFont);
    tools->setShowLabels(true);
    tools->addTool(SaveTool, "Speichern", "", "Speichern unter", "save_tool");
    tools->addTool(OpenTool, "Öffnen", "", "Öffnen", "open_tool");
    tools->addTool(InputTool, "Name", "", "Neuer Name", "input_tool");
    tools->addTool(QuestionTool, "Frage", "", "Frage", "question_tool");
    app->main->root->addChild(tools);
    auto* result = new TestValueWidget(30, 20, 60, 400, 24, "");
    result->name = "result";
    app->main->root->addChild(result);

    app->onCommand = [result](ScreenplayApp& self, GuiEvent& event) {
        if (event.command == DialogClosedCommand) {
            std::string answer = std::to_string(event.value);
            if (auto* files = dynamic_cast<GuiFileDialog*>(event.source); files && event.value == ModalResult::OK)
                answer += ":" + Relative(files->selectedPath);
            if (auto* input = dynamic_cast<GuiInputDialog*>(event.source); input && event.value == ModalResult::OK)
                answer += ":" + input->getValue();
            result->setValueText(answer);
            return;
        }
        if (event.command != MenuCommand || self.modal) return;
        GuiWindow* dialog = nullptr;
        if (event.value == SaveTool) dialog = OpenSaveDialog(&self, "ablage", {}, "");
        if (event.value == OpenTool) dialog = OpenOpenDialog(&self, "ablage", {});
        if (event.value == InputTool) dialog = GuiInputBox("Name des neuen Ordners:", "Neuer Name", "", 0);
        if (event.value == QuestionTool) dialog = GuiMessageBox("Änderungen speichern?", "Frage", 6156, -1, -1);
        if (dialog) dialog->name = "dialog";
        self.pendingDialog = static_cast<GuiDialog*>(dialog);
    };
    return app;
}

}  // namespace

int main(int argc, char** argv) { return RunScreenplay(argc, argv, MakeApp); }
