// Event routing and the frame: dialog answers, the modal rules, closing,
// resizing, the keyboard shortcuts, the hand-over of commands, and drawing.
#include <SDL.h>

#include "controls/tree_list.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "controls/text_ctrl.h"
#include "mainwindow/main_window.h"

namespace {

bool HasCtrl(Uint16 mod) { return (mod & KMOD_CTRL) != 0; }
bool HasShift(Uint16 mod) { return (mod & KMOD_SHIFT) != 0; }
bool HasAlt(Uint16 mod) { return (mod & KMOD_ALT) != 0; }
bool IsReturn(SDL_Keycode key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER; }

}  // namespace

bool MainWindow::focusWithin(GuiObject* widget) const {
    GuiObject* focus = MainAppWindow && MainAppWindow->root ? MainAppWindow->root->focus : nullptr;
    return widget && focus && focus->isWithin(widget);
}

bool MainWindow::handleShortcut(AppWindow* window, const SDL_KeyboardEvent& key) {
    Uint16 mod = key.keysym.mod;
    SDL_Keycode sym = key.keysym.sym;
    bool ctrl = HasCtrl(mod), shift = HasShift(mod), alt = HasAlt(mod);
    bool inMain = window == MainAppWindow;
    if (ctrl && !alt) {
        unsigned short id = 0;
        if (sym == SDLK_n)
            id = shift ? CmdNewChooseForm : CmdNewDocument;
        else if (sym == SDLK_a && shift)
            id = CmdResponse;
        else if (!shift && sym == SDLK_r)
            id = CmdReplicate;
        else if (!shift && inMain && sym == SDLK_c && focusWithin(documentList))
            id = CmdCopyDocuments;
        else if (!shift && inMain && sym == SDLK_v && focusWithin(documentList))
            id = CmdPasteDocuments;
        else if (!shift && inMain && sym == SDLK_d)
            id = CmdDuplicate;
        else if (!shift && inMain && sym == SDLK_f)
            id = CmdSearch;
        if (id) {
            handleCommand(window, id);
            return true;
        }
    }
    if (!inMain) return false;

    GuiObject* focus = window->root->focus;
    bool editing = dynamic_cast<IEditable*>(focus) != nullptr;
    if (!editing) {
        if (IsReturn(sym) && alt && !ctrl && !shift && focusWithin(documentList)) {
            handleCommand(window, CmdDocumentInfo);
            return true;
        }
        if (!ctrl && !shift && !alt) {
            if (focusWithin(navigationTree)) {
                const GuiTreeListCtrl::Item* item = navigationTree->getSelectedItem();
                bool folder = item && item->id >= 1000 && item->id < 3000;
                if (IsReturn(sym)) {
                    handleCommand(window, CmdOpenDocument);
                    return true;
                }
                // Renaming and deleting folders come with the folder tree.
                if (folder && (sym == SDLK_F2 || sym == SDLK_DELETE)) return true;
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
    if (searchShown && focusWithin(searchText)) {
        if (IsReturn(sym)) {
            runSearch();
            return true;
        }
        if (sym == SDLK_ESCAPE && !ctrl && !shift && !alt && window->root->popups.empty()) {
            showSearch(false);
            return true;
        }
        if (sym == SDLK_DOWN && documentList->itemCount() > 0) {
            if (documentList->getSelectionCount() == 0)
                documentList->setSelectedIndex(documentList->getItemIndexAtRow(0), false);
            window->root->setFocus(documentList);
            syncPreview();
            requestFrame();
            return true;
        }
    }
    if (sym == SDLK_ESCAPE && !ctrl && !shift && !alt && focusWithin(documentList)) {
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
        if (event.source && event.source == grantsDialog) grantsDialog = nullptr;
        if (event.source && event.source == logDialog) logDialog = nullptr;
        if (event.source && event.source == kbInfoDialog) kbInfoDialog = nullptr;
        if (event.source && event.source == pendingDialog)
            takeDialogResult(static_cast<GuiWindow*>(event.source), event.value);
        return;
    }
    // The process was asked to end (SIGTERM, SIGINT, the session ends): the
    // same as closing the main window, so nothing ends under an open question.
    if (event.sdl && event.sdl->type == SDL_QUIT && MainAppWindow) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_NONE;
        close.window.windowID = MainAppWindow->windowId;
        quit = true;
        GuiEvent request;
        request.sdl = &close;
        onEvent(MainAppWindow, request);
        return;
    }
    // While a dialog is modal only it gets input; a close request cancels it
    // (its own window) or is dropped (any other), never ending the program.
    if (routeWhileModal(window, event)) return;
    if (!window || !window->root) return;

    if (event.kind == GuiEventKind::Command) {
        if (event.command == MenuCommand && event.source)
            handleCommand(window, static_cast<unsigned short>(event.value & 0xFFFF));
        else
            handleWidgetCommand(window, event);
        if (window == MainAppWindow) syncView();
        return;
    }
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    if (e.type == SDL_WINDOWEVENT) {
        Uint8 kind = e.window.event;
        if (kind == SDL_WINDOWEVENT_FOCUS_GAINED || kind == SDL_WINDOWEVENT_FOCUS_LOST) requestFrame();
        if (kind == SDL_WINDOWEVENT_NONE && quit) {
            if (window == MainAppWindow) {
                // Unsaved documents are asked about first; without them the program ends.
                for (const std::unique_ptr<OpenDocument>& doc : openDocuments) {
                    if (!doc->modified) continue;
                    quit = false;
                    runAfterAsking(Quit);
                    return;
                }
                return;
            }
            // Any other window closes alone.
            quit = false;
            if (auto* dialog = dynamic_cast<GuiDialog*>(window->root))
                dialog->onCancel();
            else
                destroyRequests.push_back(window->windowId);
            return;
        }
        if (kind == SDL_WINDOWEVENT_SIZE_CHANGED && window == MainAppWindow) layOut();
    }
    if (e.type == SDL_KEYDOWN && handleShortcut(window, e.key)) return;
    window->root->handleEvent(event);
    if (window == MainAppWindow) syncView();
}

void MainWindow::onFrame(AppWindow* window) {
    if (!window || !window->root) return;
    uint32_t now = SDL_GetTicks();
    window->root->update(now);
    if (window == MainAppWindow && !markReadId.empty() && TickReached(now, markReadDue)) {
        std::string id;
        id.swap(markReadId);
        if (id == previewId) {
            // Marks are signed records: without an unlocked identity the
            // preview only looks, it never asks nor complains.
            if (canSign()) {
                SDL_Log("Gelesen (Vorschau): %s", titleOf(id).c_str());
                markRead({id}, true);
            } else {
                SDL_Log("Nicht als gelesen markiert (ID gesperrt): %s", titleOf(id).c_str());
            }
        }
    }
    if (!frameNeeded()) return;
    SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
    SDL_RenderClear(window->renderer);
    window->root->render(window->renderer);
    SDL_RenderPresent(window->renderer);
}

void MainWindow::takeDialogResult(GuiWindow* dialog, int value) {
    Pending kind = pendingKind;
    pendingKind = None;
    pendingDialog = nullptr;
    switch (kind) {
    case UnsavedChanges:
        takeUnsavedChangesAnswer(value);
        return;
    case GrantsOpen:
        grantsDialog = nullptr;
        return;
    case LogOpen:
        logDialog = nullptr;
        return;
    case KbInfoOpen:
        kbInfoDialog = nullptr;
        return;
    case NewKbName:
        if (value == ModalResult::OK)
            takeNewKbName(dialog);
        else
            kbEncryptBox = nullptr;
        return;
    case CopyKb:
        if (value != ModalResult::OK) kbEncryptBox = nullptr;
        return;
    // ---- opening and the identity
    case OpenKbList:
        takeOpenKbAnswer(dialog, value);
        return;
    case AdoptKb:
        takeAdoptAnswer(value);
        return;
    case Unlock:
        takeUnlockAnswer(value);
        return;
    case IdentityOpen:
        if (value >= 304 && value <= 308) identityAction(value);
        return;
    case RenameIdentity:
        if (value == ModalResult::OK)
            takeRenameIdentityAnswer(dialog);
        else
            backToIdentityDialog();
        return;
    case IdentityPassword:
        if (value == ModalResult::OK)
            takeIdentityPasswordAnswer();
        else
            backToIdentityDialog();
        return;
    case ExportIdentity:
        if (value == ModalResult::OK)
            takeExportIdentityAnswer(dialog);
        else
            backToIdentityDialog();
        return;
    case NewIdentity:
    case NewIdentityPassword:
    case ImportPassword:
    case ImportIdentity:
        if (value != ModalResult::OK) backToIdentityDialog();
        return;
    default:
        return;
    }
}
