// Plays a screenplay against a main window opened on the browsing fixture
// and exits with the player's state (0 waiting, 1 running, 2 finished,
// 3 failed, 4 interrupted).
#include "tests/mainwindow/browse_fixture_support.h"

int main(int argc, char** argv) {
    BrowseFixture fixture;
    return PlayScreenplayOnFixture(argc, argv, fixture, MakeBrowseKnowledgeBase, "browse_play");
}
