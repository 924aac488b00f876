// What the main window offers the components it owns: the open knowledge
// base, the identity, the settings, the status line, the error box, asking a
// question and a few operations that span every pane. A component keeps a
// WindowHost& instead of the window itself, so its header says what it may
// reach. Everything here belongs to the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DocumentWindows;
class GuiDialog;
class GuiObject;
class GuiWindow;
class IniFile;
class KnowledgeBase;
struct AppWindow;
struct Identity;

class WindowHost {
public:
    // The kinds of question the window asks. A kind only names the question
    // (tests and the log look at it); what the answer needs travels in the
    // question's Answer, never in fields of the window.
    enum Pending : int {
        None = 0,
        NewKbName,
        OpenKbList,
        RenameDocument,
        CloseDocument,
        UnsavedChanges,
        Link,
        InsertImage,
        InsertAttachment,
        SaveObjectAs,
        NewFolder,
        RenameFolder,
        DeleteFolder,
        FileInFolder,
        IdentityOpen,
        RenameIdentity,
        IdentityPassword,
        Unlock,
        NewIdentity,
        NewIdentityPassword,
        ImportPassword,
        ImportIdentity,
        ExportIdentity,
        StartUp,
        ResolveConflict,
        AllowNetReplication,
        AdoptKb,
        ChooseKbToDelete,
        DeleteKb,
        ChooseKbToCopy,
        CopyKb,
        Purge,
        GrantsOpen,
        FetchReplicaHost,
        FetchReplica,
        HostSearch,
        ReplicationRequest,
        RenameKb,
        LogOpen,
        KbInfoOpen,
        Encrypt,
        DocumentInfoOpen,
        Field,
        RemoveField,
        NewDesign,
        EditDesign,
        ChooseForm,
        HostIdentity,
        Archive,
        NewHost
    };
    // Runs once with the closing dialog (still alive) and its result, after
    // the question was cleared: an answer may ask the next question.
    using Answer = std::function<void(GuiWindow* dialog, int value)>;

    // The open knowledge base; null when none is open.
    virtual KnowledgeBase* knowledgeBase() = 0;
    virtual const Identity& identity() const = 0;
    // Whether the window may make signed writes unasked (automatic read
    // marks): only with an identity that is there and unlocked.
    virtual bool canSign() const = 0;

    // The settings file, changed in memory and written back at once; false
    // when it could not be written (the log says why).
    virtual IniFile& settings() = 0;
    virtual bool saveSettings() = 0;
    // The settings file's path; empty when the run has none.
    virtual const std::string& settingsPath() const = 0;
    // The knowledge-base folder of the settings; empty without one.
    virtual const std::string& kbDirectory() const = 0;
    // Where file dialogs start: [KnowledgeBase] Directory, else the folder.
    virtual const std::string& fallbackFolder() const = 0;
    // [KnowledgeBase] Last as a path; empty when none is set.
    virtual std::string lastKnowledgeBasePath() const = 0;

    // Field 0 of the status bar.
    virtual void setStatus(const std::string& text) = 0;
    // The log line "what: why" and an OK box; nothing waits for it.
    virtual void showError(const std::string& what, const std::string& why) = 0;
    // Makes `dialog` (already open and modal) the pending question; a null
    // dialog asks nothing.
    virtual void ask(Pending kind, GuiWindow* dialog, Answer answer) = 0;
    // Whether a question waits for its answer.
    virtual bool questionPending() const = 0;
    virtual GuiDialog* openDialog(const std::string& title, int w, int h,
                                  const std::function<GuiDialog*(AppWindow*)>& make) = 0;
    virtual void requestFrame() = 0;
    // The pass a due time needs while nothing else moves: asked for in every
    // frame's poll that waits for one (GuiEngine::requestPassAt).
    virtual void requestPassAt(uint32_t ticks) = 0;
    // Any thread: a pass at once, which polls what the thread left for the
    // window (GuiEngine::wake).
    virtual void wake() = 0;
    // Drops focus, hover, capture and editor links into a subtree about to go
    // (of the main window, or of the given window).
    virtual void forgetWidgets(GuiObject* subtree) = 0;
    virtual void forgetWidgets(GuiWindow* window, GuiObject* subtree) = 0;
    // Another application window beside the main window (shown, resizable);
    // null when SDL gives none.
    virtual AppWindow* createWindow(const std::string& title, int x, int y, int w, int h) = 0;
    // Destroyed after the event being handled, never while one of its
    // widgets is on the stack.
    virtual void destroyLater(AppWindow* window) = 0;
    // A web or mail address or a file's URL (`FileUrlOf`) handed to the
    // desktop; under a screenplay nothing is opened. `done` learns once the
    // desktop's opener answered whether it opened it (null: a failure is
    // said in the status bar).
    virtual void openOnDesktop(const std::string& url,
                               std::function<void(bool opened, const std::string& reason)> done) = 0;

    // After a change of the documents: the navigation and the list rebuilt,
    // the selection kept, the preview in step.
    virtual void refreshList() = 0;
    // The preview shows the list's current row (nothing when none).
    virtual void syncPreview() = 0;
    // Personal read marks set or cleared; the list follows.
    virtual void markRead(const std::vector<std::string>& ids, bool read) = 0;
    // The information lines of the document windows anew (their duplicates changed).
    virtual void updateAllInfos() = 0;
    // A document was saved: the automatic replication after saving is due
    // a while after the last one.
    virtual void afterSave() = 0;
    // Makes `kb` the open knowledge base (the old one's windows close first).
    virtual void useKnowledgeBase(std::unique_ptr<KnowledgeBase> kb) = 0;
    // The open knowledge base read anew after another program changed its
    // file: title, folders, list and preview follow; a failure is only
    // logged, after `context`.
    virtual void reloadKnowledgeBase(const std::string& context) = 0;
    // The one-time clean-up of old revisions of the open knowledge base.
    virtual void purgeOldOnce() = 0;
    // The open knowledge base closed (its windows first) and the panes
    // emptied; the window shows that none is open.
    virtual void closeKnowledgeBase() = 0;
    // The open knowledge base's name changed: the title and the empty pane say the new one.
    virtual void showKbName() = 0;
    // The open document windows.
    virtual DocumentWindows& documentWindows() = 0;
    // That clean-up ended on another connection, which logged `logged`
    // records and changed no row unless `showsInLists`: the lists stay as
    // they were read when nothing else changed the log meanwhile, else they
    // are read again.
    virtual void purgedOldVersions(int64_t logged, bool showsInLists) = 0;

protected:
    ~WindowHost() = default;
};
