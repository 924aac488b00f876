// The menu bar of a document window, the edit and format commands carried
// out on its editor, and the question for a link address.
#include <SDL.h>

#include "controls/input_box.h"
#include "core/text.h"
#include "editor/rich_text_editor.h"
#include "gui/engine.h"
#include "gui/menu.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

// One entry: the command id and caption go to the menu item, and name becomes the widget's name.
struct DocumentMenuItem {
    Command id;
    const char* caption;
    const char* name;
};

// One top menu: caption is its text in the bar, title goes to the menu itself, and name becomes
// the menu widget's name.
struct DocumentMenuSpec {
    const char* caption;
    const char* title;
    const char* name;
    int minWidth;
    std::vector<DocumentMenuItem> items;
};

// The same menus for every document, read-only ones included: what cannot
// run says so when chosen.
const std::vector<DocumentMenuSpec>& DocumentMenus() {
    // Built on the first call and shared by all document windows; only the widgets are made anew
    // for each window.
    static const std::vector<DocumentMenuSpec> menus = {
        {"D&okument",
         "Dokument",
         "document",
         240,
         {{CmdSave, "S&peichern\tStrg+S", "document_save"},
          {CmdResponse, "An&twort\tStrg+Umschalt+A", "document_new_response"},
          {CmdDocumentInfo, "&Informationen ...", "document_info"},
          {CmdResolveConflict, "Konflikt &lösen ...", "document_resolve"},
          {CmdNewValue, "Neuen &Wert vergeben", "document_new_value"},
          {CmdCloseDocument, "&Schließen\tStrg+W", "document_close"}}},
        {"&Bearbeiten",
         "Bearbeiten",
         "edit",
         280,
         {{CmdUndo, "&Rückgängig\tStrg+Z", "edit_undo"},
          {CmdRedo, "&Wiederholen\tStrg+Y", "edit_redo"},
          {CmdCut, "&Ausschneiden\tStrg+X", "edit_cut"},
          {CmdCopy, "&Kopieren\tStrg+C", "edit_copy"},
          {CmdPaste, "&Einfügen\tStrg+V", "edit_paste"},
          {CmdPastePlain, "Als &Text einfügen\tStrg+Umschalt+V", "edit_paste_plain"},
          {CmdSelectAll, "Alles a&uswählen\tStrg+A", "edit_select_all"}}},
        {"&Format",
         "Format",
         "format",
         280,
         {{CmdBold, "&Fett\tStrg+B", "format_bold"},
          {CmdItalic, "&Kursiv\tStrg+I", "format_italic"},
          {CmdUnderline, "&Unterstrichen\tStrg+U", "format_underline"},
          {CmdInlineCode, "&Code im Text", "format_code"},
          {CmdParagraph, "&Absatz\tStrg+0", "format_paragraph"},
          {CmdHeading1, "Überschrift &1\tStrg+1", "format_heading1"},
          {CmdHeading2, "Überschrift &2\tStrg+2", "format_heading2"},
          {CmdHeading3, "Überschrift &3\tStrg+3", "format_heading3"},
          {CmdCodeBlock, "Code&block", "format_code_block"},
          {CmdBullets, "&Aufzählung", "format_bullets"},
          {CmdNumbers, "&Nummerierung", "format_numbers"},
          {CmdIndent, "&Einrücken\tTab", "format_indent"},
          {CmdOutdent, "A&usrücken\tUmschalt+Tab", "format_outdent"},
          {CmdLink, "&Link ...\tStrg+K", "format_link"},
          {CmdSeparator, "&Trennlinie", "format_separator"}}},
        {"&Einfügen",
         "Einfügen",
         "insert",
         240,
         {{CmdInsertImage, "&Bild ...", "insert_image"}, {CmdInsertAttachment, "&Anhang ...", "insert_attachment"}}},
    };
    return menus;
}

}  // namespace

// Needs doc.window to be set already, as the bar is hung under its root before the menus are
// added. Menus and entries appear in the order of the table.
GuiMenuBar* DocumentWindows::createDocumentMenu(OpenDocument& doc) {
    auto* bar = new GuiMenuBar(nullptr, -1, SDL_Color{192, 192, 192, 255}, "MenuBar", GuiDefaultFont);
    bar->name = "MenuBar";
    doc.window->root->addChild(bar);
    for (const DocumentMenuSpec& spec : DocumentMenus()) {
        auto* menu =
            new GuiMenu(nullptr, -1, 0, 0, spec.minWidth, 0, SDL_Color{255, 255, 255, 255}, spec.title, GuiDefaultFont);
        menu->keep = true;
        menu->name = spec.name;
        for (const DocumentMenuItem& entry : spec.items)
            menu->addItem(new GuiMenuItem(entry.id, entry.caption))->name = entry.name;
        bar->addTopMenu(spec.caption, menu);
    }
    return bar;
}

// Commands that leave the switch by break share the ending below: focus back to a writable editor
// and a new frame. Those that return skip it, which covers ids that are no edit command, so such
// an id has no effect here.
void DocumentWindows::handleEditCommand(OpenDocument& doc, int id) {
    RichTextEditor* editor = doc.editor;
    if (!editor) return;
    switch (id) {
    case CmdUndo:
        editor->undo();
        break;
    case CmdRedo:
        editor->redo();
        break;
    case CmdCut:
        editor->cut();
        break;
    case CmdCopy:
        editor->copy();
        break;
    case CmdPaste:
        editor->paste(false);
        break;
    case CmdPastePlain:
        editor->paste(true);
        break;
    case CmdSelectAll:
        editor->selectAll();
        break;
    case CmdBold:
    case CmdItalic:
    case CmdUnderline:
    case CmdInlineCode:
        // The flag is the distance from CmdBold, so CmdBold gives 0. The ids of these four
        // commands must stay in step with the values of RtDocument::Flag; an id put between them
        // would toggle the wrong format.
        editor->toggleFlag(static_cast<RtDocument::Flag>(id - CmdBold));
        break;
    case CmdParagraph:
        editor->setParagraph();
        break;
    case CmdHeading1:
    case CmdHeading2:
    case CmdHeading3:
        // The level is the distance from CmdParagraph, so CmdHeading1 has to follow it directly to
        // give 1, and CmdHeading3 gives 3.
        editor->setHeading(id - CmdParagraph);
        break;
    case CmdCodeBlock:
        editor->setCode();
        break;
    case CmdBullets:
    case CmdNumbers:
        // One call serves both list kinds: true asks for numbers, false for bullets.
        editor->toggleList(id == CmdNumbers);
        break;
    case CmdIndent:
    case CmdOutdent:
        editor->indent(id == CmdIndent ? 1 : -1);
        break;
    case CmdLink:
        // Returns instead of breaking because the question now needs the focus; the answer's
        // callback sets the focus and requests the frame itself.
        askLink(doc);
        return;
    case CmdSeparator:
        editor->insertSeparator();
        break;
    default:
        return;
    }
    // Typing goes on in the text after a menu command.
    if (!editor->readOnly && doc.window) doc.window->root->setFocus(editor);
    host_.requestFrame();
}

// Only opens the question; the link is set later in the callback. Read-only documents are turned
// away before anything is asked.
void DocumentWindows::askLink(OpenDocument& doc) {
    if (doc.readOnly || !doc.editor) return;
    // The callback keeps the row id rather than a reference to doc, since the document may be
    // closed before the answer comes.
    const int rowId = doc.rowId;
    // The box starts with the address of the link at the cursor, so an existing link can be
    // edited.
    GuiWindow* box = GuiInputBox("Adresse (leer: Link entfernen):", "Link", doc.editor->linkUrlAtCursor(), 0);
    host_.ask(WindowHost::Link, box, [this, rowId](GuiWindow* dialog, int value) {
        auto* input = dynamic_cast<GuiInputDialog*>(dialog);
        OpenDocument* open = openOf(rowId);
        // A cancelled question, a dialog of another type, or a document or editor that is gone by
        // now leaves the text as it was.
        if (value != ModalResult::OK || !input || !open || !open->editor) return;
        // Blanks around the address are cut off, so an input of blanks alone counts as empty,
        // which the prompt offers for removing the link.
        open->editor->setLink(TrimSpace(input->getValue()));
        open->window->root->setFocus(open->editor);
        host_.requestFrame();
    });
}
