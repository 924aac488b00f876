// The numbers the main window names things by: application commands, the
// ids of navigation items and the ids of list rows. Menus, the tool bar, the
// key table, screenplays (through the widget names) and tests use these names.
#pragma once

// The application's command ids; menu items and tools send them as the value
// of the toolkit's menu command. The high byte groups them. Some have no item
// in the main menu or tool bar on purpose: the document windows' menus and the
// context menus send them (close, save, the edit, format, insert, object,
// clipboard and folder commands).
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
    CmdNewWithForm = 576,  // .. CmdNewWithFormLast, one per form of the form menu
    CmdNewWithFormLast = 591,
    CmdUnsorted = 769,
    CmdCopyLink = 770,
    CmdPasteDocuments = 771,
    CmdCopyDocuments = 772,
    CmdResetWidths = 773,
    CmdUndo = 1025,
    CmdRedo = 1026,
    CmdCut = 1027,
    CmdCopy = 1028,
    CmdPaste = 1029,
    CmdPastePlain = 1030,
    CmdSelectAll = 1031,
    CmdBold = 1281,
    CmdItalic = 1282,
    CmdUnderline = 1283,
    CmdInlineCode = 1284,
    CmdParagraph = 1296,
    CmdHeading1 = 1297,
    CmdHeading2 = 1298,
    CmdHeading3 = 1299,
    CmdCodeBlock = 1300,
    CmdBullets = 1312,
    CmdNumbers = 1313,
    CmdIndent = 1314,
    CmdOutdent = 1315,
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

// Ids of the navigation's items.
namespace NavItem {
constexpr int ViewsRoot = 0;  // "Ansichten"
// The built-in views, 1 to 10.
constexpr int AllDocuments = 1;
constexpr int ByTag = 2;
constexpr int ByDate = 3;
constexpr int Favorites = 4;
constexpr int Unlinked = 5;
constexpr int Trash = 6;
constexpr int Conflicts = 7;
constexpr int Unfiled = 8;
constexpr int Designs = 9;
constexpr int Duplicates = 10;
constexpr int FoldersRoot = 100;  // "Ordner"
// Folders count from FirstFolder, user views are FirstUserView + their
// index, and the grouping levels of user-view names count from
// FirstViewLevel; each range ends where the next begins. Folders past the
// first 2,000 of a run go on from FurtherFolders, above every other range:
// a knowledge base may hold any number of them.
constexpr int FirstFolder = 1000;
constexpr int FirstUserView = 3000;
constexpr int FirstViewLevel = 6000;
constexpr int FurtherFolders = 1000000000;

constexpr bool IsFolder(int id) { return (id >= FirstFolder && id < FirstUserView) || id >= FurtherFolders; }
constexpr bool IsUserView(int id) { return id >= FirstUserView && id < FirstViewLevel; }
}  // namespace NavItem

// List row ids from here on are the grouping rows of user views; below it a
// row id names a document (MainWindow's row ids count from 1).
constexpr int kFirstGroupingRow = 1073741824;
