// Plays a screenplay against one rich-text editor in the test application and
// exits with the player's state: 0 waiting, 1 running, 2 finished, 3 failed,
// 4 interrupted.
//
//   editor_runner FILE.demo [SPEED]
//
// The main window (640 x 480) holds the editor "editor", empty and focused.
#include "editor/rich_text_editor.h"
#include "tests/gui/screenplay_support.h"

int main(int argc, char** argv) {
    return RunScreenplay(argc, argv, [] {
        auto app = std::make_unique<ScreenplayApp>(640, 480);
        GuiWindow* root = app->main->root;
        auto* editor = new RichTextEditor(root, 7, 20, 20, 600, 440);
        editor->name = "editor";
        root->addChild(editor);
        root->setFocus(editor);
        return app;
    });
}
