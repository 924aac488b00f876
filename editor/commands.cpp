// The editing commands: every change runs through edit, which records an
// undo step only when the document really changed.
#include "editor/rich_text_editor.h"

#include <algorithm>
#include <set>

namespace {

// Orders by block first and by offset within the same block: {1, 4} comes before {1, 9}, and {1,
// 9} before {2, 0}. Equal positions give false.
bool CaretFirst(RtPos caret, RtPos anchor) {
    return caret.block < anchor.block || (caret.block == anchor.block && caret.offset < anchor.offset);
}

}  // namespace

// Takes a snapshot, runs fn on the live document, caret and anchor, then decides from the blocks
// whether anything happened. In a read-only editor fn is never run, so commands that change the
// document only inside fn need no check of their own.
void RichTextEditor::edit(RtHistory::Kind kind, const std::function<void()>& fn) {
    if (readOnly) return;
    RtHistory::State snapshot{doc.blocks, caret, anchor};
    fn();
    // fn may drop or shorten blocks without moving the caret, as setParagraph and toggleList leave
    // it alone; both ends must lie inside the document before layout or history use them.
    caret = doc.clamp(caret);
    anchor = doc.clamp(anchor);
    // Only the blocks are compared. A command that merely moved the caret gets a new layout and a
    // repaint, but no undo step and no call of changed.
    if (doc.blocks == snapshot.blocks) {
        layoutDirty = true;
        ensureCursorVisible();
        invalidate();
        return;
    }
    // The state from before the change is recorded, caret and anchor included, so undo brings the
    // selection back with the text.
    history.record(snapshot, kind);
    changed();
}

// A style chosen without a selection wins; otherwise the style at the start of the selection
// counts, so text typed over a selection takes on the look of its beginning.
RtStyle RichTextEditor::typingStyle() const {
    if (hasPendingStyle) return pendingStyle;
    RtPos start, end;
    selectionRange(start, end);
    return doc.styleAt(start);
}

void RichTextEditor::insertTyped(const std::string& text) {
    // Read before the edit, because the erase inside it can remove the very text the style comes
    // from.
    RtStyle style = typingStyle();
    edit(RtHistory::Typing, [&] {
        RtPos start, end;
        selectionRange(start, end);
        RtPos p = doc.erase(start, end);
        anchor = doc.insertText(p, text, style);
        caret = anchor;
    });
    // The pending style serves one insertion; from here on typingStyle asks the document again.
    hasPendingStyle = false;
}

void RichTextEditor::toggleFlag(RtDocument::Flag flag) {
    if (readOnly) return;
    RtPos start, end;
    selectionRange(start, end);
    // With nothing selected the document stays as it is and the flag is flipped in the pending
    // style. A second toggle starts from that pending style and so takes the first one back. This
    // path bypasses edit, hence the read-only check above.
    if (start == end) {
        RtStyle s = typingStyle();
        s.setFlag(flag, !s.flag(flag));
        pendingStyle = s;
        hasPendingStyle = true;
        invalidate();
        return;
    }
    edit(RtHistory::Other, [&] { doc.toggleFlag(start, end, flag); });
}

void RichTextEditor::setParagraph() {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        doc.setParagraph(start, end);
    });
}

void RichTextEditor::setHeading(int level) {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        doc.setHeading(start, end, level);
    });
}

void RichTextEditor::setCode() {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        // Noted before caret and anchor are set anew from start and end, so that a selection made
        // backwards keeps its caret at the front.
        bool caretFirst = CaretFirst(caret, anchor);
        doc.setCode(start, end);
        if (caretFirst) {
            caret = start;
            anchor = end;
        } else {
            caret = end;
            anchor = start;
        }
    });
}

void RichTextEditor::toggleList(bool ordered) {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        doc.toggleList(start, end, ordered);
    });
}

void RichTextEditor::indent(int delta) {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        doc.indent(start, end, delta);
    });
}

void RichTextEditor::insertSeparator() {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        RtPos p = doc.erase(start, end);
        anchor = doc.insertSeparator(p);
        caret = anchor;
    });
}

void RichTextEditor::insertObject(const std::string& objectText, const std::string& label) {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        RtPos p = doc.erase(start, end);
        anchor = doc.insertObject(p, objectText, label);
        caret = anchor;
    });
}

void RichTextEditor::setLink(const std::string& url) {
    edit(RtHistory::Other, [&] {
        RtPos start, end;
        selectionRange(start, end);
        // A selection is linked or unlinked exactly as it stands; the caret's surroundings matter
        // only when nothing is selected.
        if (!(start == end)) {
            if (url.empty())
                doc.removeLink(start, end);
            else
                doc.setLink(start, end, url);
            return;
        }
        RtPos s, e;
        // With the caret inside a link, s and e receive the extent of that link, so the whole of
        // it is changed or removed without being selected.
        if (doc.linkRange(caret, s, e)) {
            if (url.empty())
                doc.removeLink(s, e);
            else
                doc.setLink(s, e, url);
            return;
        }
        // Nothing to remove here: the blocks stay equal and edit records no step. With an address,
        // the address itself is inserted as the visible link text.
        if (url.empty()) return;
        RtStyle style = typingStyle();
        style.url = url;
        // The style may come from a neighbouring link to a document; without clearing these the
        // new link would carry that target beside its url.
        style.linkDatabase.clear();
        style.linkDocument.clear();
        anchor = doc.insertText(caret, url, style);
        caret = anchor;
    });
}

bool RichTextEditor::setValueText(const std::string& text) {
    // A screenplay step that sets a read-only editor must fail visibly.
    if (readOnly) return false;
    // The whole text is replaced inside edit, so unlike setDocument this can be undone. The result
    // is true even when the new text equals the old.
    edit(RtHistory::Other, [&] {
        doc = RtDocument();
        anchor = doc.insertPlainText(RtPos{0, 0}, text, RtStyle{});
        caret = anchor;
    });
    return true;
}

void RichTextEditor::undo() {
    if (readOnly) return;
    // Passed in as the present state and, on success, handed back as the state to show. Going
    // through edit instead would record the undo as a new change.
    RtHistory::State current{doc.blocks, caret, anchor};
    if (!history.undo(current)) return;
    doc.blocks = current.blocks;
    caret = current.caret;
    anchor = current.anchor;
    changed();
}

void RichTextEditor::redo() {
    if (readOnly) return;
    RtHistory::State current{doc.blocks, caret, anchor};
    if (!history.redo(current)) return;
    doc.blocks = current.blocks;
    caret = current.caret;
    anchor = current.anchor;
    changed();
}

namespace {

// Gathers objects that form a block of their own as well as those within a line of text; both use
// the object text by which the picture cache is keyed.
void CollectObjects(const RtDocument& document, std::set<std::string>& out) {
    for (const RtBlock& block : document.blocks) {
        if (block.kind == RtBlock::Object) out.insert(block.object);
        for (const RtRun& run : block.runs)
            if (run.isObject()) out.insert(run.object);
    }
}

}  // namespace

// Loads a document as a fresh start: the history is emptied, so undo cannot lead back to the
// previous one, and changed is not called.
void RichTextEditor::setDocument(const RtDocument& document) {
    doc = document;
    if (doc.blocks.empty()) doc = RtDocument();
    caret = anchor = RtPos{0, 0};
    history.clear();
    modified = false;
    hasPendingStyle = false;
    scrollY = 0;
    goalX = -1;
    layoutDirty = true;
    // The preview shows one document after another: pictures the new one
    // does not use are let go, so the cache does not grow with every
    // document shown. Failed pictures stay as cheap markers, never retried.
    std::set<std::string> used;
    CollectObjects(doc, used);
    for (auto it = images.begin(); it != images.end();) {
        Image& image = it->second;
        if (!image.valid || used.count(it->first) != 0) {
            ++it;
            continue;
        }
        // Layouts still point at the entry; they are reused only for blocks
        // of the new document, which does not show this picture.
        for (BlockLayout& layout : layouts)
            for (Line& line : layout.lines)
                for (Frag& frag : line.frags)
                    if (frag.image == &image) frag.image = nullptr;
        // The entry holds raw pointers, so its texture and surface must be given up before erase
        // drops it.
        RetireTexture(renderer, image.texture);
        if (image.surface != nullptr) SDL_FreeSurface(image.surface);
        it = images.erase(it);
    }
    invalidate();
}

// Without a selection this includes the pending style, so a flag just switched by toggleFlag reads
// as active before a character is typed.
bool RichTextEditor::flagActive(RtDocument::Flag flag) const {
    RtPos start, end;
    selectionRange(start, end);
    if (start == end) return typingStyle().flag(flag);
    return doc.hasFlag(start, end, flag);
}

std::string RichTextEditor::linkUrlAtCursor() const {
    const RtStyle* style = doc.linkAt(caret);
    return style != nullptr ? style->url : "";
}

void RichTextEditor::selectAll() {
    anchor = RtPos{0, 0};
    caret = doc.end();
    // Like every other change of the selection, this ends the typing step:
    // text typed over the whole document is undone on its own.
    history.lastKind = RtHistory::Other;
    invalidate();
}
