// The conflict dialog: every current version of a document in a table, the
// last two picked side by side as read-only rich text, and the choice to keep
// the left one or to merge it by hand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "store/kb_types.h"

class GuiLabel;
class GuiTreeListCtrl;
class RichTextEditor;

class ConflictDialog : public GuiDialog {
public:
    struct Version : KbConflictVersion {
        std::string replicaText;  // the replica's display name, as the caller computes it
        std::string timeText;     // the creation time in local time
    };

    static constexpr int KeepResult = 320;
    static constexpr int MergeResult = 321;

    ConflictDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background,
                   const std::string& header, const std::vector<Version>& versions,
                   const std::function<void(RichTextEditor*)>& editorSetup);
    ~ConflictDialog() override;

    std::vector<Version> versions;  // index = version number
    bool isDesign = false;
    int leftIndex = 0;  // what KeepResult and MergeResult refer to
    int rightIndex = 1;
    GuiTreeListCtrl* versionList = nullptr;
    GuiLabel* leftCaption = nullptr;
    GuiLabel* rightCaption = nullptr;
    RichTextEditor* leftEditor = nullptr;
    RichTextEditor* rightEditor = nullptr;

    // "A" to "Z" for versions 0 to 25, then the decimal n + 1.
    static std::string Letter(int n);

    void show();
    void sync();

    const char* className() const override { return "ConflictDialog"; }
    void handleEvent(GuiEvent& event) override;
    void onCommand(GuiEvent& event) override;

private:
    std::string caption(int index) const;
};

// Opens the dialog modal over the main window ("Konflikt lösen", 1100 x 680);
// null when the window cannot be made.
ConflictDialog* ShowConflict(const std::string& header, const std::vector<ConflictDialog::Version>& versions,
                             const std::function<void(RichTextEditor*)>& editorSetup);
