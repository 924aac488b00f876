// Plays a screenplay against a main window opened on the organising fixture,
// for the tour of every item with a knowledge base and documents, and exits
// with the player's state (0 waiting, 1 running, 2 finished, 3 failed,
// 4 interrupted). What the selected window shows when a pause of the
// screenplay ends is saved as build/screenshots/every_item_kb_<line>.png,
// the line being the pause's: the dialogs and menus it opens and the
// answers it waits for, to be looked at.
#include <cstdio>

#include "tests/mainwindow/organise_fixture_support.h"

namespace {

// The organising fixture with every document read: a document the preview
// shows unread is marked read two seconds later, and the list's rebuild
// then writes the status line, at a time the screenplay does not choose.
// Unread documents come only from the screenplay's own marks, on the row
// already shown.
bool MakeFixture(const std::string& folderName, BrowseFixture& out) {
    if (!MakeOrganiseKnowledgeBase(folderName, static_cast<OrganiseFixture&>(out))) return false;
    std::string err;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(out.kbPath, out.identity, err);
    if (!kb) {
        SDL_Log("%s", err.c_str());
        return false;
    }
    std::vector<std::string> ids;
    for (KnowledgeBase::View view : {KnowledgeBase::View::All, KnowledgeBase::View::Trash})
        for (const KbDocumentInfo& info : kb->documents(view)) ids.push_back(info.uuid);
    if (!kb->markRead(ids, true, err)) {
        SDL_Log("%s", err.c_str());
        return false;
    }
    return true;
}

void ShootAfterPauses(const GuiDemoRunner& player) {
    static size_t seen = 0;
    const size_t before = seen;
    seen = player.current;
    if (player.state != GuiDemoRunner::State::Running || before == seen || before >= player.steps.size()) return;
    const GuiDemoRunner::Step& step = player.steps[before];
    if (step.kind != GuiDemoRunner::Wait) return;
    AppWindow* shown = nullptr;
    for (AppWindow* window : GuiGlobalWindowList)
        if (window->windowId == player.windowId) shown = window;
    if (!shown || !shown->root || !shown->renderer) return;
    char name[32];
    std::snprintf(name, sizeof name, "every_item_kb_%04d", step.line);
    // Drawn once more for the picture: what was presented is gone.
    SDL_SetRenderDrawColor(shown->renderer, 212, 208, 200, 255);
    SDL_RenderClear(shown->renderer);
    shown->root->render(shown->renderer);
    if (!SaveScreenshot(shown->renderer, shown->w, shown->h, name))
        SDL_Log("Bildschirmfoto %s nicht gespeichert", name);
    SDL_RenderPresent(shown->renderer);
}

}  // namespace

int main(int argc, char** argv) {
    OrganiseFixture fixture;
    return PlayScreenplayOnFixture(argc, argv, fixture, MakeFixture, "every_item_play", ShootAfterPauses);
}
