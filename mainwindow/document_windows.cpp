// The document windows themselves: building a window and its page, its
// layout, its title and information line, marking it modified, and closing
// it with the question about unsaved changes.
#include "mainwindow/document_windows.h"

#include <SDL.h>

#include <algorithm>

#include "controls/button.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "core/json.h"
#include "core/text.h"
#include "editor/rich_text_editor.h"
#include "gui/engine.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/media.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"
#include "richtext/kbd_conversion.h"

namespace {

constexpr SDL_Color kInputWhite{255, 255, 255, 255};
constexpr SDL_Color kToolGrey{192, 192, 192, 255};
// No gap below: stacked rows are then separated by the upper row gap alone. The editor's row adds
// Bottom itself.
constexpr unsigned kRowFlags =
    GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::ExpandAcross;

// The format tool bar of every page; a row without id is a separator.
struct FormatTool {
    int id;
    const char* label;
    const char* tooltip;
    const char* name;
    // A toggle tool shows a pressed state, which SetFormatToolChecks takes from the editor.
    bool toggle;
};

// The order here is the order on the bar. The four toggle tools are also listed in
// SetFormatToolChecks; another toggle needs an entry there, or its pressed state will not follow
// the cursor.
constexpr FormatTool kDocumentFormatTools[] = {
    {CmdSave, "Speichern", "Speichern (Strg+S)", "tool_save", false},
    {0, nullptr, nullptr, nullptr, false},
    {CmdBold, "F", "Fett (Strg+B)", "tool_bold", true},
    {CmdItalic, "K", "Kursiv (Strg+I)", "tool_italic", true},
    {CmdUnderline, "U", "Unterstrichen (Strg+U)", "tool_underline", true},
    {CmdInlineCode, "Code", "Code im Text", "tool_code", true},
    {0, nullptr, nullptr, nullptr, false},
    {CmdParagraph, "¶", "Absatz (Strg+0)", "tool_paragraph", false},
    {CmdHeading1, "Ü1", "Überschrift 1 (Strg+1)", "tool_heading1", false},
    {CmdHeading2, "Ü2", "Überschrift 2 (Strg+2)", "tool_heading2", false},
    {CmdHeading3, "Ü3", "Überschrift 3 (Strg+3)", "tool_heading3", false},
    {CmdCodeBlock, "{ }", "Codeblock", "tool_code_block", false},
    {0, nullptr, nullptr, nullptr, false},
    {CmdBullets, "•", "Aufzählung", "tool_bullets", false},
    {CmdNumbers, "1.", "Nummerierung", "tool_numbers", false},
    {CmdOutdent, "«", "Ausrücken (Umschalt+Tab)", "tool_outdent", false},
    {CmdIndent, "»", "Einrücken (Tab)", "tool_indent", false},
    {0, nullptr, nullptr, nullptr, false},
    {CmdLink, "Link", "Link setzen oder ändern (Strg+K)", "tool_link", false},
    {CmdSeparator, "—", "Trennlinie einfügen", "tool_separator", false},
    {0, nullptr, nullptr, nullptr, false},
    {CmdInsertImage, "Bild", "Bild einfügen (auch per Ablegen oder Strg+V)", "tool_image", false},
    {CmdInsertAttachment, "Anhang", "Datei anhängen (auch per Ablegen)", "tool_attachment", false},
};

// A label and an input side by side, as one row of the page.
GuiBoxSizer* PageRow(GuiPanel* page, const std::string& caption, GuiObject* input) {
    // The label keeps its width of 90 because its proportion is 0, while the input with proportion
    // 1 takes the rest. Both become children of the page; the returned row only arranges them and
    // the caller still has to add it to a sizer.
    auto* label = new GuiLabel(nullptr, -1, 0, 0, 90, 26, kPaneGrey, caption, GuiDefaultFont, GuiLabel::LeftAligned);
    page->addChild(label);
    page->addChild(input);
    auto* row = new GuiBoxSizer(GuiSizerOrientation::Horizontal, 0);
    row->add(label, 0, GuiSizerFlag::Right, 6);
    row->add(input, 1, GuiSizerFlag::ExpandAcross, 0);
    return row;
}

// The input comes without a parent and without a callback: PageRow attaches it to the page, and
// fillDocumentPage sets onChange once the text is in.
GuiTextCtrl* PageInput(const char* name, const std::string& text, bool readOnly) {
    auto* input =
        new GuiTextCtrl(nullptr, -1, 0, 0, 300, 26, kInputWhite, UiTextFace(), readOnly ? GuiTextCtrl::ReadOnly : 0u);
    input->name = name;
    input->selectionColour = SDL_Color{0, 120, 215, 255};
    input->selectedTextColour = SDL_Color{255, 255, 255, 255};
    input->setText(text);
    return input;
}

}  // namespace

// The index serves both as the editor's flag and as the position in tools, so the array must keep
// the order of RtDocument::Flag: flag 1 sets the check of tools[1], CmdItalic.
void SetFormatToolChecks(GuiToolBar* formatTools, RichTextEditor* editor) {
    const int tools[] = {CmdBold, CmdItalic, CmdUnderline, CmdInlineCode};
    // Asked after every event: only a change redraws the tool bar.
    for (int flag = 0; flag < 4; ++flag) {
        const bool active = editor->flagActive(static_cast<RtDocument::Flag>(flag));
        if (formatTools->isChecked(tools[flag]) != active) formatTools->setChecked(tools[flag], active);
    }
}

DocumentWindows::DocumentWindows(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs,
                                 NavigationPane& navigation, DocumentListPane& list, PreviewPane& preview,
                                 FormRows& formRows, DesignEditor& designEditor, MediaControl& media)
    : host_(host),
      live_(live),
      designs_(designs),
      navigation_(navigation),
      list_(list),
      preview_(preview),
      formRows_(formRows),
      designEditor_(designEditor),
      media_(media) {}

DocumentWindows::~DocumentWindows() = default;

// Null when the row has no window. Callbacks and dialog answers keep the row id and ask here,
// since the record may be gone by the time they run. The pointer holds until the record is removed
// from windows_.
DocumentWindows::OpenDocument* DocumentWindows::openOf(int rowId) {
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->rowId == rowId) return doc.get();
    return nullptr;
}

// Null for a null window and for one that is not a document window, so callers can pass in
// whichever window an event belongs to.
DocumentWindows::OpenDocument* DocumentWindows::documentOf(const AppWindow* window) {
    if (!window) return nullptr;
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->window == window) return doc.get();
    return nullptr;
}

// Row ids rather than document ids, because an unsaved new document has no id but does have a
// temporary row.
std::set<int> DocumentWindows::modifiedRows() const {
    std::set<int> rows;
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->modified) rows.insert(doc->rowId);
    return rows;
}

bool DocumentWindows::anyModified() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const std::unique_ptr<OpenDocument>& doc) { return doc->modified; });
}

// Takes over the record and adds it to windows_ only when its page is complete. The form is looked
// up first, since the window title and the form rows depend on it. If no window can be created,
// the error is shown and the record is dropped, so a caller that needs the window has to look for
// it afterwards.
void DocumentWindows::showDocumentWindow(std::unique_ptr<OpenDocument> record) {
    int x = 0, y = 0;
    if (MainAppWindow) SDL_GetWindowPosition(MainAppWindow->window, &x, &y);
    // Windows are staggered by 30 px and start again after eight. With 3 open, step is 90 and the
    // new one lies 170 px right of the main window's left edge; with 8 open, step is 0 and it lies
    // 80 px right.
    const int step = 30 * static_cast<int>(windows_.size() % 8);

    // formOf returns a pointer into this local vector, so the record keeps its own copy of the
    // form.
    std::vector<KbForm> forms = designs_.loadForms();
    if (const KbForm* form = designs_.formOf(forms, record->document)) {
        record->hasForm = true;
        record->form = *form;
    }
    // The title comes from the stored document, as the title field does not exist yet; later
    // changes go through setWindowTitle.
    const std::string title = windowTitleOf(*record, record->document.title) + " – Tavri";
    AppWindow* window = host_.createWindow(title, x + 80 + step, y + 60 + step, 900, 700);
    if (!window) {
        host_.showError("Fenster nicht geöffnet", SDL_GetError());
        return;
    }
    record->window = window;
    record->menuBar = createDocumentMenu(*record);
    auto* page = new GuiPanel(nullptr, -1, 0, 0, 100, 100, kPaneGrey, "", nullptr);
    page->name = "document_page";
    window->root->addChild(page);
    record->page = page;
    fillDocumentPage(*record, page);

    // Stays valid after the push_back: that moves the unique_ptr, not the record it owns.
    OpenDocument& doc = *record;
    windows_.push_back(std::move(record));
    layOutWindow(doc);
    updateInfo(doc);
    window->root->setFocus(doc.editor);
    SDL_RaiseWindow(window->window);
    host_.requestFrame();
}

// Rows are added from top to bottom, so the order of the sizer calls is the order on the page:
// title, tags, the form's rows, information line, format tools, editor, attachments. The callbacks
// come last.
void DocumentWindows::fillDocumentPage(OpenDocument& doc, GuiPanel* page) {
    auto* sizer = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    // The texts are in before any change callback: filling is no edit.
    doc.titleText = PageInput("doc_title", doc.document.title, doc.readOnly);
    sizer->add(PageRow(page, "Titel", doc.titleText), 0, kRowFlags, 6);
    doc.tagsText = PageInput("doc_tags", TagListText(doc.document.tags), doc.readOnly);
    doc.tagsText->tooltip = "Mehrere mit \";\" trennen, Ebenen mit \"/\" (Linux/Apache; Server)";
    sizer->add(PageRow(page, "Tags", doc.tagsText), 0, kRowFlags, 6);

    const int rowId = doc.rowId;
    // Shared by the title, the tags, the editor and the form's rows. It may run at every change,
    // as markModified returns early when there is nothing new to mark.
    auto changed = [this](int id) {
        if (OpenDocument* open = openOf(id)) markModified(*open);
    };
    formRows_.addFormRows(doc, page, sizer, changed);

    doc.infoLabel = new GuiLabel(nullptr, -1, 0, 0, 300, 20, kPaneGrey, "", GuiDefaultFont, GuiLabel::LeftAligned);
    doc.infoLabel->name = "doc_info";
    page->addChild(doc.infoLabel);
    auto* toggle = new GuiButton(nullptr, -1, 0, 0, 120, 22, kToolGrey, "Anhänge", GuiDefaultFont, GuiButton::Toggle);
    toggle->name = "attachments_toggle";
    toggle->tooltip = "Liste der Bilder und Anhänge ein- oder ausblenden";
    toggle->toggleListeners.push_back([this](GuiButton*, bool pressed) { media_.showAttachments(pressed); });
    page->addChild(toggle);
    doc.attachments.toggle = toggle;
    // The label has proportion 1 and takes the free width, which keeps the toggle at the right
    // edge however long the text is.
    auto* infoRow = new GuiBoxSizer(GuiSizerOrientation::Horizontal, 0);
    infoRow->add(doc.infoLabel, 1, GuiSizerFlag::ExpandAcross, 0);
    infoRow->add(toggle, 0, GuiSizerFlag::Left, 6);
    sizer->add(infoRow, 0, kRowFlags, 6);

    doc.formatTools = new GuiToolBar(nullptr, -1, 0, 0, 300, 30, kToolGrey, GuiDefaultFont);
    doc.formatTools->name = "format_tools";
    doc.formatTools->setShowLabels(true);
    for (const FormatTool& tool : kDocumentFormatTools) {
        if (tool.id == 0) {
            doc.formatTools->addSeparator();
            continue;
        }
        doc.formatTools->addTool(tool.id, tool.label, "", tool.tooltip, tool.name);
        if (tool.toggle) doc.formatTools->setToggle(tool.id, true);
        // A read-only window shows the same bar with its tools disabled, Speichern included. That
        // is why syncFormatTools can skip such windows.
        if (doc.readOnly) doc.formatTools->setEnabled(tool.id, false);
    }
    page->addChild(doc.formatTools);
    sizer->add(doc.formatTools, 0, kRowFlags, 6);

    doc.editor = new RichTextEditor(nullptr, -1, 0, 0, 300, 300);
    doc.editor->name = "editor";
    page->addChild(doc.editor);
    doc.editor->setDocument(RtFromKbd(doc.document.body));
    doc.editor->setReadOnly(doc.readOnly);
    // Proportion 1, unlike the other rows added in this method: the editor takes the height they
    // leave.
    sizer->add(doc.editor, 1, kRowFlags | GuiSizerFlag::Bottom, 6);
    media_.addAttachmentPane(page, sizer, doc.attachments, doc.editor);
    page->setSizer(sizer);
    media_.syncAttachments(doc.attachments, true);

    // The callbacks find the window again by its row id: one that runs
    // after the window closed finds none.
    doc.titleText->onChange = [changed, rowId] { changed(rowId); };
    doc.tagsText->onChange = [changed, rowId] { changed(rowId); };
    // Every edit may have added, removed or moved an object: the list
    // follows (typing leaves its rows as they are).
    doc.editor->onChange = [this, changed, rowId] {
        changed(rowId);
        if (OpenDocument* open = openOf(rowId)) media_.syncAttachments(open->attachments, false);
    };
    // With false a link opens its target in a window of its own instead of selecting it in the
    // list. Opening waits until followPendingLink is called.
    doc.editor->onLinkActivated = [this](const RtStyle& link) { activateLink(link, false); };
    // The address handed over is that of the record itself, which stays in place until discard
    // erases it.
    media_.setUpObjects(doc.editor, &doc);
}

// Fits the page below the menu bar, or to the top edge when there is none. It does nothing while
// the window or the page is not set.
void DocumentWindows::layOutWindow(OpenDocument& doc) {
    if (!doc.window || !doc.window->root || !doc.page) return;
    GuiWindow* root = doc.window->root;
    const int top = doc.menuBar ? doc.menuBar->h : 0;
    // 80 px is the editor's least height; the sizer gives it the rest.
    if (doc.editor) doc.editor->h = 80;
    // The height is kept at 1 or more: a root 20 px high under a menu bar of 24 px would otherwise
    // give -4.
    doc.page->reposition(0, top, root->w, std::max(1, root->h - top));
    host_.requestFrame();
}

// A form with a window title pattern composes the text from doc.document, so values typed into
// form rows appear in it only after a save. title is passed apart from doc because it may be the
// stored one or the one just typed. A blank result becomes "Ohne Titel".
std::string DocumentWindows::windowTitleOf(const OpenDocument& doc, const std::string& title) {
    std::string text =
        doc.hasForm && !doc.form.window_title.empty() ? KbFormWindowTitle(doc.form, doc.document, title) : title;
    text = TrimSpace(text);
    return text.empty() ? "Ohne Titel" : text;
}

void DocumentWindows::setWindowTitle(OpenDocument& doc) {
    if (!doc.window) return;
    GuiSetWindowTitle(doc.window, windowTitleOf(doc, TrimSpace(doc.titleText->text)) + " – Tavri");
}

// One text wins, in this order: unsaved changes, a unique value shared with another document, then
// infoText with the folders. infoText is only covered while the window is modified and shows again
// once that is over.
void DocumentWindows::updateInfo(OpenDocument& doc) {
    std::string text;
    if (doc.modified) {
        text = "Ungespeicherte Änderungen – Strg+S speichert";
    } else {
        text = duplicateText(doc.documentId);
        if (text.empty()) {
            text = doc.infoText;
            std::string folders = foldersText(doc.documentId);
            if (!folders.empty()) text += " · Ordner: " + folders;
        }
    }
    if (doc.infoLabel) {
        doc.infoLabel->text = text;
        doc.infoLabel->invalidate();
    }
    host_.requestFrame();
}

// Folders and duplicates are looked up on each update and not kept in the records, so the windows
// show a change in either only after a call like this.
void DocumentWindows::updateAllInfos() {
    for (const std::unique_ptr<OpenDocument>& doc : windows_) updateInfo(*doc);
}

std::string DocumentWindows::foldersText(const std::string& id) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || id.empty()) return "";
    std::vector<std::string> paths;
    for (const std::string& folder : kb->foldersOf(id)) paths.push_back(navigation_.folderPath(folder));
    // Sorted, so the text does not depend on the order in which the knowledge base names the
    // folders. Two folders read "Archiv, Projekte".
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
    return text;
}

// An empty result means there is no duplicate and lets updateInfo go on to the ordinary text. A
// new document, whose id is still empty, gets that result too.
std::string DocumentWindows::duplicateText(const std::string& id) {
    const std::map<std::string, KbDuplicate>& duplicates = designs_.duplicates();
    auto found = duplicates.find(id);
    if (id.empty() || found == duplicates.end()) return "";
    const KbDuplicate& duplicate = found->second;
    // The other document need not have a row in the list; the text then speaks of it without a
    // title.
    const DocumentListPane::Document* other = list_.rowOf(duplicate.other);
    const std::string name = other ? "\"" + other->info.title + "\"" : "ein anderes Dokument";
    return "Doppelt: " + duplicate.field + " " + duplicate.value + " hat auch " + name +
           " – Dokument → Neuen Wert vergeben";
}

void DocumentWindows::syncFormatTools(OpenDocument& doc) {
    if (doc.readOnly || !doc.formatTools || !doc.editor) return;
    SetFormatToolChecks(doc.formatTools, doc.editor);
}

// Windows that belong to no open document are ignored.
void DocumentWindows::syncFormatTools(const AppWindow* window) {
    if (OpenDocument* doc = documentOf(window)) syncFormatTools(*doc);
}

// Only the first change after opening or saving gets past the test, so typing on does not refresh
// the list at every key. The flag is set before updateInfo, which reads it to choose the text.
void DocumentWindows::markModified(OpenDocument& doc) {
    if (doc.readOnly || doc.modified) return;
    doc.modified = true;
    updateInfo(doc);
    // The list marks the row of a modified window.
    host_.refreshList();
}

// With unsaved changes and ask set, this only puts the question and returns with the window still
// open; takeCloseAnswer does the rest and calls again with ask false. Otherwise doc is destroyed
// by discard and must not be used after the call.
void DocumentWindows::closeWindow(OpenDocument& doc, bool ask) {
    if (ask && doc.modified) {
        // The answer comes later, when the record may no longer exist, so the handler keeps the
        // row id and not the reference.
        const int rowId = doc.rowId;
        const std::string title = doc.titleText ? TrimSpace(doc.titleText->text) : std::string();
        GuiWindow* box =
            MainMessageBox("Änderungen an \"" + title + "\" speichern?", "Dokument schließen", MainBox::YesNoCancel);
        host_.ask(WindowHost::CloseDocument, box,
                  [this, rowId](GuiWindow*, int value) { takeCloseAnswer(rowId, value); });
        return;
    }
    discard(doc);
    if (MainAppWindow) SDL_RaiseWindow(MainAppWindow->window);
    host_.refreshList();
}

// Drops the window and its record without asking or saving, and leaves refreshing the list to the
// caller. doc is a dangling reference afterwards.
void DocumentWindows::discard(OpenDocument& doc) {
    if (doc.window) {
        // The widgets are forgotten while the root still exists. The window itself goes later, the
        // record at once, so a late callback finds no record under its row id.
        host_.forgetWidgets(doc.window->root, doc.window->root);
        host_.destroyLater(doc.window);
    }
    // Copied out, because erase_if destroys doc while it is still running; a predicate reading
    // doc.rowId could read a freed record.
    const int rowId = doc.rowId;
    std::erase_if(windows_, [rowId](const std::unique_ptr<OpenDocument>& open) { return open->rowId == rowId; });
}

// Nein closes without saving, and Ja closes only if the save succeeded. After cancelling or a
// refused save the window stays, with its text, and is raised again.
void DocumentWindows::takeCloseAnswer(int rowId, int value) {
    OpenDocument* doc = openOf(rowId);
    if (!doc) return;
    if (value == ModalResult::No) {
        closeWindow(*doc, false);
        return;
    }
    if (value == ModalResult::Yes && saveDocument(*doc)) {
        closeWindow(*doc, false);
        return;
    }
    if (doc->window) SDL_RaiseWindow(doc->window->window);
}

// Nothing is asked and unsaved text is lost, so questions and saving have to come before this
// call. Each discard removes at least the last record, which ends the loop.
void DocumentWindows::closeAllWindows() {
    // The caller rebuilds the list once afterwards (another knowledge base comes).
    while (!windows_.empty()) discard(*windows_.back());
}

// Only the flags are cleared; the windows stay open with their text. From then on closeWindow does
// not ask about them and saveAll passes them over.
void DocumentWindows::dropChanges() {
    for (const std::unique_ptr<OpenDocument>& doc : windows_) doc->modified = false;
}

// Answers from the editors' current content and not from the stored documents, so an image
// inserted but not yet saved counts as in use. The first match ends the search.
bool DocumentWindows::blobInOpenWindow(const std::string& blobId) {
    // What a save would store names a blob only from the JSON texts the
    // editor keeps (objects, among them tables and blocks carried along
    // unread, and kept members); the blob ids among their values are what
    // the body as saved (RtToKbd) would name, text that only looks like an id
    // besides. A purge asks once for each blob: the texts that cannot hold
    // the id, neither as written nor escaped, are not parsed.
    auto names = [&blobId](const std::string& text) {
        if (text.empty() || (text.find(blobId) == std::string::npos && text.find('\\') == std::string::npos))
            return false;
        nlohmann::json value;
        std::string ignored;
        // A text that does not parse names no blob; the search goes on with the next one.
        if (!JsonParse(text, value, ignored)) return false;
        std::vector<std::string> ids;
        std::set<std::string> seen;
        KbdCollectJsonBlobIds(value, ids, seen);
        return seen.count(blobId) != 0;
    };
    for (const std::unique_ptr<OpenDocument>& doc : windows_) {
        if (!doc->editor) continue;
        // Blocks and runs each keep JSON in two places, and all four are asked. Another member of
        // this kind would have to be added here, or a blob named only there would count as unused.
        for (const RtBlock& block : doc->editor->doc.blocks) {
            if (names(block.object) || names(block.extra)) return true;
            for (const RtRun& run : block.runs)
                if (names(run.object) || names(run.style.extra)) return true;
        }
    }
    return false;
}
