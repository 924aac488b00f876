// The grants dialog: which identities may replicate this computer's
// knowledge bases over the network, which asked and which are blocked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/list_dialog.h"

class GrantsDialog : public ListDialog {
public:
    struct Row {
        std::string id;  // what the callbacks receive; not shown
        std::string name;
        std::string fingerprint;
        std::string state;
        std::string request;
    };

    GrantsDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background,
                 const std::string& header);

    // Called with the selected identity; the dialog stays open.
    std::function<void(const std::string&)> onAllow;
    std::function<void(const std::string&)> onRemove;
    std::function<void(const std::string&)> onBlock;
    std::vector<Row> rows;

    // Refills the list; the identity selected before stays selected wherever
    // it moved, and nothing is when it is gone.
    void setRows(const std::vector<Row>& rows);
    // Empty when no row is selected.
    std::string selectedIdentity() const;

    const char* className() const override { return "GrantsDialog"; }
    void onCommand(GuiEvent& event) override;
};

// Opens the dialog modal over the main window ("Freigaben", 900 x 340); null
// when the window cannot be made.
GrantsDialog* ShowGrants(const std::string& header);
