// The document windows: every document opened or created is edited in an
// application window of its own, with a menu bar, its title, tags and form
// rows, an information line, a format tool bar and the body's editor. This
// component owns the open windows (found again by their list row id, never
// by a pointer kept elsewhere, so a window closed meanwhile is simply not
// found), opens stored documents, new documents and responses, follows
// links, saves with the form's rules, and asks about unsaved changes before
// a window closes. The counter of new documents, the forms the last new
// document was offered and a link clicked in an editor until the window
// handles it are its state too. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kbd/form.h"
#include "kbd/kbd.h"
#include "richtext/kbd_conversion.h"
#include "richtext/rich_text.h"
#include "store/knowledge_base.h"

class DesignCatalogue;
class DesignEditor;
class DocumentListPane;
class FormRows;
class GuiBoxSizer;
class GuiButton;
class GuiComboBox;
class GuiLabel;
class GuiMenuBar;
class GuiPanel;
class GuiTextCtrl;
class GuiToolBar;
class GuiTreeListCtrl;
class LiveDocuments;
class MediaControl;
class NavigationPane;
class PreviewPane;
class RichTextEditor;
class WindowHost;
struct AppWindow;

class DocumentWindows {
public:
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

    DocumentWindows(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, NavigationPane& navigation,
                    DocumentListPane& list, PreviewPane& preview, FormRows& formRows, DesignEditor& designEditor,
                    MediaControl& media);
    ~DocumentWindows();

    const std::vector<std::unique_ptr<OpenDocument>>& windows() const { return windows_; }
    OpenDocument* openOf(int rowId);
    OpenDocument* documentOf(const AppWindow* window);
    // The row ids of the windows with unsaved changes (the list marks them).
    std::set<int> modifiedRows() const;
    bool anyModified() const;

    // ---- the window and its page (document_windows.cpp)
    void showDocumentWindow(std::unique_ptr<OpenDocument> record);
    void layOutWindow(OpenDocument& doc);
    // "Auftrag 7": the form's window title pattern, else the title; "Ohne Titel" for none.
    std::string windowTitleOf(const OpenDocument& doc, const std::string& title);
    void setWindowTitle(OpenDocument& doc);
    void updateInfo(OpenDocument& doc);
    void updateAllInfos();
    std::string foldersText(const std::string& id);
    std::string duplicateText(const std::string& id);
    void syncFormatTools(OpenDocument& doc);
    // The format tools of the window in step with its editor, when it is
    // still a document window (the command just run may have closed it).
    void syncFormatTools(const AppWindow* window);
    void markModified(OpenDocument& doc);
    // `ask`: first the question about unsaved changes.
    void closeWindow(OpenDocument& doc, bool ask);
    // Every window closed without a question, the last opened first.
    void closeAllWindows();
    // Changes are dropped (the user said No to saving them).
    void dropChanges();
    // Whether an open window still shows the blob: a purge keeps it.
    bool blobInOpenWindow(const std::string& blobId);

    // ---- menus and edit commands (document_menu.cpp)
    GuiMenuBar* createDocumentMenu(OpenDocument& doc);
    void handleEditCommand(OpenDocument& doc, int id);
    void askLink(OpenDocument& doc);

    // ---- opening, new documents, responses and links (document_opening.cpp)
    // A version of a document in conflict opens to be merged: saving
    // resolves the heads given (null: every head there is now).
    void openWindow(const std::string& id, const KbConflictVersion* version,
                    const std::vector<std::string>* heads = nullptr);
    // The document of the list row with this id (nothing for no such row).
    void openDocument(int rowId);
    void newDocument();
    void chooseNewDocumentForm();
    void newDocumentWith(const KbForm* form, const std::string& parentId, const std::string& parentTitle);
    // A response to the window's document, or (null) to the one selected row.
    void newResponse(OpenDocument* doc);
    // The form a new document gets where the navigation stands; a missing
    // form of the shown view is named in `note`.
    const KbForm* formForNewDocument(const std::vector<KbForm>& forms, std::string& note);
    // A form item of the document menu (CmdNewWithForm + index).
    void newDocumentFromMenu(size_t index);
    // "Unbenannt N": no live document and no open new window has that title.
    std::string untitledTitle();
    void openLink(const RtStyle& link, bool select);
    // A link clicked in an editor, followed after the event that reported it.
    void activateLink(const RtStyle& link, bool select);
    void followPendingLink();

    // ---- saving and form rules (document_saving.cpp)
    bool saveDocument(OpenDocument& doc);
    // Every modified window in opening order; false at the first failure.
    bool saveAll();
    bool applyRules(const KbForm& form, const std::string& id, const KbdDocument& saved, KbdDocument& target,
                    std::string& error);
    // applyRules with the form of the stored document, when it has one: a
    // change saved without a window keeps the rules a window's save keeps.
    bool applyFormRules(const std::string& id, const KbdDocument& saved, KbdDocument& target, std::string& error);
    // The document a duplicate check found gets the next number of the
    // shared sequence field: in its window (rowId not 0) until saved, else
    // stored at once.
    void assignNewValue(int rowId, const std::string& documentId);

private:
    friend class MainWindowTestAccess;

    void fillDocumentPage(OpenDocument& doc, GuiPanel* page);
    // The window closed now: its record goes, the engine destroys it after the event.
    void discard(OpenDocument& doc);
    void takeCloseAnswer(int rowId, int value);
    // The next new document's row id ("neu:" and the counter).
    int newRowId();
    // Reads the window into a copy of its saved document; false with the reason.
    bool buildContent(OpenDocument& doc, KbdDocument& content, std::string& error);

    WindowHost& host_;
    LiveDocuments& live_;
    DesignCatalogue& designs_;
    NavigationPane& navigation_;
    DocumentListPane& list_;
    PreviewPane& preview_;
    FormRows& formRows_;
    DesignEditor& designEditor_;
    MediaControl& media_;

    std::vector<std::unique_ptr<OpenDocument>> windows_;
    uint64_t nextNewNumber_ = 1;
    // The forms the last new-document command was offered; the chooser's
    // answer and the form items name one of them.
    std::vector<KbForm> newDocumentForms_;
    RtStyle pendingLink_;
    bool linkPending_ = false;
    bool linkSelect_ = false;
};

// The checked state of the bold, italic, underline and code tools from the
// editor (the typing style without a selection, the selection's otherwise).
void SetFormatToolChecks(GuiToolBar* formatTools, RichTextEditor* editor);
