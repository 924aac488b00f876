// The figures of the open knowledge base, its network-replication switch and
// the images and attachments no revision uses, with clean-up and viewing.
// The dialog only formats what it is given and reports actions to callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "store/kb_types.h"

class GuiButton;
class GuiCheckBox;
class GuiLabel;
class GuiTreeListCtrl;

class KbInfoDialog : public GuiDialog {
public:
    KbInfoDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background,
                 const std::string& header);
    ~KbInfoDialog() override;

    std::function<void()> onCleanup;
    std::function<void(const KbUnusedBlob&)> onOpenBlob;
    std::function<void(bool)> onNetAllowed;  // a user toggle of the check box, with the new state
    GuiTreeListCtrl* infoList = nullptr;
    GuiLabel* unassignedHeading = nullptr;
    GuiTreeListCtrl* unassignedList = nullptr;
    GuiLabel* statusLabel = nullptr;
    GuiButton* cleanupButton = nullptr;
    GuiCheckBox* netAllowedBox = nullptr;
    bool settingNetAllowed = false;  // silences onNetAllowed while setNetAllowed runs
    std::vector<KbUnusedBlob> unassignedBlobs;

    // One value cell per figure line, in the list's order (ids 1 to 10).
    static std::vector<std::string> FigureValues(const KbStats& stats);
    // "1 Dokument", "0 Dokumente".
    static std::string CountWithNoun(int64_t count, const std::string& singular, const std::string& plural);

    void setStats(const KbStats& stats);
    void setNetAllowed(bool allowed);
    void setStatus(const std::string& text);

    const char* className() const override { return "KbInfoDialog"; }
    void onCommand(GuiEvent& event) override;
};

// Opens the dialog modal over the main window ("Informationen zur Datenbank",
// 760 x 655); null when the window cannot be made.
KbInfoDialog* ShowKbInfo(const std::string& header);
