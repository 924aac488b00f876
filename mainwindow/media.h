// Images and attachments: files, pasted images and pasted file lists become
// blobs and the objects of a document window's text; the editors get their
// pictures from here; objects are opened with the desktop as temporary
// copies, saved elsewhere and dragged out as files; and each document window
// lists its images and attachments under its text. This component owns the
// object hooks of every editor (document windows, the preview, the conflict
// view), the attachment lists' state (shown or not, the row a press or a
// context menu named), the object a menu acts on, where file dialogs start,
// and what hands a file to the desktop. GUI thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "kbd/kbd.h"
#include "mainwindow/desktop_opening.h"
#include "mainwindow/document_windows.h"

class GuiBoxSizer;
class GuiObject;
class GuiPanel;
class KnowledgeBase;
class RichTextEditor;
class WindowHost;
struct AppWindow;

// The temporary copy of a blob that the desktop or a drag target is given:
// "tavri-open-<uid>/<16 hex digits of the id>/<safe file name>" in the
// system's temporary folder. The folders are used only when they are this
// user's own, not links, and (the outer one) closed to others; a copy is
// written under a temporary name, created exclusively for the owner, and
// renamed into place. An existing file is used again only when its bytes
// still are the blob's; one that was changed (or is incomplete) is left as
// it is and the copy gets a numbered name beside it. Empty with the reason
// when no copy could be made.
std::string MediaCopy(KnowledgeBase& kb, const std::string& blobId, const std::string& fileName, std::string& error);

class MediaControl {
public:
    using OpenDocument = DocumentWindows::OpenDocument;
    using AttachmentPane = OpenDocument::AttachmentPane;
    // How a file becomes part of a document.
    enum class InsertAs : int {
        Auto = 0,        // an image when its type is shown inline and it decodes, else an attachment
        Image = 1,       // must decode as an image
        Attachment = 2,  // always an attachment
    };

    explicit MediaControl(WindowHost& host);

    // ---- the desktop and file dialogs
    // Under a screenplay: file dialogs start in the scratch folder (empty:
    // none made) and nothing is handed to the desktop.
    void playScreenplay(const std::string& scratchFolder);
    // A web or mail address or a file's URL handed to the desktop, unless a
    // screenplay plays (which counts as opened). `done` hears how it ended,
    // at once or from a later frame; without it a failure is said in the
    // status bar.
    void openOnDesktop(const std::string& url, DesktopOpening::Done done = nullptr);
    // Each frame: the openers that ended are reported.
    void pollOpenings();
    // [Window] Attachments as the settings say.
    void setAttachmentsShown(bool shown) { attachmentsShown_ = shown; }
    bool attachmentsShown() const { return attachmentsShown_; }

    // ---- the editors' object hooks; doc is null for editors of no
    // document window (nothing can be pasted there)
    void setUpObjects(RichTextEditor* editor, OpenDocument* doc);

    // ---- storing and inserting
    bool storeFile(const std::string& path, InsertAs how, KbdBlock& block);
    bool storeImage(SDL_Surface* image, KbdBlock& block);
    bool storePastedImage(SDL_Surface* image, std::string& objectText, std::string& label);
    bool insertFile(OpenDocument& doc, const std::string& path, InsertAs how);
    void askInsertFile(OpenDocument& doc, InsertAs how);

    // ---- using an object (its object text, the block's compact JSON)
    SDL_Surface* loadObjectImage(const std::string& objectText, int& width, int& height);
    void openObject(const std::string& objectText);
    void askSaveObject(const std::string& objectText);
    std::string mediaCopy(const KbdBlock& block, std::string& error);
    void dragMediaOut(AppWindow* window, const KbdBlock& block);

    // ---- the attachment list of a document window
    void addAttachmentPane(GuiPanel* page, GuiBoxSizer* pageSizer, AttachmentPane& pane, RichTextEditor* editor);
    void syncAttachments(AttachmentPane& pane, bool force);
    void applyAttachmentsShown(AttachmentPane& pane);
    void showAttachments(bool show);
    AttachmentPane* attachmentPaneOf(AppWindow* window, GuiObject* widget);

    // ---- what the window's event routing hands over
    // Presses, releases and motions in a document window's attachment list:
    // a double click names the row to open after the event, a drag of a row
    // takes a copy out of the window. True when the event ends here.
    bool routeListMouse(AppWindow* window, const SDL_Event& event);
    // Return in an attachment list opens its row; true when taken.
    bool routeListKey(AppWindow* window, const SDL_KeyboardEvent& key);
    // After the widgets: the row a double click named is opened.
    void afterEvent();
    // CmdObjectOpen, CmdObjectSaveAs and CmdObjectShow on the object in question.
    void handleObjectCommand(unsigned short id);
    // Files dropped on a document window: inserted at the drop point when
    // they land on its editor, else at the caret.
    void dropFiles(OpenDocument& doc, GuiObject* target);
    // The context menu of an attachment list; false when `target` is none.
    bool openAttachmentMenu(AppWindow* window, GuiObject* target);
    // What "Öffnen", "Speichern unter ..." and "Im Text zeigen" act on.
    void setObjectInQuestion(const std::string& objectText) { objectInQuestion_ = objectText; }
    const std::string& objectInQuestion() const { return objectInQuestion_; }

private:
    friend class MainWindowTestAccess;

    // The folder a file dialog starts in.
    std::string dialogFolder() const;
    bool parseMedia(const std::string& objectText, KbdBlock& block) const;

    WindowHost& host_;
    std::string lastFileFolder_;
    bool openExternally_ = true;
    DesktopOpening opening_;
    bool attachmentsShown_ = true;
    std::string objectInQuestion_;
    // The document window whose attachment menu was opened last (its row id).
    int contextRowId_ = 0;
    // An attachment row's object a double click named, opened after the event.
    std::string openAfterEvent_;
    // Pictures decoded for the editors since the start, for the benchmarks.
    uint64_t picturesDecoded_ = 0;
};
