// The open document windows: one record per window, with the widgets its
// page is made of and what the window knows of its document, in the order
// they were opened and found again by their list row id or their
// application window. The window owns the records (OpenDocuments), built
// before every component: DocumentWindows opens and closes the windows, the
// media and the file and identity operations look them up. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kbd/form.h"
#include "kbd/kbd.h"
#include "richtext/kbd_conversion.h"

class GuiButton;
class GuiComboBox;
class GuiLabel;
class GuiMenuBar;
class GuiPanel;
class GuiTextCtrl;
class GuiToolBar;
class GuiTreeListCtrl;
class RichTextEditor;
struct AppWindow;

// One open document window. The widgets belong to the window's widget
// tree, the window to the engine; the record only points at them.
// readOnly windows never become modified; a new one has no documentId;
// only a window in conflict has heads.
struct OpenDocument {
    // One form field shown on the page: a text input or a choice box.
    struct FormControl {
        KbFormField field;
        GuiTextCtrl* text = nullptr;
        GuiComboBox* choice = nullptr;
    };
    // The images and attachments list of the page (MediaControl fills
    // and reads it): one row per object, the row's item id its index in
    // `objects`; `listedKey` their object texts, each ended by a line
    // feed, so that typing does not rebuild the rows.
    struct AttachmentPane {
        GuiPanel* panel = nullptr;
        GuiButton* toggle = nullptr;
        GuiTreeListCtrl* list = nullptr;
        RichTextEditor* editor = nullptr;
        std::vector<RtMedia> objects;
        std::string listedKey;
        int lastClickedRow = -1;  // the item of the last left press, for double clicks
        int pressedRow = -1;      // the item a drag may take out, until the release
        int pressX = 0, pressY = 0;
    };

    AppWindow* window = nullptr;
    GuiMenuBar* menuBar = nullptr;
    GuiPanel* page = nullptr;
    int rowId = 0;
    std::string documentId;
    bool isNew = false;
    std::string baseRevision;  // what the window's content started from
    KbdDocument document;      // as loaded, or as last saved from here
    bool inConflict = false;
    std::vector<std::string> heads;  // the heads the user has seen
    bool readOnly = false;
    bool modified = false;
    std::string infoText;  // the information line's base text
    GuiTextCtrl* titleText = nullptr;
    GuiTextCtrl* tagsText = nullptr;
    GuiLabel* infoLabel = nullptr;
    GuiToolBar* formatTools = nullptr;
    RichTextEditor* editor = nullptr;
    AttachmentPane attachments;
    bool hasForm = false;
    KbForm form;
    std::vector<FormControl> formControls;
    // Values a new number was given for that no editable row carries;
    // the next save stores them. Kept out of `document`: the unique
    // check compares with the saved state.
    std::vector<KbdField> assignedFields;
    // The fields as stored, kept once the information dialog changed
    // those of `document`: the form's rules compare with them.
    std::optional<std::vector<KbdField>> storedFields;
};

class OpenDocuments {
public:
    using List = std::vector<std::unique_ptr<OpenDocument>>;

    // In the order they were opened.
    const List& all() const { return windows_; }
    bool empty() const { return windows_.empty(); }
    size_t size() const { return windows_.size(); }
    OpenDocument* openOf(int rowId);
    OpenDocument* documentOf(const AppWindow* window);
    // The row ids of the windows with unsaved changes (the list marks them).
    std::set<int> modifiedRows() const;
    bool anyModified() const;

    // DocumentWindows' part: a window opened, a window gone.
    OpenDocument& add(std::unique_ptr<OpenDocument> record);
    void remove(int rowId);

private:
    friend class MainWindowTestAccess;

    List windows_;
};
