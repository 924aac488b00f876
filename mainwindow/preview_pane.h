// The document pane: the preview of the list's current row, read-only, with
// its title, tags and one line about its state, or a label when no document
// is chosen. The preview is built anew only for another document or another
// revision, so the editor keeps its scroll position while the user works in
// the list. An unread document shown in the preview falls due to be marked
// read after [Documents] PreviewMarksReadAfter; the window asks for it each
// frame. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "kbd/kbd.h"
#include "richtext/rich_text.h"

class DocumentListPane;
struct GuiMenuItem;
class GuiObject;
class GuiPanel;
class LiveDocuments;
class RichTextEditor;
class WindowHost;

class PreviewPane {
public:
    PreviewPane(WindowHost& host, LiveDocuments& live, DocumentListPane& list);

    // The pane, made by the window's splitter; the preview fills it.
    void setPane(GuiPanel* pane);
    GuiPanel* pane() const { return pane_; }
    // Replaces what the pane shows (the old widgets are deleted) and forgets
    // the preview: a page that is no preview stays until the next sync.
    void setPaneContent(GuiObject* content, int border);
    // The label of the empty pane.
    void showEmpty();
    // What the empty pane says: the open knowledge base, else "Kein Dokument gewählt".
    void setEmptyText(const std::string& text) { emptyText_ = text; }

    // In step with the list's current row.
    void syncPreview();
    void showPreview(const std::string& documentId);
    const std::string& previewId() const { return previewId_; }
    RichTextEditor* editor() const { return editor_; }

    // "Verschlüsselt für: Anna, Bert".
    std::string recipientsText(const KbdDocument& document);
    // "Konflikt: 2 Fassungen – ..."; saveResolves: a document window's hint.
    std::string conflictText(const std::string& id, bool saveResolves);
    // "Antwort auf: ..." and "3 Antworten", joined by " · "; empty for neither.
    std::string responseText(const std::string& documentId, const KbdDocument& document);

    // What a click on a link in the preview does (the window follows it
    // after the event).
    void setLinkHandler(std::function<void(const RtStyle&)> handler) { linkHandler_ = std::move(handler); }
    // What gives the preview's editor its pictures and object actions.
    void setObjectHooks(std::function<void(RichTextEditor*)> hooks) { objectHooks_ = std::move(hooks); }

    // Ansicht → Bilder einpassen: its menu item shows the state.
    void setFitImagesItem(GuiMenuItem* item);
    void setFitImages(bool fit);
    void toggleFitImages();

    // [Documents] PreviewMarksReadAfter in milliseconds (0: never).
    void setMarkReadDelay(int ms) { markReadDelay_ = ms; }
    // The shown document whose read mark fell due by `now`, once; empty
    // when none did (a pending mark then asks for the pass it falls due in).
    std::string takeDueReadMark(uint32_t now);
    // A mark by hand wins over the preview's pending one, either way; an
    // empty id cancels whatever is pending.
    void cancelReadMark(const std::string& documentId);

private:
    friend class MainWindowTestAccess;

    WindowHost& host_;
    LiveDocuments& live_;
    DocumentListPane& list_;

    GuiPanel* pane_ = nullptr;
    GuiObject* content_ = nullptr;
    std::string emptyText_ = "Kein Dokument gewählt";
    std::string previewId_;
    std::string previewRevision_;
    RichTextEditor* editor_ = nullptr;
    std::function<void(const RtStyle&)> linkHandler_;
    std::function<void(RichTextEditor*)> objectHooks_;
    bool fitImages_ = true;
    GuiMenuItem* fitImagesItem_ = nullptr;
    int markReadDelay_ = 2000;
    std::string markReadId_;
    uint32_t markReadDue_ = 0;
    // The documents (id "|" head revision) whose preview failed to load, so
    // that a list rebuild does not repeat the box.
    std::set<std::string> failures_;
};
