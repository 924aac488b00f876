// Plays a screenplay against controls in the test application and exits with
// the player's state: 0 waiting, 1 running, 2 finished, 3 failed, 4 interrupted.
//
//   controls_runner FILE.demo [SPEED]
//
// The main window "Testfenster" (800 x 600) holds, by screenplay name:
//   tree      a tree list "Wissen" (expanded, id 1) > "Projekte" (collapsed, 2)
//             > "Tavri" (collapsed, 3) > "Notizen" (4), and "Wissen" > "Archiv" (5);
//   kind      a combo box "Text" (id 1, chosen), "Zahl" (2), "Datum" (3);
//   note      a single-line text control;
//   kennwort  a masked text control;
//   commands  a label listing the tree and combo-box commands that arrived,
//             "<name> <data>" joined by "; ", so that a screenplay can check
//             their order and number with one "expect".
// The window as the run leaves it is saved to
// build/screenshots/controls_screenplay_<screenplay>.png.
#include <filesystem>
#include <string>

#include "controls/combo_box.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/demo_runner.h"
#include "tests/gui/screenplay_support.h"

namespace {

constexpr SDL_Color kWhite{255, 255, 255, 255};

std::string CommandName(int command) {
    for (const GuiCommandName* c = GuiCommandNames; c->name; ++c)
        if (c->id == command) return c->name;
    return std::to_string(command);
}

GuiObject* Named(GuiObject* object, const char* name) {
    object->name = name;
    return object;
}

class ControlsApp : public ScreenplayApp {
public:
    explicit ControlsApp(std::string shot) : ScreenplayApp(800, 600), shot_(std::move(shot)) {}
    void onFrame(AppWindow* window) override {
        ScreenplayApp::onFrame(window);
        // The last pass of a run that ended draws its windows once more.
        if (window != main || shot_.empty() || !player || player->state < GuiDemoRunner::State::Finished) return;
        SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
        SDL_RenderClear(window->renderer);
        window->root->render(window->renderer);
        if (!SaveScreenshot(window->renderer, window->w, window->h, shot_))
            SDL_Log("Bildschirmfoto %s nicht gespeichert", shot_.c_str());
        SDL_RenderPresent(window->renderer);
        shot_.clear();
    }

private:
    std::string shot_;
};

std::unique_ptr<ScreenplayApp> MakeApp(const std::string& shot) {
    auto app = std::make_unique<ControlsApp>(shot);
    GuiWindow* root = app->main->root;

    auto* tree = new GuiTreeListCtrl(nullptr, 10, 10, 10, 380, 300, kWhite, GuiDefaultFont);
    tree->addColumn("Name", 360);
    const int knowledge = tree->addItem(-1, 1, {"Wissen"});
    const int projects = tree->addItem(knowledge, 2, {"Projekte"});
    const int tavri = tree->addItem(projects, 3, {"Tavri"});
    tree->addItem(tavri, 4, {"Notizen"});
    tree->addItem(knowledge, 5, {"Archiv"});
    tree->setExpanded(tavri, false, false);
    tree->setExpanded(projects, false, false);
    root->addChild(Named(tree, "tree"));

    auto* kind = new GuiComboBox(nullptr, 11, 420, 10, 200, 28, kWhite, SDL_Color{0, 0, 0, 255}, GuiDefaultFont, 120);
    kind->addItem(1, "Text");
    kind->addItem(2, "Zahl");
    kind->addItem(3, "Datum");
    root->addChild(Named(kind, "kind"));

    root->addChild(Named(new GuiTextCtrl(nullptr, 12, 420, 60, 360, 28, kWhite, GuiDefaultFace, 0), "note"));
    root->addChild(Named(new GuiTextCtrl(nullptr, 13, 420, 100, 360, 28, kWhite, GuiDefaultFace, GuiTextCtrl::Masked),
                         "kennwort"));

    auto* commands = new GuiLabel(nullptr, 14, 10, 330, 780, 24, SDL_Color{200, 200, 200, 255}, "", GuiDefaultFont,
                                  GuiLabel::LeftAligned);
    root->addChild(Named(commands, "commands"));

    app->onCommand = [commands](ScreenplayApp&, GuiEvent& event) {
        if (event.command != ComboBoxChangedCommand && event.command != TreeListSelectedCommand &&
            event.command != TreeListExpandedCommand)
            return;
        if (!commands->text.empty()) commands->text += "; ";
        commands->text += CommandName(event.command) + " " + std::to_string(event.data);
        commands->invalidate();
    };
    return app;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string shot = argc > 1 ? "controls_screenplay_" + std::filesystem::path(argv[1]).stem().string() : "";
    return RunScreenplay(argc, argv, [&shot] { return MakeApp(shot); });
}
