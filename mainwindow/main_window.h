// The main window: the application engine and the window with its menus,
// tool bar, navigation, document list and document pane. It owns the panes
// and their layout, routes events, holds the command table and the settings,
// and owns the components that do the work: the members at the end of the
// class, each with a header of its own in mainwindow/. Each component sees
// the window only as the WindowHost it was given. doc/window.md lists them
// with what each owns and tells how they fit together.
#pragma once

#include <memory>
#include <string>

#include "core/identity.h"
#include "core/ini_file.h"
#include "gui/engine.h"
#include "gui/window.h"
#include "mainwindow/archive_sealing.h"
#include "mainwindow/background_worker.h"
#include "mainwindow/conflict_resolution.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/design_editor.h"
#include "mainwindow/document_copies.h"
#include "mainwindow/document_information.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/idle_checkpoint.h"
#include "mainwindow/kb_files.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/media.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/network_control.h"
#include "mainwindow/organiser.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/search_bar.h"
#include "mainwindow/user_views.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"
#include "replication/replication_log.h"

class GuiMenuBar;
class GuiPanel;
class GuiSplitterWindow;
class GuiStatusBar;
class GuiToolBar;

class MainWindow : public GuiEngine, private WindowHost {
public:
    using Pending = WindowHost::Pending;
    using enum WindowHost::Pending;
    // What runs once the question about unsaved changes is answered.
    enum Action : int { NoAction = 0, Quit = 1, NewKb = 2, OpenKb = 3 };

    MainWindow();
    ~MainWindow() override;

    void onFrame(AppWindow* window) override;
    void onEvent(AppWindow* window, GuiEvent& event) override;
    // Virtual so that tests can see which command a key or a tool ran.
    virtual void handleCommand(AppWindow* window, unsigned short id);

    // Start-up: the program entry calls these in this order, then run().
    void useSettings(const std::string& path);
    void loadIdentity(const std::string& path);
    void startWith(const std::string& path, bool openLast);

    // The identity file the settings name ([Identity] File, else beside them).
    std::string identityPath() const;
    const Identity& identity() const override { return identity_.identity(); }
    std::string newKbDirectory() const { return files_.newKbDirectory(); }
    // Under a screenplay: file dialogs start in the scratch folder (empty:
    // none made) and nothing is handed to the desktop.
    void playScreenplay(const std::string& scratchFolder);

private:
    friend class MainWindowTestAccess;

    // ---- shell (shell.cpp)
    void createPanes();
    void layOut();
    void updateKbTitle();
    void forgetWidgets(GuiObject* subtree) override;
    void forgetWidgets(GuiWindow* window, GuiObject* subtree) override;
    AppWindow* createWindow(const std::string& title, int x, int y, int w, int h) override;
    void destroyLater(AppWindow* window) override;

    // ---- settings (settings.cpp)
    bool saveSettings() override;
    std::string lastKnowledgeBasePath() const override;
    void readDisplaySettings();
    // The value, or def written into the settings when there is none.
    std::string SettingOrDefault(const std::string& section, const std::string& key, const std::string& def);

    // ---- menus, tool bar and dispatch (menus.cpp, commands.cpp, events.cpp)
    void createMenuBar();
    void createToolBar();
    bool handleWidgetCommand(AppWindow* window, GuiEvent& event);
    // The pending question's answer: the question is cleared first, then its
    // Answer runs (and may ask the next one).
    void takeDialogResult(GuiWindow* dialog, int value);
    // Runs the action, first asking about unsaved changes.
    void runAfterAsking(Action action);
    void takeUnsavedChangesAnswer(Action action, int value);
    void runAction(Action action);
    void showAbout();
    // The key table of the main window and the document windows; true when
    // the key was taken.
    bool handleShortcut(AppWindow* window, const SDL_KeyboardEvent& key);
    // The document commands: new, open, save, close, responses, new values
    // and the edit, format and insert commands of a document window (doc:
    // the window's, null from the main window); false for other ids.
    bool handleDocumentCommand(DocumentWindows::OpenDocument* doc, unsigned short id);

    // ---- browsing: the panes in step (browsing.cpp)
    void refreshList() override;
    void syncPreview() override { preview_.syncPreview(); }
    // The navigation's selection taken over: another view drops the search.
    void syncView();
    // "<name>: N Dokumente" in the status bar.
    void showStatus();
    void clearDocumentSelection();

    // ---- read marks (read_marks.cpp)
    void markRead(const std::vector<std::string>& ids, bool read) override;
    void markSelected(bool read);
    void markAllRead();

    // ---- the open knowledge base (shell.cpp; purgedOldVersions in browsing.cpp)
    void useKnowledgeBase(std::unique_ptr<KnowledgeBase> kb) override;
    void purgeOldOnce() override { files_.purgeOldOnce(); }
    void reloadKnowledgeBase(const std::string& context) override;
    void closeKnowledgeBase() override;
    void showKbName() override;
    void purgedOldVersions(int64_t logged, bool showsInLists) override;

    // ---- what the components reach (helpers.cpp; ask in events.cpp)
    KnowledgeBase* knowledgeBase() override { return knowledgeBase_.get(); }
    bool canSign() const override;
    IniFile& settings() override { return settings_; }
    const std::string& settingsPath() const override { return settingsPath_; }
    const std::string& kbDirectory() const override { return kbDirectory_; }
    const std::string& fallbackFolder() const override { return fallbackFolder_; }
    void setStatus(const std::string& text) override;
    void showError(const std::string& what, const std::string& why) override;
    void ask(Pending kind, GuiWindow* dialog, Answer answer) override;
    bool questionPending() const override { return question_.kind != None; }
    GuiDialog* openDialog(const std::string& title, int w, int h,
                          const std::function<GuiDialog*(AppWindow*)>& make) override;
    void requestFrame() override { GuiEngine::requestFrame(); }
    void requestPassAt(uint32_t ticks) override { GuiEngine::requestPassAt(ticks); }
    void wake() override { GuiEngine::wake(); }
    void openOnDesktop(const std::string& url,
                       std::function<void(bool opened, const std::string& reason)> done) override {
        media_.openOnDesktop(url, std::move(done));
    }
    void updateAllInfos() override { documents_.updateAllInfos(); }
    void afterSave() override { replication_.afterSave(); }
    DocumentWindows& documentWindows() override { return documents_; }

    // The widgets the window itself places; the panes' own widgets belong
    // to their components.
    GuiMenuBar* menuBar_ = nullptr;
    GuiToolBar* toolBar_ = nullptr;
    GuiSplitterWindow* mainSplitter_ = nullptr;
    GuiSplitterWindow* documentSplitter_ = nullptr;
    GuiPanel* listPane_ = nullptr;  // holds the search bar while it is attached
    GuiStatusBar* statusBar_ = nullptr;
    bool firstLayout_ = true;  // the sashes are placed by the first layout only
    // A refill of the list waits for the frame that shows it: that frame
    // logs it, so a watcher of the log sees when the user does.
    bool listToShow_ = false;
    // A search's refill hands the heap's free pages back once it is shown.
    bool freeAfterShown_ = false;
    // The open knowledge base was found damaged and the user was told.
    bool damageShown_ = false;

    IniFile settings_;
    std::string settingsPath_;
    // Why this run's settings are not saved; shown at start-up.
    std::string settingsWarning_;
    // The settings file exists but could not be read: no save ever overwrites it.
    bool settingsUnreadable_ = false;
    std::string kbDirectory_;     // [KnowledgeBase] Folder, resolved
    std::string fallbackFolder_;  // [KnowledgeBase] Directory, else the folder
    std::unique_ptr<KnowledgeBase> knowledgeBase_;

    // The one pending question: its kind, its dialog and what its answer does.
    struct Question {
        Pending kind = None;
        GuiWindow* dialog = nullptr;
        Answer answer;
    };
    Question question_;

    // Written by replication, the network server's threads and the
    // knowledge-base operations; shown by the replication control.
    ReplicationLog replicationLog_;

    // The components, in the order they are built; each may use those
    // before it.
    BackgroundWorker worker_{*this};
    NetworkControl network_{*this, replicationLog_};
    ReplicationControl replication_{*this, worker_, network_, replicationLog_};
    IdentityFlows identity_{*this, network_, replication_};
    LiveDocuments live_;
    DesignCatalogue designs_{*this, live_};
    UserViews userViews_{*this, live_, designs_};
    DesignEditor designEditor_{*this, designs_};
    NavigationPane navigation_{*this, live_, designs_, userViews_};
    DocumentListPane list_{*this, live_, designs_, userViews_};
    SearchBar search_{*this};
    PreviewPane preview_{*this, live_, list_};
    FormRows formRows_{*this};
    MediaControl media_{*this};
    DocumentWindows documents_{*this, live_, designs_, navigation_, list_, preview_, formRows_, designEditor_, media_};
    KnowledgeBaseFiles files_{*this, identity_, replication_, network_, worker_};
    Organiser organiser_{*this, live_, designs_, navigation_, list_, preview_, documents_};
    DocumentCopies copies_{*this, navigation_, list_, documents_, designs_, media_};
    ConflictResolution conflicts_{*this, list_, documents_, copies_, media_, designEditor_};
    ArchiveAndSealing archive_{*this, list_, documents_, preview_, files_};
    DocumentInformation information_{*this, navigation_, list_, documents_, preview_, formRows_};
    IdleCheckpoint checkpoint_{*this};
};
