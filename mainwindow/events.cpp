// Event routing and the frame: dialog answers, the modal rules, closing,
// resizing, the keyboard shortcuts, the hand-over of commands, and drawing.
#include <SDL.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "mainwindow/main_window.h"

namespace {

bool HasCtrl(Uint16 mod) { return (mod & KMOD_CTRL) != 0; }
bool HasShift(Uint16 mod) { return (mod & KMOD_SHIFT) != 0; }
bool HasAlt(Uint16 mod) { return (mod & KMOD_ALT) != 0; }
bool IsReturn(SDL_Keycode key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER; }

}  // namespace

bool MainWindow::handleShortcut(AppWindow* window, const SDL_KeyboardEvent& key) {
    Uint16 mod = key.keysym.mod;
    SDL_Keycode sym = key.keysym.sym;
    bool ctrl = HasCtrl(mod), shift = HasShift(mod), alt = HasAlt(mod);
    bool inMain = window == mainWindow();
    DocumentWindows::OpenDocument* doc = inMain ? nullptr : documents_.documentOf(window);
    if (ctrl && !alt) {
        unsigned short id = 0;
        if (sym == SDLK_n)
            id = shift ? CmdNewChooseForm : CmdNewDocument;
        else if (sym == SDLK_a && shift)
            id = CmdResponse;
        else if (!shift && sym == SDLK_r)
            id = CmdReplicate;
        else if (!shift && inMain && sym == SDLK_c && FocusWithin(mainWindow(), list_.list()))
            id = CmdCopyDocuments;
        else if (!shift && inMain && sym == SDLK_v && FocusWithin(mainWindow(), list_.list()))
            id = CmdPasteDocuments;
        else if (!shift && inMain && sym == SDLK_d)
            id = CmdDuplicate;
        else if (!shift && inMain && sym == SDLK_f)
            id = CmdSearch;
        else if (!shift && doc && sym == SDLK_k)
            id = CmdLink;
        else if (!shift && doc && sym == SDLK_s)
            id = CmdSave;
        else if (!shift && doc && sym == SDLK_w)
            id = CmdCloseDocument;
        if (id) {
            handleCommand(window, id);
            return true;
        }
    }
    if (doc) {
        // Escape closes the window with its question; a held key does not
        // close one window after another, and an open menu or a drag keeps it.
        const bool bare = (mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0;
        if (sym == SDLK_ESCAPE && bare && !key.repeat && window->root->popups.empty() && !window->root->dragging) {
            SDL_Log("Escape: Dokument schließen");
            documents_.closeWindow(*doc, true);
            return true;
        }
        return false;
    }
    if (!inMain) return false;
    // An open menu or popup takes the keys first (Escape closes it); the
    // list's, the navigation's and the search field's keys wait until none is.
    if (!window->root->popups.empty()) return false;

    GuiObject* focus = window->root->focus;
    bool editing = dynamic_cast<IEditable*>(focus) != nullptr;
    if (!editing) {
        if (IsReturn(sym) && alt && !ctrl && !shift && FocusWithin(mainWindow(), list_.list())) {
            handleCommand(window, CmdDocumentInfo);
            return true;
        }
        if (!ctrl && !shift && !alt) {
            if (FocusWithin(mainWindow(), navigation_.tree())) {
                const GuiTreeListCtrl::Item* item = navigation_.tree()->getSelectedItem();
                bool folder = item && NavItem::IsFolder(item->id);
                if (IsReturn(sym)) {
                    handleCommand(window, CmdOpenDocument);
                    return true;
                }
                if (folder && sym == SDLK_F2) {
                    organiser_.askRenameFolder(navigation_.folderOfId(item->id));
                    return true;
                }
                if (folder && sym == SDLK_DELETE) {
                    organiser_.askDeleteFolder(navigation_.folderOfId(item->id));
                    return true;
                }
            }
            if (sym == SDLK_F2) {
                handleCommand(window, CmdRename);
                return true;
            }
            if (sym == SDLK_DELETE) {
                handleCommand(window, CmdDelete);
                return true;
            }
            if (IsReturn(sym)) {
                handleCommand(window, CmdOpenDocument);
                return true;
            }
        }
    }
    if (search_.shown() && FocusWithin(mainWindow(), search_.field())) {
        if (IsReturn(sym)) {
            search_.runSearch();
            return true;
        }
        if (sym == SDLK_ESCAPE && !ctrl && !shift && !alt) {
            search_.showSearch(false);
            return true;
        }
        GuiTreeListCtrl* list = list_.list();
        if (sym == SDLK_DOWN && list->itemCount() > 0) {
            if (list->getSelectionCount() == 0) list->setSelectedIndex(list->getItemIndexAtRow(0), false);
            window->root->setFocus(list);
            preview_.syncPreview();
            requestFrame();
            return true;
        }
    }
    if (sym == SDLK_ESCAPE && !ctrl && !shift && !alt && FocusWithin(mainWindow(), list_.list())) {
        clearDocumentSelection();
        return true;
    }
    return false;
}

void MainWindow::onEvent(AppWindow* window, GuiEvent& event) {
    if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand) {
        destroyRequests.push_back(static_cast<unsigned int>(event.windowId));
        // The tracked dialogs are forgotten whenever they close, asked about or
        // not: a later question may have replaced them as the pending one.
        auto* closed = static_cast<GuiWindow*>(event.source);
        network_.dialogClosed(closed);
        replication_.dialogClosed(closed);
        files_.dialogClosed(closed);
        if (closed && closed == question_.dialog) takeDialogResult(closed, event.value);
        return;
    }
    // The process was asked to end (SIGTERM, SIGINT, the session ends): the
    // same as closing the main window, so nothing ends under an open question.
    if (event.sdl && event.sdl->type == SDL_QUIT && mainWindow()) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_NONE;
        close.window.windowID = mainWindow()->windowId;
        quit = true;
        GuiEvent request;
        request.sdl = &close;
        onEvent(mainWindow(), request);
        return;
    }
    // While a dialog is modal only it gets input; a close request cancels it
    // (its own window) or is dropped (any other), never ending the program.
    if (routeWhileModal(window, event)) return;
    if (!window || !window->root) return;
    organiser_.updateDropTarget(window, event);

    if (event.kind == GuiEventKind::Command) {
        if (event.command == MenuCommand && event.source)
            handleCommand(window, static_cast<unsigned short>(event.value & 0xFFFF));
        else
            handleWidgetCommand(window, event);
        if (window == mainWindow())
            syncView();
        else
            documents_.syncFormatTools(window);  // looked up again: the command may have closed it
        return;
    }
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    if (e.type == SDL_WINDOWEVENT) {
        Uint8 kind = e.window.event;
        if (kind == SDL_WINDOWEVENT_FOCUS_GAINED || kind == SDL_WINDOWEVENT_FOCUS_LOST) requestFrame();
        if (kind == SDL_WINDOWEVENT_NONE && quit) {
            if (window == mainWindow()) {
                // Unsaved documents are asked about first; without them the program ends.
                if (documents_.anyModified()) {
                    quit = false;
                    runAfterAsking(Quit);
                }
                return;
            }
            // Any other window closes alone; a document window asks about its changes.
            quit = false;
            if (DocumentWindows::OpenDocument* doc = documents_.documentOf(window)) {
                documents_.closeWindow(*doc, true);
                return;
            }
            if (auto* dialog = dynamic_cast<GuiDialog*>(window->root))
                dialog->onCancel();
            else
                destroyRequests.push_back(window->windowId);
            return;
        }
        if (kind == SDL_WINDOWEVENT_SIZE_CHANGED && window == mainWindow()) layOut();
        if (kind == SDL_WINDOWEVENT_SIZE_CHANGED)
            if (DocumentWindows::OpenDocument* doc = documents_.documentOf(window)) documents_.layOutWindow(*doc);
    }
    if (e.type == SDL_KEYDOWN && handleShortcut(window, e.key)) return;
    if (window == mainWindow()) navigation_.trackFolderDrag(e);
    // A document window's attachment list: rows dragged out, Return opens one.
    if (window != mainWindow() && media_.routeListMouse(window, e)) return;
    if (window != mainWindow() && e.type == SDL_KEYDOWN && media_.routeListKey(window, e.key)) return;
    // The list's click rule: a double click on one row opens it, a click
    // beside the rows clears the selection; both after the widgets.
    DocumentListPane::Click click = DocumentListPane::Click::None;
    int clickedRow = -1;
    if (window == mainWindow() && e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT &&
        window->root->popups.empty())
        click = list_.pressAt(e.button.x, e.button.y, e.button.clicks, clickedRow);
    window->root->handleEvent(event);
    media_.afterEvent();
    documents_.followPendingLink();
    if (click == DocumentListPane::Click::Open)
        documents_.openDocument(clickedRow);
    else if (click == DocumentListPane::Click::Beside)
        clearDocumentSelection();
    if (window == mainWindow())
        syncView();
    else
        documents_.syncFormatTools(window);
}

void MainWindow::onFrame(AppWindow* window) {
    if (!window || !window->root) return;
    uint32_t now = SDL_GetTicks();
    window->root->update(now);
    if (window == mainWindow()) {
        replication_.pollReplication();
        network_.pollNet();
        replication_.pollAutoReplication(player != nullptr);
        replication_.fillReplicationLog();
        media_.pollOpenings();
        checkpoint_.poll(knowledgeBase_.get(), now);
        std::string id = preview_.takeDueReadMark(now);
        if (!id.empty()) {
            // Marks are signed records: without an unlocked identity the
            // preview only looks, it never asks nor complains.
            if (canSign()) {
                SDL_Log("Gelesen (Vorschau): %s", list_.titleOf(id).c_str());
                markRead({id}, true);
            } else {
                SDL_Log("Nicht als gelesen markiert (ID gesperrt): %s", list_.titleOf(id).c_str());
            }
        }
    }
    if (!frameNeeded()) return;
    const uint32_t drawn = SDL_GetTicks();
    if (!window->root->renderFrame(window->renderer, SDL_Color{212, 208, 200, 255}, damageOnlyFrame())) return;
    window->root->presentFrame(window->renderer);
    if (window == mainWindow() && listToShow_) {
        listToShow_ = false;
        SDL_Log("Liste gezeigt: %d Zeilen, Bild %u ms", list_.list()->itemCount(),
                static_cast<unsigned>(SDL_GetTicks() - drawn));
    }
    if (window == mainWindow() && freeAfterShown_) {
        freeAfterShown_ = false;
        // A search's refill of many rows, the preview it brings and the
        // frame that draws them leave some MB free inside the heap (the old
        // rows, the working lists, the layout of the preview), and the
        // allocator keeps such pages: handed back once the list is on
        // screen, where nobody waits for it, a search leaves the window as
        // large as it found it; so does a list read in full. Not after a
        // save's refill: the next one faults the pages in again, and it
        // would pay that each time.
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
}

void MainWindow::takeDialogResult(GuiWindow* dialog, int value) {
    Question asked = std::move(question_);
    question_ = Question{};
    if (asked.answer) asked.answer(dialog, value);
}

void MainWindow::ask(Pending kind, GuiWindow* dialog, Answer answer) {
    TAVRI_INVARIANT(onGuiThread());
    if (!dialog) return;
    // One question at a time: a second would take the place of the first,
    // whose answer then never runs. Its dialog holds the input until it is
    // answered (a box over it gives the input back when it closes), so
    // nothing the user does can ask another meanwhile; what a frame would
    // ask waits while questionPending().
    TAVRI_INVARIANT(question_.kind == None);
    TAVRI_INVARIANT(modal == dialog);
    question_ = Question{kind, dialog, std::move(answer)};
}
