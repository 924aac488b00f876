// Plays a screenplay against a main window opened on the organising fixture
// and exits with the player's state (0 waiting, 1 running, 2 finished,
// 3 failed, 4 interrupted).
#include "tests/mainwindow/organise_fixture_support.h"

namespace {

bool MakeFixture(const std::string& folderName, BrowseFixture& out) {
    return MakeOrganiseKnowledgeBase(folderName, static_cast<OrganiseFixture&>(out));
}

}  // namespace

int main(int argc, char** argv) {
    OrganiseFixture fixture;
    return PlayScreenplayOnFixture(argc, argv, fixture, MakeFixture, "organise_play");
}
