// The preview: the document of the list's current row, read-only in the
// document pane, with its title, tags and one line about its state. It is
// built anew only for another document or another revision, so the editor
// keeps its scroll position while the user works in the list.
#include <SDL.h>
#include <SDL_ttf.h>

#include "controls/label.h"
#include "editor/rich_text_editor.h"
#include "gui/layout.h"
#include "mainwindow/main_window.h"
#include "richtext/kbd_conversion.h"

namespace {

constexpr SDL_Color kPreviewGrey{212, 208, 200, 255};

// Opened once for the window's life (the program's run); a missing file falls
// back to the toolkit's font once and for all.
TTF_Font* previewTitleFont = nullptr;
bool previewTitleFontTried = false;

TTF_Font* PreviewTitleFont() {
    if (!previewTitleFontTried) {
        previewTitleFontTried = true;
        previewTitleFont = TTF_OpenFont("data/fonts/OpenSans-Bold.ttf", 19);
        if (!previewTitleFont) SDL_Log("Schrift fehlt: data/fonts/OpenSans-Bold.ttf");
    }
    return previewTitleFont ? previewTitleFont : GuiDefaultFont;
}

std::string CountText(size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// "1 Bild, 3 Anhänge": images by their block kind, every other object counts
// as an attachment; a count of 0 is left out.
std::string MediaText(const KbdDocument& document) {
    size_t images = 0, attachments = 0;
    for (const RtMedia& media : RtMediaOf(RtFromKbd(document.body)))
        (media.block.kind == KbdBlock::Image ? images : attachments)++;
    std::string text;
    if (images) text = CountText(images, " Bild", " Bilder");
    if (attachments) text += (text.empty() ? "" : ", ") + CountText(attachments, " Anhang", " Anhänge");
    return text;
}

GuiLabel* PreviewLabel(GuiPanel* page, GuiBoxSizer* sizer, const char* name, const std::string& text, TTF_Font* font,
                       int height) {
    auto* label = new GuiLabel(nullptr, -1, 0, 0, 300, height, kPreviewGrey, text, font, GuiLabel::LeftAligned);
    label->name = name;
    page->addChild(label);
    sizer->add(label, 0, GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::ExpandAcross, 6);
    return label;
}

}  // namespace

void ClosePreviewTitleFont() {
    if (previewTitleFont) TTF_CloseFont(previewTitleFont);
    previewTitleFont = nullptr;
    previewTitleFontTried = false;
}

void MainWindow::syncPreview() {
    Document* current = selectedDocument();
    if (current) {
        if (previewId == current->info.uuid && previewRevision == current->info.revision) return;
        showPreview(current->info.uuid);
        return;
    }
    // Something else than a preview (a document window's page, say) stays.
    if (!previewId.empty() || !paneContent) showEmpty();
}

void MainWindow::showPreview(const std::string& documentId) {
    KbdDocument document;
    KbDocumentInfo info;
    std::string reason = "Keine Datenbank geöffnet";
    if (!knowledgeBase || !knowledgeBase->loadDocument(documentId, document, info, reason)) {
        // Every list rebuild asks again for the same row: the box comes once
        // per document and revision, the log line every time.
        auto row = rowIds.find(documentId);
        Document* shown = row == rowIds.end() ? nullptr : findDocument(row->second);
        std::string failure = documentId + "|" + (shown ? shown->info.revision : std::string());
        if (previewFailures.insert(failure).second)
            showError("Dokument nicht geladen", reason);
        else
            SDL_Log("Dokument nicht geladen: %s", reason.c_str());
        showEmpty();
        return;
    }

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
    if (!info.deleted) {
        std::string responses = responseText(documentId, document);
        if (!responses.empty()) line += " · " + responses;
    }

    auto* page = new GuiPanel(nullptr, -1, 0, 0, 300, 400, kPreviewGrey, "", nullptr);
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

    setPaneContent(page, 0);
    paneContent = page;
    editor->setDocument(RtFromKbd(document.body));
    editor->setReadOnly(true);
    editor->clickActivates = true;
    editor->setFitSingleImage(fitPreviewImage);
    documentPane->layout();
    page->layout();

    previewEditor = editor;
    previewId = documentId;
    previewRevision = info.revision;
    markReadId = info.unread && markReadDelay != 0 ? documentId : std::string();
    markReadDue = SDL_GetTicks() + static_cast<uint32_t>(markReadDelay);
    requestFrame();
}

std::string MainWindow::recipientsText(const KbdDocument& document) {
    std::map<std::string, std::string> names;
    if (knowledgeBase)
        for (const KbEncryptionKey& key : knowledgeBase->encryptionKeys()) names[key.identity] = key.name;
    std::string text;
    for (const std::string& recipient : document.recipients) {
        auto found = names.find(recipient);
        std::string name = found != names.end() && !found->second.empty() ? found->second : recipient.substr(0, 8);
        text += (text.empty() ? "" : ", ") + name;
    }
    return "Verschlüsselt für: " + text;
}

std::string MainWindow::conflictText(const std::string& id, bool saveResolves) {
    size_t heads = knowledgeBase ? knowledgeBase->heads(id).size() : 2;
    std::string text = "Konflikt: " + std::to_string(heads) + " Fassungen – Dokument → Konflikt lösen ...";
    if (saveResolves) text += " (Speichern übernimmt diese als Lösung)";
    return text;
}
