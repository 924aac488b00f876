// The file dialogs: a path bar, the places, the listing of the current
// folder, a file-name field, a warning line, accept and Cancel. The save
// variant accepts a new name or, after a second Save, an existing file, and
// keeps the name across folders; the open variant accepts an existing file
// and enters a typed folder. Both end with DialogClosedCommand; on OK the
// owner reads selectedPath and currentDir.
#pragma once

#include <string>
#include <vector>

#include "controls/file_places.h"
#include "gui/window.h"

class GuiPathBar;
class GuiListCtrl;
class GuiTextCtrl;
class GuiLabel;

class GuiFileDialog : public GuiDialog {
public:
    struct DirEntry {
        std::string name;  // ".." for the parent row
        bool isDir = false;
    };

    GuiFileDialog(AppWindow* owner, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& startDir,
                  const std::vector<std::string>& extensions, const std::string& acceptLabel);

    std::string currentDir;               // absolute and canonical whenever it could be resolved
    std::vector<std::string> extensions;  // with their dot; empty lists every file
    std::vector<DirEntry> entries;        // one per row of fileList
    GuiPathBar* pathBar = nullptr;
    GuiListCtrl* placesList = nullptr;
    std::vector<GuiFilePlace> places;
    GuiListCtrl* fileList = nullptr;
    GuiTextCtrl* nameField = nullptr;
    GuiLabel* warningLabel = nullptr;
    GuiObject* okButton = nullptr;
    GuiObject* cancelButton = nullptr;
    std::string selectedPath;
    int lastClickedRow = -1;

    // The width of the places list for a dialog w px wide.
    static int PlacesWidth(int w) { return w >= 720 ? 180 : w < 484 ? 120 : w / 4; }

    void refreshDirectoryListing();
    // Whether the dialog moved to dir; when it did not, the warning says why.
    bool navigateTo(const std::string& dir);
    std::string joinPath(const std::string& dir, const std::string& name) const;
    void setWarning(const std::string& text);
    std::string getFilenameText() const;
    std::string getWarningText() const;
    void populatePlaces();

    const char* className() const override { return "GuiFileDialog"; }
    void handleEvent(GuiEvent& event) override;
    void onAccept() override;
    void onCancel() override;
    void onCommand(GuiEvent&) override {}
    virtual bool validateAndAccept(const std::string& fullPath) = 0;

protected:
    // Whether the name field survives a change of folder; otherwise each
    // successful navigation empties it.
    virtual bool keepsNameAcrossFolders() const { return false; }
};

class GuiSaveFileDialog : public GuiFileDialog {
public:
    GuiSaveFileDialog(AppWindow* owner, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& startDir,
                      const std::vector<std::string>& extensions, const std::string& fileName);

    std::string pendingOverwrite;  // the path the overwrite warning was shown for

    const char* className() const override { return "GuiSaveFileDialog"; }
    bool validateAndAccept(const std::string& fullPath) override;

protected:
    // The name to save under is chosen before the folder, or proposed by
    // the owner: going into another folder must not lose it.
    bool keepsNameAcrossFolders() const override { return true; }
};

class GuiOpenFileDialog : public GuiFileDialog {
public:
    GuiOpenFileDialog(AppWindow* owner, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& startDir,
                      const std::vector<std::string>& extensions);

    const char* className() const override { return "GuiOpenFileDialog"; }
    bool validateAndAccept(const std::string& fullPath) override;
};
