// The editor's clipboard: plain text on the system clipboard with a rich copy
// kept beside it, so that pasting between the program's editors keeps
// formatting, while text from other programs arrives plain.
#include "editor/rich_text_editor.h"

#include <algorithm>

#include "core/clipboard_files.h"
#include "gui/clipboard.h"

std::string RichTextEditor::keptText;
RtDocument RichTextEditor::keptDocument;
bool RichTextEditor::keptValid = false;
std::function<bool()> RichTextEditor::clipboardHasImage = &GuiClipboard::hasImage;
std::function<SDL_Surface*()> RichTextEditor::clipboardGetImage = &GuiClipboard::getImage;
std::function<GuiClipboard::TextRead(std::string&)> RichTextEditor::clipboardGetText = &GuiClipboard::getText;

namespace {

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

}  // namespace

void RichTextEditor::setClipboard(const std::string& text, const RtDocument& document) {
    SDL_SetClipboardText(text.c_str());
    keptText = WithoutCarriageReturns(text);
    keptDocument = document;
    keptValid = true;
}

void RichTextEditor::copy() {
    RtPos start, end;
    selectionRange(start, end);
    if (start == end) return;
    setClipboard(doc.plainText(start, end), doc.copy(start, end));
}

void RichTextEditor::cut() {
    RtPos start, end;
    selectionRange(start, end);
    if (start == end || readOnly) return;
    copy();
    edit(RtHistory::Other, [&] {
        RtPos s, e;
        selectionRange(s, e);
        anchor = caret = doc.erase(s, e);
    });
}

void RichTextEditor::insertRich(const RtDocument* rich, const std::string& text) {
    RtStyle style = typingStyle();
    style.url.clear();
    style.linkDatabase.clear();
    style.linkDocument.clear();
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        RtPos p = doc.erase(start, end);
        anchor = rich != nullptr ? doc.paste(p, *rich) : doc.insertPlainText(p, text, style);
        caret = anchor;
    });
}

void RichTextEditor::paste(bool plain) {
    if (readOnly) return;
    std::string text;
    const GuiClipboard::TextRead read = clipboardGetText ? clipboardGetText(text) : GuiClipboard::TextRead::Text;
    if (read != GuiClipboard::TextRead::Text) {
        if (onPasteRefused) onPasteRefused(read);
        return;
    }
    if (plain) {
        if (!text.empty()) insertRich(nullptr, text);
        return;
    }
    if (!text.empty()) {
        if (keptValid && WithoutCarriageReturns(text) == keptText) {
            // The kept copy may be replaced while it is pasted (an onChange
            // that copies); paste from a copy of our own.
            RtDocument rich = keptDocument;
            insertRich(&rich, text);
            return;
        }
        std::vector<std::string> paths;
        // Only file URIs count as a file list here: a text that merely names
        // an existing file is text, and must not attach that file.
        if (onPasteFiles && KbClipboardFiles(text, paths, KbClipboardFileMode::UrisOnly) && !paths.empty()) {
            if (onPasteFiles(paths)) return;
        }
        insertRich(nullptr, text);
        return;
    }
    if (!onPasteImage || !clipboardHasImage || !clipboardGetImage) return;
    if (!clipboardHasImage()) return;
    SDL_Surface* image = clipboardGetImage();
    if (image == nullptr) return;
    std::string object, label;
    bool insert = onPasteImage(image, object, label);
    SDL_FreeSurface(image);
    if (insert) insertObject(object, label);
}
