// The main window: the application engine and the window with its menus, tool
// bar, navigation, document list and document pane in one class. Its methods
// live in files by concern (shell, settings, events, menus, commands, ...).
#pragma once

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/identity.h"
#include "core/ini_file.h"
#include "core/mutex.h"
#include "gui/engine.h"
#include "gui/window.h"
#include "controls/tree_list.h"
#include "kbd/form.h"
#include "kbd/form_rules.h"
#include "kbd/view.h"
#include "kbd/view_cache.h"
#include "net/server.h"
#include "replication/replication_log.h"
#include "store/knowledge_base.h"

class GuiButton;
class GuiCheckBox;
class GuiLabel;
class GuiMenu;
class GuiMenuBar;
struct GuiMenuItem;
class GuiPanel;
class GuiSplitterWindow;
class GuiStatusBar;
class GuiTextCtrl;
class GuiToolBar;
class RichTextEditor;

// The application's command ids; menu items and tools send them as the value
// of the toolkit's menu command. The high byte groups them.
enum Command : unsigned short {
    CmdNewKb = 257,
    CmdOpenKb = 258,
    CmdReplicate = 260,
    CmdNewReplica = 264,
    CmdRenameKb = 266,
    CmdReplicateAll = 268,
    CmdKbInfo = 269,
    CmdDeleteKb = 270,
    CmdCopyKb = 271,
    CmdEmptyTrash = 272,
    CmdNewForm = 273,
    CmdNewView = 274,
    CmdArchive = 275,
    CmdQuit = 511,
    CmdNewDocument = 513,
    CmdCloseDocument = 514,
    CmdRename = 515,
    CmdDelete = 516,
    CmdRestore = 517,
    CmdSave = 518,
    CmdOpenDocument = 519,
    CmdDocumentInfo = 520,
    CmdFileInFolder = 521,
    CmdUnfile = 522,
    CmdMarkRead = 523,
    CmdMarkUnread = 524,
    CmdMarkAllRead = 525,
    CmdResolveConflict = 526,
    CmdPurge = 527,
    CmdDuplicate = 528,
    CmdEncrypt = 529,
    CmdNewValue = 530,
    CmdNewChooseForm = 531,
    CmdNewPlain = 532,
    CmdResponse = 534,
    CmdNewWithForm = 576,  // .. 591
    CmdUnsorted = 769,
    CmdCopyLink = 770,
    CmdPasteDocuments = 771,
    CmdCopyDocuments = 772,
    CmdResetWidths = 773,
    CmdUndo = 1025,
    CmdSelectAll = 1031,
    CmdBold = 1281,
    CmdLink = 1328,
    CmdSeparator = 1329,
    CmdInsertImage = 1537,
    CmdInsertAttachment = 1538,
    CmdObjectOpen = 1552,
    CmdObjectSaveAs = 1553,
    CmdObjectShow = 1554,
    CmdNewFolder = 1793,
    CmdNewSubfolder = 1794,
    CmdRenameFolder = 1795,
    CmdDeleteFolder = 1796,
    CmdIdentity = 2049,
    CmdGrants = 2050,
    CmdReplicationLog = 2051,
    CmdAbout = 2305,
    CmdFitImages = 2561,
    CmdSearch = 2562,
};

// What a screenplay or a test sees when the window hands a file to the
// desktop; the program's own opener is the desktop's.
using DesktopOpener = bool (*)(const std::string& url);

class MainWindow : public GuiEngine {
public:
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
        Archive
    };
    enum Action : int { NoAction = 0, Quit = 1, NewKb = 2, OpenKb = 3 };

    MainWindow();
    ~MainWindow() override;

    void onFrame(AppWindow* window) override;
    void onEvent(AppWindow* window, GuiEvent& event) override;

    // ---- shell
    void createPanes();
    void layOut();
    void setPaneContent(GuiObject* content, int border);
    void showEmpty();
    void forgetWidgets(GuiWindow* window, GuiObject* subtree);
    void updateKbTitle();
    void attachSearchBar(bool attach);

    // ---- settings
    void useSettings(const std::string& path);
    void saveSettings();
    std::string lastKnowledgeBasePath() const;
    std::string identityPath() const;
    void readDisplaySettings();
    std::string SettingOrDefault(const std::string& section, const std::string& key, const std::string& def);

    // ---- helpers
    void showError(const std::string& what, const std::string& why);
    // Whether the window may make signed writes unasked (automatic read
    // marks): only with an identity that is there and unlocked.
    bool canSign() const;

    // ---- menus, tool bar and dispatch
    void createMenuBar();
    void createToolBar();
    // Virtual so that tests can see which command a key or a tool ran.
    virtual void handleCommand(AppWindow* window, unsigned short id);
    bool handleWidgetCommand(AppWindow* window, GuiEvent& event);
    void takeDialogResult(GuiWindow* dialog, int value);
    void runAfterAsking(Action action);
    void runAction(Action action);
    void showAbout();
    void toggleFitImages();

    // Start-up: the program entry calls these after useSettings, in this
    // order (identity.cpp, opening.cpp).
    void loadIdentity(const std::string& path);
    void startWith(const std::string& path, bool openLast);

    // ---- opening knowledge bases (opening.cpp)
    // False when the file could not be opened; the error is already shown.
    bool openKnowledgeBase(const std::string& path);
    void useKnowledgeBase(std::unique_ptr<KnowledgeBase> kb);

    // ---- opening, identity and new knowledge bases (opening.cpp, identity.cpp, create_kb.cpp)
    // One document window; the document windows fill in the rest.
    struct OpenDocument {
        AppWindow* window = nullptr;
        int rowId = 0;
        bool readOnly = false;
        bool modified = false;
    };
    std::string newKbDirectory() const;
    void openLastKnowledgeBase();
    void openFromOutside(const std::string& path);
    void adoptKnowledgeBase(const std::string& path);
    void askOpenKnowledgeBase();
    void showKbChooser(const std::string& title, const std::string& prompt, const std::string& buttonCaption,
                       const std::string& status, Pending kind);
    void purgeOldOnce();
    // What start-up opens once the unlock question is answered.
    void continueStartUp(bool unlocked);
    void takeOpenKbAnswer(GuiWindow* dialog, int value);
    void takeAdoptAnswer(int value);
    void takeUnsavedChangesAnswer(int value);

    std::string identityFile() const;
    void askUnlock(const std::string& prompt, Pending followUp);
    void askIdentityPassword();
    std::string passwordNeeded();
    void showIdentityDialog();
    void identityAction(int button);
    bool applyIdentity(const Identity& changed, const std::string& label);
    void spreadIdentity();
    void takeUnlockAnswer(int value);
    void takeRenameIdentityAnswer(GuiWindow* dialog);
    void takeIdentityPasswordAnswer();
    void takeExportIdentityAnswer(GuiWindow* dialog);
    // A cancelled sub-dialog of the identity dialog returns to it.
    void backToIdentityDialog();

    void askNewKnowledgeBase();
    void askKbName(const std::string& prompt, const std::string& title, const std::string& defaultName, bool encrypt);
    bool takeKbEncrypt();
    void takeNewKbName(GuiWindow* dialog);

    // Features that come later; until then they do nothing.
    void adoptLegacyIdentity(const std::string& extraPath);
    std::string switchBlocker();
    void stopNet();
    void startNet();
    void closeWindow(OpenDocument& window, bool ask);
    bool blobInOpenWindow(const std::string& blobId);
    bool saveAll();

    std::vector<std::unique_ptr<OpenDocument>> openDocuments;
    std::vector<KnowledgeBase::Probe> kbChoices;
    std::string outsidePath;
    std::string identityStatus;
    Identity newIdentity;
    Pending unlockFollowUp = None;
    std::string startPath;
    bool startOpenLast = false;
    Identity passwordIdentity;

    // ---- navigation and document list (navigation.cpp, document_list.cpp)
    void refreshFolders();
    void refreshList();

    // ---- browsing: navigation, document list, search and columns
    // One row of the document list.
    struct Document {
        int id = 0;
        KbDocumentInfo info;
    };
    void setNavigationText(int index, const std::string& label, size_t unread, size_t total);
    std::string folderPath(const std::string& folderId) const;
    std::string shownFolder() const;
    std::string folderOfId(int itemId) const;
    std::string folderOfNavigationItem(int index) const;
    bool currentView(KnowledgeBase::View& view) const;
    const KbView* shownUserView() const;
    void selectFolder(const std::string& folderId);
    void showAllView();
    void syncView();
    void showStatus();
    std::vector<KbDocumentInfo> viewList(KnowledgeBase::View view);
    std::vector<KbDocumentInfo> folderDocuments(const std::string& folderId);
    const std::vector<KbDocumentInfo>& liveDocuments();
    int idOf(const std::string& documentId);
    std::string titleOf(const std::string& documentId);
    Document* findDocument(int rowId);
    Document* selectedDocument();
    std::vector<Document*> selectedDocuments();
    void selectRow(int rowId);
    void clearDocumentSelection();
    bool inDocumentListRows(int x, int y) const;
    std::string responseText(const std::string& documentId, const KbdDocument& document);
    // The order of the document list's rows for a sort column; installed on
    // the list when the panes are built.
    int compareListRows(const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b, int column) const;
    void showSearch(bool show);
    void runSearch();
    std::vector<KbDocumentInfo> filterBySearch(const std::vector<KbDocumentInfo>& documents);
    // filterBySearch over pointers, for the list rebuild: the kept ones in
    // their given order.
    std::vector<const KbDocumentInfo*> searchMatches(const std::vector<const KbDocumentInfo*>& documents);
    std::vector<KbDocumentInfo> documentsWithDuplicates();
    void useListColumns(const KbView* view, bool designColumns);
    void storeColumnWidths();
    void resetColumnWidths();

    std::vector<Document> rows;
    std::unordered_map<std::string, int> rowIds;
    std::string listKey;
    std::set<int> collapsedRows;
    std::vector<KbFolder> folders;
    std::map<std::string, int> folderItems;
    int nextFolderItem = 1000;
    std::vector<KbView> navigationViews;
    std::map<std::string, std::string> parentIds;
    std::string lastCountsText;
    std::vector<KbDocumentInfo> liveCache;
    bool liveCacheValid = false;
    // The file's state when liveCache, filedCache and linkedCache were read
    // (-1s: not kept): a rebuild reads them anew only when it changed.
    std::array<int64_t, 3> liveCacheMark{-1, -1, -1};
    // The record log's position taken before they were read, and the
    // identity they were read for: after a change, the rows of the documents
    // whose records were logged since are read again instead of all rows.
    int64_t liveCacheSeq = -1;
    std::string liveCacheIdentity;
    bool liveCacheIncremental = false;  // the last read took the changed rows only
    // The trash and the conflicts, read and kept up to date with liveCache.
    std::vector<KbDocumentInfo> trashCache;
    std::vector<KbDocumentInfo> conflictCache;
    // What the rows of liveCache are to the responses and the duplicate
    // check, per entry, so that no rebuild hashes every uuid to ask: each
    // entry's roles, and the response map and duplicates they were found
    // for. Kept across rebuilds (the merge carries them) while those stay.
    enum LiveRole : unsigned char { kLiveResponse = 1, kLiveAnswered = 2, kLiveDuplicate = 4 };
    std::vector<unsigned char> liveRoles;
    std::map<std::string, std::string> liveRolesParents;
    std::set<std::string> liveRolesAnswered;
    std::set<std::string> liveRolesDuplicates;
    unsigned char liveRoleOf(const std::string& uuid) const;
    void updateLiveRoles();
    // The documents whose rows were read again since the last duplicate
    // check, or that everything was: the check runs again only when one of
    // them takes part in it.
    std::set<std::string> changedSinceDuplicates;
    bool everythingSinceDuplicates = true;
    std::set<std::string> duplicateInputs;                 // the documents of the checked forms
    std::map<std::string, KbDuplicate> checkedDuplicates;  // what the last check found
    std::string duplicatesSignature;                       // the designs they were checked for
    std::array<int64_t, 3> duplicatesMark{-1, -1, -1};     // the file's state then
    bool updateLiveDocuments(const std::array<int64_t, 3>& now);
    void indexLiveDocuments();
    bool userViewShown = false;
    std::string columnsDatabase;
    std::string columnsView;
    std::string columnsDesign;
    std::map<int, std::vector<std::string>> viewRowValues;
    std::map<std::string, KbDuplicate> duplicates;
    // Read with the live documents, once per rebuild: the folders each
    // document is filed in, and the documents that take part in a link. The
    // navigation counts every folder and view from them instead of asking
    // the store once per item. A folder is named by its index in
    // filedFolders: counting 100k rows then touches no folder uuid.
    std::unordered_map<std::string, std::vector<int>> filedCache;
    std::vector<std::string> filedFolders;
    std::unordered_map<std::string, int> filedFolderIndex;
    int filedFolderOf(const std::string& folderUuid);
    std::set<std::string> linkedCache;
    // The documents answered by a response (values of parentIds) that are
    // live, found when liveCache is read: every walk up a response chain
    // asks only about these.
    std::unordered_set<std::string> liveParents;
    // Per entry of liveCache, looked up once when it is read: the folders it
    // is filed in (null for none) and whether a link names it. The views and
    // counts derived from the live documents walk these instead of hashing
    // every uuid again.
    std::vector<const std::vector<int>*> liveFiled;
    std::vector<char> liveLinked;
    // The row id of each entry of liveCache once asked (0: not yet), and the
    // size of rowIds then: rowIds only shrinks when it is emptied, which
    // makes these void.
    std::vector<int> liveRowIds;
    size_t liveRowIdsKnown = 0;
    // The documents of a view that is a part of the list of all documents
    // (all, favourites, unlinked, unfiled) as pointers into liveCache, valid
    // until the next rebuild; empty for every other view.
    std::vector<const KbDocumentInfo*> derivedView(KnowledgeBase::View view);
    // Row id to its position in rows, for findDocument and the size order.
    std::unordered_map<int, size_t> rowPositions;
    // Per entry of rows (which is in the order of the list's items): what
    // its title shows besides the document's fields (1: a duplicate, 2: the
    // parent is missing).
    std::vector<unsigned char> rowStamps;
    // The list the rows were filled for, empty when it cannot be refilled in
    // place, and the documents whose rows were read again since, or that
    // everything was (the list is then filled in full).
    std::string listFillKey;
    std::set<std::string> changedSinceFill;
    bool everythingSinceFill = true;
    bool listFilledInPlace = false;  // the last fill kept the unchanged rows

    // ---- design catalogue, preview, form menu and read marks (designs.cpp,
    // preview.cpp, form_menu.cpp, read_marks.cpp)
    // What the window knows of one design document.
    struct DesignInfo {
        std::string kind;
        std::string name;
        bool ok = false;
        bool nameClash = false;
        std::string error;
        bool isDefault = false;
        std::vector<std::string> aliases;
    };
    std::map<std::string, DesignInfo>& designInfos();
    std::string designArt(const DesignInfo& info) const;
    std::vector<KbForm> loadForms();
    std::vector<KbView> loadViews();
    std::string canonicalForm(const std::string& name) const;
    const KbForm* formOf(const std::vector<KbForm>& forms, const KbdDocument& document) const;
    std::string designNameTaken(const std::string& kind, const std::string& name, const std::string& ignoreId);
    void checkDuplicates();
    void syncPreview();
    void showPreview(const std::string& documentId);
    void updateFormMenu();
    void markRead(const std::vector<std::string>& ids, bool read);
    void markSelected(bool read);
    void markAllRead();
    std::string recipientsText(const KbdDocument& document);
    std::string conflictText(const std::string& id, bool saveResolves);

    std::map<std::string, DesignInfo> designInfoCache;
    std::string designInfoKey;
    std::vector<KbForm> forms;
    std::string formsKey;
    std::map<std::string, std::string> formKeys;
    std::vector<KbView> views;
    std::string viewsKey;
    size_t duplicateCount = 0;
    std::vector<GuiMenuItem*> formMenuItems;
    std::vector<std::string> formMenuNames;
    std::vector<KbForm> newDocumentForms;
    // Not in the design's list: the design documents as loaded and parsed for
    // one design signature, shared by the three caches above so that a
    // change of designs reads and parses each design once, not three times.
    struct LoadedDesign {
        std::string id;
        std::string title;
        bool loaded = false;
        std::string loadError;
        std::string kind;               // "$Design" as a single text, else ""
        bool definitionIsText = false;  // "$Definition" is a single text
        bool parsed = false;
        std::string parseError;
        KbForm form;  // kind "form", parsed
        KbView view;  // kind "view", parsed
    };
    std::vector<LoadedDesign> loadedDesigns;
    std::string loadedDesignsKey;
    // The store's design signature, asked again only when the file changed.
    std::string designSignature();
    std::string designSignatureText;
    std::array<int64_t, 3> designSignatureMark{-1, -1, -1};
    const std::vector<LoadedDesign>& designSources(const std::string& signature);
    // Not in the design's list: the documents (id "|" head revision) whose
    // preview failed to load, so that a list rebuild does not repeat the box.
    std::set<std::string> previewFailures;

    // ---- members, in construction order
    GuiMenuBar* menuBar = nullptr;
    GuiToolBar* toolBar = nullptr;
    GuiSplitterWindow* mainSplitter = nullptr;
    GuiSplitterWindow* documentSplitter = nullptr;
    GuiTreeListCtrl* navigationTree = nullptr;
    GuiTreeListCtrl* documentList = nullptr;
    GuiPanel* documentPane = nullptr;
    GuiObject* paneContent = nullptr;
    std::string emptyPaneText = "Kein Dokument gewählt";
    std::string previewId;
    std::string previewRevision;
    RichTextEditor* previewEditor = nullptr;

    bool attachmentsShown = true;
    IniFile settings;
    std::string settingsPath;
    std::string settingsWarning;

    Identity identity;
    std::string identityFilePath;
    AppWindow* contextWindow = nullptr;
    int lastClickRow = -1;
    GuiStatusBar* statusBar = nullptr;
    std::unique_ptr<KnowledgeBase> knowledgeBase;
    std::string fallbackFolder;
    std::string kbDirectory;

    int nextRowId = 1;
    int navigationItem = 1;

    Pending pendingKind = None;
    GuiWindow* pendingDialog = nullptr;
    GuiCheckBox* kbEncryptBox = nullptr;

    int countsMode = 3;
    SDL_Color unreadColor{192, 0, 0, 255};
    bool unreadBold = true;

    GuiLabel* searchLabel = nullptr;
    GuiTextCtrl* searchText = nullptr;
    GuiButton* searchGo = nullptr;
    GuiButton* searchClose = nullptr;
    bool searchShown = false;
    std::string searchQuery;
    bool searchActive = false;

    bool fitPreviewImage = true;
    GuiMenuItem* fitImagesItem = nullptr;
    int markReadDelay = 2000;
    std::string markReadId;
    uint32_t markReadDue = 0;

    int pendingRowId = 0;
    std::string lastFileFolder;
    bool openExternally = true;
    Action pendingAction = NoAction;

    SDL_Thread* workerThread = nullptr;
    SDL_mutex* workerMutex = nullptr;
    std::atomic<bool> workerCancel{false};
    std::atomic<bool> workerDone{false};

    NetServer netServer;
    bool netWanted = false;
    CoreMutex netMutex;
    std::string servedDirectory;
    // The tracked dialogs; any dialog of the toolkit serves as stand-in.
    GuiDialog* grantsDialog = nullptr;
    ReplicationLog replicationLog;
    GuiDialog* logDialog = nullptr;
    int64_t logShownCount = -1;
    GuiDialog* kbInfoDialog = nullptr;
    bool autoReplication = true;

    bool firstLayout = true;
    int dragItem = -1;
    int dragStartX = 0;
    int dragStartY = 0;

    GuiMenu* newFormMenu = nullptr;
    ViewCache viewCache;

    // Not in the design's list: true when the settings file exists but could
    // not be read, so that no save ever overwrites it.
    bool settingsUnreadable = false;
    // The list pane, which holds the search bar while it is attached.
    GuiPanel* listPane = nullptr;
    // Hands a URL to the desktop; tests and screenplays replace it.
    DesktopOpener desktopOpener = nullptr;

private:
    // The key table of the main window and the document windows; true when
    // the key was taken.
    bool handleShortcut(AppWindow* window, const SDL_KeyboardEvent& key);
    bool focusWithin(GuiObject* widget) const;
};

// A document's tags as the list and the preview show them.
std::string TagListText(const std::vector<std::vector<std::string>>& tags);
// ASCII letters and Ä, Ö, Ü lowered; every other byte as it is.
std::string FoldCaseForSearch(const std::string& text);

// Shared helpers of the main window.
// Whether an SDL tick has reached a due time; the 32-bit counter may wrap.
inline bool TickReached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }
FT_Face UiTextFace();
std::string IsoToLocalText(const std::string& text);
// TrimSpace comes with the store (store/kb_types.h).
std::string FileUrlOf(const std::string& path);
GuiObject* PlacePaneWidget(GuiPanel* pane, GuiObject* widget);
// Opens a toolkit message box centred over the main window; null when none
// could be opened.
GuiWindow* MainMessageBox(const std::string& text, const std::string& title, long flags);
// The preview's title font goes with the window, before the toolkit's fonts.
void ClosePreviewTitleFont();
// A document's tags as display text (defined with the document list).
std::string TagListText(const std::vector<std::vector<std::string>>& tags);
