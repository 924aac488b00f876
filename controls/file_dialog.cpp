// File dialogs: listing with filter and byte order, navigation, mouse, and
// what each variant accepts.
#include "controls/file_dialog.h"

#include <algorithm>
#include <filesystem>

#include "controls/button.h"
#include "controls/label.h"
#include "controls/list_ctrl.h"
#include "controls/path_bar.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "gui/text.h"
#include "gui/translation.h"

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, so the bytes of UTF-8 letters pass through unharmed and the locale plays no
// part.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty filter accepts all files. Filter entries need their dot, because the extension passed
// in has one: ".PNG" matches ".png", but "png" matches nothing. A file without an extension passes
// only if the filter holds an empty string.
bool ExtensionMatches(const std::string& ext, const std::vector<std::string>& filter) {
    if (filter.empty()) return true;
    for (const std::string& want : filter) {
        if (want.size() != ext.size()) continue;
        bool same = true;
        for (size_t i = 0; i < ext.size() && same; ++i) same = LowerAscii(ext[i]) == LowerAscii(want[i]);
        if (same) return true;
    }
    return false;
}

// The warning line is narrower than the longest warning (the overwrite
// message needs about 560 px of the 404 at the standard size): centred it
// would run over both buttons and off the window. A text that does not fit
// starts at the left edge and is clipped to the line, so its beginning stays
// readable and the buttons stay clean.
class FileDialogWarningLine : public GuiLabel {
public:
    using GuiLabel::GuiLabel;
    // A text that fits goes to the normal label drawing. A longer one is drawn under a clip, and
    // the caller's clip is put back afterwards.
    void render(SDL_Renderer* renderer) override {
        int tw = 0, th = 0;
        if (text.empty() || !font || !GuiTextSize(font, text, tw, th)) return;
        if (tw <= w) {
            GuiLabel::render(renderer);
            return;
        }
        const bool wasClipped = SDL_RenderIsClipEnabled(renderer);
        SDL_Rect oldClip{0, 0, 0, 0};
        SDL_RenderGetClipRect(renderer, &oldClip);
        const SDL_Rect line{x, y, w, h};
        SDL_Rect clip = line;
        // The line may only narrow a clip already set, or it would paint outside the area being
        // redrawn. If the two do not overlap, an empty clip hides the text.
        if (wasClipped && !SDL_IntersectRect(&line, &oldClip, &clip)) clip = SDL_Rect{x, y, 0, 0};
        SDL_RenderSetClipRect(renderer, &clip);
        GuiDrawText(renderer, font, text, SDL_Color{0, 0, 0, 255}, x, y + (h - th) / 2);
        // Without a clip before, null must be passed to switch clipping off; passing the empty
        // oldClip would hide whatever is drawn next.
        SDL_RenderSetClipRect(renderer, wasClipped ? &oldClip : nullptr);
    }
};

}  // namespace

// Builds the widgets from top to bottom and fills them at the end, since refreshDirectoryListing
// writes to the path bar, both lists and the warning line. A start folder that cannot be resolved
// is kept as given, and the listing then reports the problem.
GuiFileDialog::GuiFileDialog(AppWindow* owner_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                             const std::string& startDir, const std::vector<std::string>& extensions_,
                             const std::string& acceptLabel)
    : GuiDialog(owner_, id_, x_, y_, w_, h_, bg_),
      currentDir(startDir.empty() ? std::string(".") : startDir),
      extensions(extensions_) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(currentDir, ec);
    if (!ec) currentDir = canonical.string();

    const int pw = PlacesWidth(w);
    pathBar = new GuiPathBar(this, -1, 10, 10, w - 20, 26, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    pathBar->onNavigate = [this](const std::string& dir) { return navigateTo(dir); };
    addChild(pathBar);
    // The lists end at h - 73, eight pixels above the name field at h - 65. In the bottom row the
    // warning line ends at w - 226, eight pixels before the accept button at w - 218.
    placesList = new GuiListCtrl(this, -1, 10, 44, pw, h - 117, SDL_Color{245, 245, 245, 255}, GuiDefaultFont);
    addChild(placesList);
    populatePlaces();
    fileList =
        new GuiListCtrl(this, -1, pw + 18, 44, w - pw - 28, h - 117, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    addChild(fileList);
    nameField = new GuiTextCtrl(this, -1, 10, h - 65, w - 20, 22, SDL_Color{255, 255, 255, 255}, GuiDefaultFace, 0);
    addChild(nameField);
    warningLabel =
        new FileDialogWarningLine(this, -1, 10, h - 35, w - 236, 25, SDL_Color{200, 0, 0, 255}, "", GuiDefaultFont, 0);
    addChild(warningLabel);
    okButton = addChild(new GuiButton(this, 1, w - 218, h - 35, 100, 25, SDL_Color{192, 192, 192, 255}, acceptLabel,
                                      GuiDefaultFont, 0));
    cancelButton = addChild(new GuiButton(this, 0, w - 110, h - 35, 100, 25, SDL_Color{192, 192, 192, 255},
                                          GuiTr("Cancel"), GuiDefaultFont, 0));
    pathBar->name = "path";
    placesList->name = "places";
    fileList->name = "files";
    nameField->name = "filename";
    okButton->name = "ok";
    cancelButton->name = "cancel";
    refreshDirectoryListing();
}

// Row i of the list stands for places[i]; handleEvent uses the row number as index, so both must
// keep the same order.
void GuiFileDialog::populatePlaces() {
    places = GuiFileDialogPlaces();
    for (size_t i = 0; i < places.size(); ++i) placesList->addItem(static_cast<int>(i), places[i].label);
}

// Rebuilds entries and the visible rows from currentDir. Row i of fileList must match entries[i],
// because clicks are looked up by row. Folders come first and are not filtered; files must pass
// the extension filter.
void GuiFileDialog::refreshDirectoryListing() {
    // The remembered row belongs to the old listing. If it were kept, the next quick click could
    // open whatever now stands in that row.
    lastClickedRow = -1;
    entries.clear();
    fileList->clear();
    std::error_code ec;
    fs::directory_iterator it(currentDir, ec);
    if (ec) {
        // Returning here keeps the warning visible; the end of the method would erase it.
        setWarning(std::string(GuiTr("Cannot read directory:")) + " " + currentDir);
        return;
    }
    std::vector<DirEntry> folders, files;
    const fs::path current(currentDir);
    // Added by hand, as the directory iterator does not report it; the root has no parent to go
    // to.
    if (current != current.root_path()) folders.push_back({"..", true});
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name_ = entry.path().filename().string();
        if (name_.empty() || name_[0] == '.') continue;
        // The type the directory reading reported answers without a status
        // call (libstdc++ keeps it in the entry); a link, or an entry whose
        // type was not reported, is followed.
        std::error_code typeError;
        bool isDir = false;
        // For a link the target decides: one to a folder is listed as a folder, and one whose
        // target is gone is left out.
        if (entry.is_symlink(typeError) || typeError) {
            std::error_code statusError;
            const fs::file_status status = fs::status(entry.path(), statusError);
            if (statusError || !fs::exists(status)) continue;
            isDir = fs::is_directory(status);
        } else {
            isDir = entry.is_directory(typeError);
            if (typeError) continue;
        }
        if (isDir) {
            folders.push_back({std::move(name_), true});
        } else if (ExtensionMatches(entry.path().extension().string(), extensions)) {
            files.push_back({std::move(name_), false});
        }
    }
    // An error while stepping ends the listing; what was gathered is shown.
    auto byName = [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; };
    // The parent entry is kept out of the sort. In byte order a folder named "!old" would come
    // before ".." and push it off the first row.
    const auto firstNamed = folders.begin() + ((!folders.empty() && folders.front().name == "..") ? 1 : 0);
    std::sort(firstNamed, folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    entries = std::move(folders);
    entries.insert(entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& e = entries[i];
        // The brackets are for display only; entries keeps the bare name used to build paths.
        fileList->addItem(static_cast<int>(i), e.isDir ? "[" + e.name + "]" : e.name);
    }
    pathBar->setPath(currentDir);
    placesList->setSelectedIndex(GuiFilePlaceOf(places, currentDir));
    // A successful listing removes any earlier warning, so a message meant to stay must be set
    // after navigating.
    setWarning("");
}

// A folder that cannot be resolved leaves the current folder, the listing and the name field as
// they are. Resolving also removes "..": joined to /home/a it gives /home.
bool GuiFileDialog::navigateTo(const std::string& dir) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(dir, ec);
    if (ec) {
        setWarning(std::string(GuiTr("Directory not found:")) + " " + dir);
        return false;
    }
    currentDir = canonical.string();
    if (!keepsNameAcrossFolders()) nameField->setText("");
    refreshDirectoryListing();
    return true;
}

std::string GuiFileDialog::joinPath(const std::string& dir, const std::string& name_) const {
    return (fs::path(dir) / name_).string();
}

void GuiFileDialog::setWarning(const std::string& text) {
    if (!warningLabel) return;
    warningLabel->text = text;
    warningLabel->invalidate();
}

std::string GuiFileDialog::getFilenameText() const { return nameField->text; }

std::string GuiFileDialog::getWarningText() const { return warningLabel ? warningLabel->text : std::string(); }

void GuiFileDialog::handleEvent(GuiEvent& event) {
    // The base call comes first: it passes the press to the child widgets, and event.target is
    // read only afterwards.
    GuiWindow::handleEvent(event);
    if (event.kind != GuiEventKind::Sdl || !event.sdl || event.sdl->type != SDL_MOUSEBUTTONDOWN) return;
    const SDL_MouseButtonEvent& press = event.sdl->button;
    if (event.target == placesList && press.button == SDL_BUTTON_LEFT) {
        const int row = placesList->hitTestItemIndex(press.x, press.y);
        if (row >= 0 && row < static_cast<int>(places.size())) navigateTo(places[static_cast<size_t>(row)].path);
        return;
    }
    if (event.target != fileList) return;
    const int row = fileList->hitTestItemIndex(press.x, press.y);
    if (row < 0 || row >= static_cast<int>(entries.size())) {
        lastClickedRow = -1;
        return;
    }
    // Copies: navigating refills entries.
    const DirEntry entry = entries[static_cast<size_t>(row)];
    // SDL counts clicks by time and position and knows nothing of rows, so the row must also match
    // the last one. After a double click has opened a folder, a third quick click lands in a new
    // listing with lastClickedRow at -1 and merely selects.
    if (press.clicks > 1 && row == lastClickedRow) {
        if (entry.isDir) {
            navigateTo(joinPath(currentDir, entry.name));
        } else {
            nameField->setText(entry.name);
            onAccept();
        }
        return;
    }
    lastClickedRow = row;
    // A single click on a folder leaves the name alone, so a name typed for saving is not lost.
    if (!entry.isDir) nameField->setText(entry.name);
}

// A name starting at the root is used as it stands, any other is taken relative to the folder
// shown. The dialog ends only if the variant's validateAndAccept agrees; that call also stores
// selectedPath.
void GuiFileDialog::onAccept() {
    const std::string name_ = nameField->text;
    const std::string fullPath = fs::path(name_).has_root_directory() ? name_ : joinPath(currentDir, name_);
    if (validateAndAccept(fullPath)) GuiDialog::onAccept();
}

void GuiFileDialog::onCancel() { GuiDialog::onCancel(); }

GuiSaveFileDialog::GuiSaveFileDialog(AppWindow* owner_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                     const std::string& startDir, const std::vector<std::string>& extensions_,
                                     const std::string& fileName)
    : GuiFileDialog(owner_, id_, x_, y_, w_, h_, bg_, startDir, extensions_, GuiTr("Save")) {
    if (!fileName.empty()) nameField->setText(fileName);
}

// Overwriting takes two steps. The first accept of an existing file stores its path and warns; an
// accept with the same full path then goes through. After a warning for a.txt, trying an existing
// b.txt warns again, as the paths differ.
bool GuiSaveFileDialog::validateAndAccept(const std::string& fullPath) {
    if (nameField->text.empty()) {
        setWarning(GuiTr("Please enter a file name."));
        pendingOverwrite.clear();
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(fullPath, ec);
    // Nothing would be overwritten here, so no second press is asked for.
    if (ec || !fs::exists(status)) {
        selectedPath = fullPath;
        return true;
    }
    if (fs::is_directory(status)) {
        setWarning(GuiTr("This is a folder, not a file name."));
        // Dropping the stored path means an existing file chosen after this is asked about again.
        pendingOverwrite.clear();
        return false;
    }
    if (pendingOverwrite != fullPath) {
        pendingOverwrite = fullPath;
        setWarning(GuiTr("The file already exists. Click \"Save\" again to overwrite it."));
        return false;
    }
    selectedPath = fullPath;
    return true;
}

GuiOpenFileDialog::GuiOpenFileDialog(AppWindow* owner_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                     const std::string& startDir, const std::vector<std::string>& extensions_)
    : GuiFileDialog(owner_, id_, x_, y_, w_, h_, bg_, startDir, extensions_, GuiTr("Open")) {}

// Accepts only something that exists and is not a folder. The extension filter is not applied, so
// a typed name may have any extension.
bool GuiOpenFileDialog::validateAndAccept(const std::string& fullPath) {
    if (nameField->text.empty()) {
        setWarning(GuiTr("Please select a file."));
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(fullPath, ec);
    if (ec || !fs::exists(status)) {
        setWarning(GuiTr("File not found."));
        return false;
    }
    if (fs::is_directory(status)) {
        // A folder typed as the name is opened in the dialog; returning false keeps the dialog up
        // and selectedPath unchanged.
        navigateTo(fullPath);
        return false;
    }
    selectedPath = fullPath;
    return true;
}
