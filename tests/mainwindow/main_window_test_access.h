// The one way tests and benchmarks reach inside a MainWindow: its
// components, the widgets it places, the settings it took over, the pending
// question, and the state of components that no public operation shows.
// Production code never includes this header.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/grants_dialog.h"
#include "dialogs/replication_log_dialog.h"
#include "mainwindow/main_window.h"

// Static accessors over a MainWindow, with no state of their own. Where one returns a non-const
// reference, it hands out the live member, so a write takes effect at once and skips whatever a
// public operation would do besides. Where one returns a value, it is a snapshot and has to be
// asked for again after the next step. Forwarders such as ask and useKnowledgeBase run the
// window's own code instead. If a member is private, its owner must befriend this class;
// friendship is not passed on, so reaching through a component needs access to both. References
// and pointers obtained here die with the window.
class MainWindowTestAccess {
public:
    // ---- components
    static LiveDocuments& live(MainWindow& w) { return w.live_; }
    static DesignCatalogue& designs(MainWindow& w) { return w.designs_; }
    static UserViews& userViews(MainWindow& w) { return w.userViews_; }
    static DesignEditor& designEditor(MainWindow& w) { return w.designEditor_; }
    static NavigationPane& navigation(MainWindow& w) { return w.navigation_; }
    static DocumentListPane& list(MainWindow& w) { return w.list_; }
    static SearchBar& search(MainWindow& w) { return w.search_; }
    static PreviewPane& preview(MainWindow& w) { return w.preview_; }
    static KnowledgeBaseFiles& files(MainWindow& w) { return w.files_; }
    static IdentityFlows& identityFlows(MainWindow& w) { return w.identity_; }
    static DocumentWindows& documents(MainWindow& w) { return w.documents_; }
    static FormRows& formRows(MainWindow& w) { return w.formRows_; }
    static ReplicationControl& replication(MainWindow& w) { return w.replication_; }
    static NetworkControl& network(MainWindow& w) { return w.network_; }
    static DocumentCopies& copies(MainWindow& w) { return w.copies_; }
    static ConflictResolution& conflicts(MainWindow& w) { return w.conflicts_; }
    static ArchiveAndSealing& archive(MainWindow& w) { return w.archive_; }
    static DocumentInformation& information(MainWindow& w) { return w.information_; }
    static Organiser& organiser(MainWindow& w) { return w.organiser_; }
    // Goes through two owners, the window's organiser_ and then its folderInQuestion_, so renaming
    // either one fails at compile time and not in a test run.
    static std::string& folderInQuestion(MainWindow& w) { return w.organiser_.folderInQuestion_; }

    // ---- the window's own state
    static KnowledgeBase* kb(MainWindow& w) { return w.knowledgeBase_.get(); }
    // The open knowledge base closed as if none had been opened.
    static void closeKnowledgeBase(MainWindow& w) {
        // The live documents let go of the knowledge base before the window releases it. In the
        // reverse order live_ would still point to it after it was given up.
        w.live_.setKnowledgeBase(nullptr);
        // From here on kb() returns null. A pointer it returned earlier must not be used again,
        // since get() never passed on the ownership.
        w.knowledgeBase_.reset();
    }
    // Assigning through this reference changes the identity without calling any method of
    // IdentityFlows, so whatever a flow would update along with it stays as it was.
    static Identity& identity(MainWindow& w) { return w.identity_.identity_; }
    static std::string& identityFilePath(MainWindow& w) { return w.identity_.identityFilePath_; }
    static bool canSign(const MainWindow& w) { return w.canSign(); }
    static IniFile& settings(MainWindow& w) { return w.settings_; }
    static bool saveSettings(MainWindow& w) { return w.saveSettings(); }
    static const std::string& settingsPath(const MainWindow& w) { return w.settingsPath_; }
    static const std::string& settingsWarning(const MainWindow& w) { return w.settingsWarning_; }
    // Returned by value: a test that clicks the toggle has to ask again to see the new state.
    static bool attachmentsShown(const MainWindow& w) { return w.media_.attachmentsShown_; }
    static const std::string& kbDirectory(const MainWindow& w) { return w.kbDirectory_; }
    static const std::string& fallbackFolder(const MainWindow& w) { return w.fallbackFolder_; }
    static std::string lastKnowledgeBasePath(const MainWindow& w) { return w.lastKnowledgeBasePath(); }
    static bool& firstLayout(MainWindow& w) { return w.firstLayout_; }
    // MediaTest puts a recorder into the command of this object, so that it can compare the
    // addresses handed to the desktop.
    static DesktopOpening& desktopOpening(MainWindow& w) { return w.media_.opening_; }
    // While this is false, opening an object still writes the temporary copy but hands nothing to
    // the desktop. MediaTest keeps it false except for the step that checks the opener.
    static bool& openExternally(MainWindow& w) { return w.media_.openExternally_; }
    static MediaControl& media(MainWindow& w) { return w.media_; }
    // Where the insert dialog looks up a bare file name: with this set to the test's folder,
    // "a.png" is enough.
    static std::string& lastFileFolder(MainWindow& w) { return w.media_.lastFileFolder_; }
    // A running count, so a test notes it before a step and compares the difference; absolute
    // values depend on what was drawn earlier.
    static uint64_t picturesDecoded(const MainWindow& w) { return w.media_.picturesDecoded_; }

    // ---- widgets
    static GuiMenuBar* menuBar(MainWindow& w) { return w.menuBar_; }
    static GuiToolBar* toolBar(MainWindow& w) { return w.toolBar_; }
    static GuiSplitterWindow* mainSplitter(MainWindow& w) { return w.mainSplitter_; }
    static GuiSplitterWindow* documentSplitter(MainWindow& w) { return w.documentSplitter_; }
    static GuiStatusBar* statusBar(MainWindow& w) { return w.statusBar_; }
    static GuiTreeListCtrl* navigationTree(MainWindow& w) { return w.navigation_.tree(); }
    static GuiTreeListCtrl* documentList(MainWindow& w) { return w.list_.list(); }
    static GuiPanel* documentPane(MainWindow& w) { return w.preview_.pane(); }

    // ---- questions
    static MainWindow::Pending pendingKind(const MainWindow& w) { return w.question_.kind; }
    // Typed as the base class, so tests narrow it with dynamic_cast and check for null; a wrong
    // dialog, or none, then fails the test instead of being misread.
    static GuiWindow* pendingDialog(const MainWindow& w) { return w.question_.dialog; }
    // Makes an open dialog the pending question, as an operation would.
    static void ask(MainWindow& w, MainWindow::Pending kind, GuiWindow* dialog, WindowHost::Answer answer) {
        // The callback arrives by value and is moved on, so a caller that passes a named one keeps
        // its own copy.
        w.ask(kind, dialog, std::move(answer));
    }
    static void runAfterAsking(MainWindow& w, MainWindow::Action action) { w.runAfterAsking(action); }
    // What the question about unsaved changes does with its answer.
    static WindowHost::Answer unsavedChangesAnswer(MainWindow& w, MainWindow::Action action) {
        // The window is captured by reference and the action by value, so the returned answer must
        // not outlive the window. The dialog argument is ignored; only the value decides what
        // happens.
        return [&w, action](GuiWindow*, int value) { w.takeUnsavedChangesAnswer(action, value); };
    }
    // The tracked dialogs; any dialog of the toolkit may stand in for the
    // information dialog.
    static GrantsDialog*& grantsDialog(MainWindow& w) { return w.network_.grantsDialog_; }
    // A reference to the pointer and not to the dialog: a test can compare it with null or put
    // another dialog in its place.
    static ReplicationLogDialog*& logDialog(MainWindow& w) { return w.replication_.logDialog_; }
    static GuiDialog*& kbInfoDialog(MainWindow& w) { return w.files_.kbInfoDialog_; }
    // The callback itself by reference, so a test installs one by assigning to it, and what it
    // captures must live as long as it stays installed. The atomic flag it receives is const: it
    // can be read there but not set.
    static std::function<void(const std::atomic<bool>&)>& purgeStepWatch(MainWindow& w) {
        return w.files_.purgeStepWatch_;
    }
    static OpenDocuments::List& openDocuments(MainWindow& w) { return w.openDocuments_.windows_; }

    // ---- the window's operations
    static void refreshList(MainWindow& w) { w.refreshList(); }
    // The window's own rebuild, for a window that counts its calls.
    static void refreshListOnly(MainWindow& w) { w.MainWindow::refreshList(); }
    static void syncView(MainWindow& w) { w.syncView(); }
    static void layOut(MainWindow& w) { w.layOut(); }
    static void readDisplaySettings(MainWindow& w) { w.readDisplaySettings(); }
    static void useKnowledgeBase(MainWindow& w, std::unique_ptr<KnowledgeBase> kb) {
        // The window becomes the owner and the caller's pointer is empty afterwards; kb() gives
        // access from then on.
        w.useKnowledgeBase(std::move(kb));
    }
    static void showError(MainWindow& w, const std::string& what, const std::string& why) { w.showError(what, why); }
    static void markAllRead(MainWindow& w) { w.markAllRead(); }

    // ---- state of the components
    static int& navigationItem(MainWindow& w) { return w.navigation_.item_; }
    static std::map<std::string, int>& folderItems(MainWindow& w) { return w.navigation_.folderItems_; }
    static int& countsMode(MainWindow& w) { return w.navigation_.countsMode_; }
    static SDL_Color& unreadColor(MainWindow& w) { return w.navigation_.unreadColor_; }
    // Rows changed through this reference do not bring rowPositions_ along. It is a separate
    // member, and a test that edits one has to keep the other in step.
    static std::vector<DocumentListPane::Document>& rows(MainWindow& w) { return w.list_.rows_; }
    static RowPositions& rowPositions(MainWindow& w) { return w.list_.rowPositions_; }
    static bool unreadBold(MainWindow& w) { return w.list_.unreadBold_; }
    static std::string& columnsDesign(MainWindow& w) { return w.list_.columnsDesign_; }
    static const std::vector<KbDocumentInfo>& liveCache(MainWindow& w) { return w.live_.cache_; }
    // The file's state the live documents were read at; kNoChangeMark reads all anew.
    static std::array<int64_t, 3>& liveMark(MainWindow& w) { return w.live_.mark_; }
    static std::map<std::string, KbDuplicate>& duplicates(MainWindow& w) { return w.designs_.duplicates_; }
    // The values the duplicate check keeps per form, and forgetting them so
    // that the next check reads every form in full.
    static std::vector<DesignCatalogue::UniqueValues>& uniqueValues(DesignCatalogue& d) { return d.uniqueValues_; }
    static void forgetDuplicateCheck(DesignCatalogue& d) { d.duplicatesSignature_.clear(); }
    static const std::string& formsKey(MainWindow& w) { return w.designs_.formsKey_; }
    static const std::vector<KbForm>& forms(MainWindow& w) { return w.designs_.forms_; }
    static std::vector<GuiMenuItem*>& formMenuItems(MainWindow& w) { return w.designs_.formMenuItems_; }
    static std::vector<std::string>& formMenuNames(MainWindow& w) { return w.designs_.formMenuNames_; }
    // Every design cache forgotten: the next question parses anew.
    static void forgetDesignCaches(MainWindow& w) {
        // Only the four keys are emptied. The cached values stay in their members, so forms()
        // still returns its old list until something asks the catalogue again. The duplicate check
        // has a signature of its own, which forgetDuplicateCheck clears.
        w.designs_.designInfoKey_.clear();
        w.designs_.formsKey_.clear();
        w.designs_.viewsKey_.clear();
        w.designs_.loadedDesignsKey_.clear();
    }
    static std::string& previewId(MainWindow& w) { return w.preview_.previewId_; }
    static std::string& previewRevision(MainWindow& w) { return w.preview_.previewRevision_; }
    static const std::string& emptyPaneText(MainWindow& w) { return w.preview_.emptyText_; }
    static bool fitImages(MainWindow& w) { return w.preview_.fitImages_; }
    static GuiMenuItem* fitImagesItem(MainWindow& w) { return w.preview_.fitImagesItem_; }
    static int& markReadDelay(MainWindow& w) { return w.preview_.markReadDelay_; }
    static std::string& markReadId(MainWindow& w) { return w.preview_.markReadId_; }
    static uint32_t& markReadDue(MainWindow& w) { return w.preview_.markReadDue_; }
    static std::string servedDirectory(MainWindow& w) {
        // The server's thread may use this state as well, so it is read under netMutex_. The
        // string is returned as a copy, made before the lock is released; a reference would be
        // read after the lock had gone.
        CoreLock lock(w.network_.netMutex_);
        return w.network_.servedDirectory_;
    }
    // Handed out without netMutex_, unlike servedDirectory and blockedIds, which copy their values
    // under it.
    static NetServer& server(MainWindow& w) { return w.network_.server_; }
    static std::set<std::string> blockedIds(MainWindow& w) {
        // Same pattern as servedDirectory: the whole set is copied while the lock is held, so the
        // caller can walk through it while the network state changes.
        CoreLock lock(w.network_.netMutex_);
        return w.network_.blockedIds_;
    }
    // What the worker runs instead of the network.
    static void setJobRunner(MainWindow& w, ReplicationControl::JobRunner runner) {
        // Nothing here synchronises the assignment with the worker, so the runner has to be set
        // before a job starts.
        w.replication_.runJob_ = std::move(runner);
    }
    static uint32_t& afterSaveDue(MainWindow& w) { return w.replication_.afterSaveDue_; }
    static uint32_t& nextAutoReplication(MainWindow& w) { return w.replication_.nextAutoReplication_; }
    static bool& autoReplication(MainWindow& w) { return w.replication_.autoReplication_; }
    // The replica the next replication run fills and opens.
    static ReplicationControl::Job::NewReplica& newReplica(MainWindow& w) { return w.replication_.newReplica_; }
    static BackgroundWorker& worker(MainWindow& w) { return w.worker_; }
    static bool workerDone(MainWindow& w) { return w.worker_.done(); }
    static NetDiscoverOptions searchOptions(MainWindow& w) {
        NetDiscoverOptions options;
        // Fills the default-constructed options in place, which lets a test inspect the search
        // settings without starting a search.
        w.replication_.prepareSearchOptions(options);
        return options;
    }
    // A peer connecting to the embedded server, as the server's thread asks.
    static bool decidePeerAccess(MainWindow& w, const NetPeer& peer) { return w.network_.decidePeerAccess(peer); }
};
