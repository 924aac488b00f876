// The preview: the document of the list's current row, read-only in the
// document pane, with its title, tags and one line about its state. It is
// built anew only for another document or another revision, so the editor
// keeps its scroll position while the user works in the list.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "controls/label.h"
#include "editor/rich_text_editor.h"
#include "core/ini_file.h"
#include "gui/engine.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/text.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_media.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "richtext/kbd_conversion.h"

namespace {

// Opened once for the window's life (the program's run); a missing file falls
// back to the toolkit's font once and for all.
TTF_Font* previewTitleFont = nullptr;
// Kept apart from the pointer, because null alone could mean either that the font was not tried
// yet or that its file is missing.
bool previewTitleFontTried = false;

// Both words bring their own leading space: 1 with " Bild" and " Bilder" gives "1 Bild", 3 gives
// "3 Bilder".
std::string CountText(size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// "1 Bild, 3 Anhänge": images by their block kind, every other object counts
// as an attachment, those in tables and lists too; a count of 0 is left out.
std::string MediaText(const KbdDocument& document) {
    size_t images = 0, attachments = 0;
    // The conditional yields the counter itself, so ++ raises either images or attachments in
    // place.
    for (const KbdBlock& media : MediaBlocksOf(document.body)) (media.kind == KbdBlock::Image ? images : attachments)++;
    std::string text;
    if (images) text = CountText(images, " Bild", " Bilder");
    if (attachments) text += (text.empty() ? "" : ", ") + CountText(attachments, " Anhang", " Anhänge");
    return text;
}

// Creates one line of the page's head and hands it to the page as a child. The width of 300 is a
// starting value, as ExpandAcross lets the sizer stretch the label.
GuiLabel* PreviewLabel(GuiPanel* page, GuiBoxSizer* sizer, const char* name, const std::string& text, TTF_Font* font,
                       int height) {
    auto* label = new GuiLabel(nullptr, -1, 0, 0, 300, height, kPaneGrey, text, font, GuiLabel::LeftAligned);
    label->name = name;
    page->addChild(label);
    sizer->add(label, 0, GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::ExpandAcross, 6);
    return label;
}

}  // namespace

// Falls back to GuiDefaultFont, so callers can pass the result on without a check. The missing
// file is logged at the first attempt and not again.
TTF_Font* PreviewTitleFont() {
    if (!previewTitleFontTried) {
        previewTitleFontTried = true;
        previewTitleFont = GuiOpenFont("data/fonts/OpenSans-Bold.ttf", 19);
        if (!previewTitleFont) SDL_Log("Schrift fehlt: data/fonts/OpenSans-Bold.ttf");
    }
    return previewTitleFont ? previewTitleFont : GuiDefaultFont;
}

// The title label was given this pointer, so the preview must not be drawn with it any more.
// Resetting the flag as well lets a later PreviewTitleFont open the file again.
void ClosePreviewTitleFont() {
    GuiCloseFont(previewTitleFont);
    previewTitleFont = nullptr;
    previewTitleFontTried = false;
}

PreviewPane::PreviewPane(WindowHost& host, LiveDocuments& live, DocumentListPane& list)
    : host_(host), live_(live), list_(list) {}

// Must come before anything is shown: setPaneContent uses pane_ without a test for null.
void PreviewPane::setPane(GuiPanel* pane) {
    pane_ = pane;
    pane_->name = "document_pane";
}

// Replaces whatever the pane holds and deletes it, so pointers to the old widgets are invalid
// afterwards. Needs the pane and the main window to exist. A border below 1 makes the content fill
// the pane; a larger one keeps its height and puts that margin around it.
void PreviewPane::setPaneContent(GuiObject* content, int border) {
    // A made-up loss of focus runs through the old content first, so its widgets can react to it
    // while they still exist.
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    lost.window.windowID = MainAppWindow->windowId;
    GuiEvent event;
    event.windowId = static_cast<int>(MainAppWindow->windowId);
    event.sdl = &lost;
    pane_->handleEvent(event);
    // The pane's list is emptied before the first delete, so it does not hold pointers to widgets
    // already destroyed.
    std::vector<GuiObject*> old;
    old.swap(pane_->children);
    // Both may point into the content about to be deleted, and the next mouse event would
    // otherwise reach a dead widget.
    pane_->capture = nullptr;
    pane_->hovered = nullptr;
    for (GuiObject* child : old) {
        // The host and the root window drop their references while the child is still valid; the
        // delete has to come last.
        host_.forgetWidgets(child);
        MainAppWindow->root->forgetObject(child);
        delete child;
    }
    // Cleared for the content that is gone. Callers must therefore set these members after this
    // method, as showEmpty and showPreview do.
    content_ = nullptr;
    editor_ = nullptr;
    previewId_.clear();
    previewRevision_.clear();
    pane_->addChild(content);
    auto* sizer = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    if (border < 1)
        sizer->add(content, 1, GuiSizerFlag::ExpandAcross, 0);
    else
        sizer->add(content, 0, GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::Bottom,
                   border);
    pane_->setSizer(sizer);
    pane_->invalidate();
    host_.requestFrame();
}

// Leaves previewId_ empty and content_ set. syncPreview takes that pair to mean that nothing needs
// rebuilding while no row is selected.
void PreviewPane::showEmpty() {
    auto* label =
        new GuiLabel(nullptr, -1, 0, 0, 600, 20, kPaneGrey, emptyText_, GuiDefaultFont, GuiLabel::LeftAligned);
    label->name = "document_view";
    setPaneContent(label, 8);
    content_ = label;
}

// Brings the pane in line with the selected row. After a failed load previewId_ is empty, so the
// next call tries the same document again.
void PreviewPane::syncPreview() {
    DocumentListPane::Document* current = list_.selectedDocument();
    if (current) {
        if (previewId_ == current->info.uuid && previewRevision_ == current->info.revision) return;
        showPreview(current->info.uuid);
        return;
    }
    // Something else than a preview (a document window's page, say) stays.
    if (!previewId_.empty() || !content_) showEmpty();
}

// Loads first and touches the pane afterwards, so the old preview stays until the new document is
// there. A failed load ends in showEmpty.
void PreviewPane::showPreview(const std::string& documentId) {
    KbdDocument document;
    KbDocumentInfo info;
    std::string reason = "Keine Datenbank geöffnet";
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || !kb->loadDocument(documentId, document, info, reason)) {
        // Every list rebuild asks again for the same row: the box comes once
        // per document and revision, the log line every time.
        const DocumentListPane::Document* shown = list_.rowOf(documentId);
        // The key is the id, a bar and the revision, so a new revision that fails as well brings
        // the box once more. Without a row in the list the part after the bar is empty.
        std::string failure = documentId + "|" + (shown ? shown->info.revision : std::string());
        if (failures_.insert(failure).second)
            host_.showError("Dokument nicht geladen", reason);
        else
            SDL_Log("Dokument nicht geladen: %s", reason.c_str());
        showEmpty();
        return;
    }

    // The default line. Being in the trash, locked, from a newer version or in conflict replaces
    // it, and the first that applies wins; recipients of a readable document are added to it
    // instead.
    std::string line = "Geändert " + IsoToLocalText(info.changed) + " von " + info.author;
    std::string media = MediaText(document);
    if (!media.empty()) line += " · " + media;
    if (info.deleted)
        line = "Im Papierkorb (Wiederherstellen im Kontextmenü der Liste)";
    else if (document.locked)
        line = recipientsText(document) + " – nur sie können es lesen";
    else if (document.version >= 2)
        line = "Aus einer neueren Tavri-Version – nur lesbar";
    else if (info.conflict)
        line = conflictText(documentId, false);
    else if (!document.recipients.empty())
        line += " · " + recipientsText(document);
    // Added behind whichever line was chosen above, so a document in conflict still shows its
    // responses; one in the trash does not.
    if (!info.deleted) {
        std::string responses = responseText(documentId, document);
        if (!responses.empty()) line += " · " + responses;
    }

    // No height of its own: the pane's sizer gives it the pane's, small or large.
    auto* page = new GuiPanel(nullptr, -1, 0, 0, 300, 0, kPaneGrey, "", nullptr);
    page->name = "preview_page";
    auto* sizer = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    std::string tags = TagListText(info.tags);
    PreviewLabel(page, sizer, "preview_title", info.title.empty() ? "(ohne Titel)" : info.title, PreviewTitleFont(),
                 30);
    PreviewLabel(page, sizer, "preview_tags", tags.empty() ? "Keine Tags" : "Tags: " + tags, GuiDefaultFont, 20);
    PreviewLabel(page, sizer, "preview_info", line, GuiDefaultFont, 20);
    auto* editor = new RichTextEditor(nullptr, -1, 0, 0, 300, 60);
    editor->name = "preview";
    page->addChild(editor);
    sizer->add(editor, 1,
               GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::Bottom |
                   GuiSizerFlag::ExpandAcross,
               6);
    page->setSizer(sizer);

    // The page is complete before it replaces the old content. The members for the new preview are
    // set after this call, which clears them.
    setPaneContent(page, 0);
    content_ = page;
    editor->setDocument(RtFromKbd(document.body));
    editor->setReadOnly(true);
    editor->clickActivates = true;
    editor->onLinkActivated = linkHandler_;
    if (objectHooks_) objectHooks_(editor);
    editor->setFitSingleImage(fitImages_);
    // The order counts: the pane gives the page its size, and the page then divides that size
    // among the labels and the editor.
    pane_->layout();
    page->layout();

    editor_ = editor;
    // Together with the revision this is what syncPreview compares, and takeDueReadMark checks it
    // before it releases a mark.
    previewId_ = documentId;
    previewRevision_ = info.revision;
    // Arms the read mark for an unread document if a delay is set. In other cases it is emptied,
    // so a mark waiting for the previous document is dropped.
    markReadId_ = info.unread && markReadDelay_ != 0 ? documentId : std::string();
    // With a delay of 2000 at tick 10000 the mark is due at 12000. The value has no meaning while
    // markReadId_ is empty.
    markReadDue_ = SDL_GetTicks() + static_cast<uint32_t>(markReadDelay_);
    host_.requestFrame();
}

// Turns the identities into the names of the known keys. One without a key, or whose key has no
// name, appears as its first 8 characters; without a knowledge base that goes for each of them.
std::string PreviewPane::recipientsText(const KbdDocument& document) {
    std::map<std::string, std::string> names;
    if (KnowledgeBase* kb = host_.knowledgeBase())
        for (const KbEncryptionKey& key : kb->encryptionKeys()) names[key.identity] = key.name;
    std::string text;
    for (const std::string& recipient : document.recipients) {
        auto found = names.find(recipient);
        std::string name = found != names.end() && !found->second.empty() ? found->second : recipient.substr(0, 8);
        text += (text.empty() ? "" : ", ") + name;
    }
    return "Verschlüsselt für: " + text;
}

// Without a knowledge base it speaks of 2 versions, the fewest that can be in conflict. The
// preview passes false for saveResolves, because nothing can be saved from it.
std::string PreviewPane::conflictText(const std::string& id, bool saveResolves) {
    KnowledgeBase* kb = host_.knowledgeBase();
    size_t heads = kb ? kb->heads(id).size() : 2;
    std::string text = "Konflikt: " + std::to_string(heads) + " Fassungen – Dokument → Konflikt lösen ...";
    if (saveResolves) text += " (Speichern übernimmt diese als Lösung)";
    return text;
}

// Joins up to two parts: the document this one answers, found through $Ref, and the number of
// answers to it. With both it reads "Antwort auf: Titel · 2 Antworten"; with neither the result is
// empty.
std::string PreviewPane::responseText(const std::string& documentId, const KbdDocument& document) {
    std::string line;
    if (const KbdField* ref = KbdFindField(document, "$Ref"))
        if (!ref->values.empty() && ref->values[0].is_string()) {
            std::string parent = ref->values[0].get<std::string>();
            line = "Antwort auf: ";
            const std::vector<KbDocumentInfo>& live = live_.documents();
            auto found = std::find_if(live.begin(), live.end(), [&](const KbDocumentInfo& d) {
                // The lengths are compared first, because std::equal takes its end from d.uuid and
                // would read past the end of a shorter parent. Upper and lower case count as
                // equal.
                return d.uuid.size() == parent.size() &&
                       std::equal(d.uuid.begin(), d.uuid.end(), parent.begin(),
                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); });
            });
            if (found == live.end())
                line += "(Hauptdokument fehlt)";
            else
                line += found->title.empty() ? "(ohne Titel)" : found->title;
        }
    size_t answers = 0;
    // Counts the entries that name this document as their parent; the id is compared exactly here,
    // unlike above.
    for (const auto& [response, parent] : live_.responseParents())
        if (parent == documentId) ++answers;
    if (answers != 0) {
        if (!line.empty()) line += " · ";
        line += answers == 1 ? "1 Antwort" : std::to_string(answers) + " Antworten";
    }
    return line;
}

// Applies the current value again, so the item shows the right check mark whether the value was
// set before or after the menu existed.
void PreviewPane::setFitImagesItem(GuiMenuItem* item) {
    fitImagesItem_ = item;
    setFitImages(fitImages_);
}

// Changes the flag and the check mark, but neither the shown editor nor the settings;
// toggleFitImages does that. The item may still be null.
void PreviewPane::setFitImages(bool fit) {
    fitImages_ = fit;
    if (fitImagesItem_) {
        fitImagesItem_->checkable = true;
        fitImagesItem_->checked = fitImages_;
    }
}

void PreviewPane::toggleFitImages() {
    setFitImages(!fitImages_);
    host_.settings().set("Documents", "PreviewFitImage", fitImages_ ? "1" : "0");
    // There is no editor while the empty text is shown. The next showPreview passes the flag on to
    // its new editor.
    if (editor_) editor_->setFitSingleImage(fitImages_);
    host_.saveSettings();
    SDL_Log("Bilder einpassen: %s", fitImages_ ? "an" : "aus");
    host_.requestFrame();
}

// Returns the document's id once its time has come, and an empty string otherwise. With a due tick
// of 12000, a call at 11500 asks the host for a pass at 12000 and keeps the mark; the call at
// 12000 returns the id, and the one after it nothing.
std::string PreviewPane::takeDueReadMark(uint32_t now) {
    if (markReadId_.empty()) return {};
    // The 32-bit tick count wraps after about 49 days, where a plain comparison of the two numbers
    // would fail.
    if (!TickReached(now, markReadDue_)) {
        host_.requestPassAt(markReadDue_);
        return {};
    }
    std::string id;
    // Swapped out, so the mark is used up even if the test below rejects it.
    id.swap(markReadId_);
    // showEmpty clears previewId_ but leaves the mark, so a document no longer shown when its time
    // comes is not reported as read.
    return id == previewId_ ? id : std::string();
}

// An empty id cancels whatever mark is waiting; another id cancels the mark if it belongs to that
// document.
void PreviewPane::cancelReadMark(const std::string& documentId) {
    if (documentId.empty() || documentId == markReadId_) markReadId_.clear();
}
