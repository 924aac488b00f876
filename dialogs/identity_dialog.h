// The identity dialog: the user's identity with buttons for its actions,
// each ending the dialog with its own code (the caller runs the action).
#pragma once

#include <string>

#include "gui/window.h"

constexpr int RenameIdentityResult = 304;
constexpr int IdentityPasswordResult = 305;
constexpr int NewIdentityResult = 306;
constexpr int ImportIdentityResult = 307;
constexpr int ExportIdentityResult = 308;

class IdentityDialog : public GuiDialog {
public:
    // The texts of the five rows.
    struct Info {
        std::string name;
        std::string fingerprint;
        std::string uuid;
        std::string file;
        std::string protection;
    };

    IdentityDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const Info& info,
                   const std::string& status);
    ~IdentityDialog() override = default;

    static int defaultWidth() { return 702; }
    static int defaultHeight() { return 247; }

    const char* className() const override { return "IdentityDialog"; }
    void onCommand(GuiEvent& event) override;
};

IdentityDialog* ShowIdentity(const IdentityDialog::Info& info, const std::string& status);
