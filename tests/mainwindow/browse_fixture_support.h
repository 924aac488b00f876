// The knowledge base the browsing tests look at: imported from the manifest
// of tests/mainwindow/fixtures/browse, then changed through the store (one
// document trashed, one sealed with a second head, read marks, a favourite),
// and a main window opened on it with its own settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/demo_runner.h"
#include "tests/mainwindow/main_window_support.h"

// The uuid of the fixture's document number n (1 to 13).
std::string BrowseUuid(int n);

struct BrowseFixture {
    std::string folder;  // fresh, holds the settings, the identity and the file
    std::string kbPath;
    Identity identity;
};

// Imports the manifest and applies the store changes; fails the calling test
// (ADD_FAILURE) and returns false when something does not work.
bool MakeBrowseKnowledgeBase(const std::string& folderName, BrowseFixture& out);

// Plays the screenplay of argv[1] against a main window opened on the
// fixture (made by `make` in a folder of the given name) and returns the
// player's state (0 waiting, 1 running, 2 finished, 3 failed, 4
// interrupted); the body of a screenplay runner's main. `eachFrame`, when
// given, runs after each frame of the main window has been drawn.
int PlayScreenplayOnFixture(int argc, char** argv, BrowseFixture& fixture,
                            bool (*make)(const std::string& folderName, BrowseFixture& out),
                            const std::string& folderName, void (*eachFrame)(const GuiDemoRunner& player) = nullptr);

// A main window with settings in the fixture's folder, the fixture's
// identity and the knowledge base open.
std::unique_ptr<RecordingMainWindow> OpenBrowseWindow(const BrowseFixture& fixture);
// The uuid of the folder the navigation shows under path ("Projekte/2024");
// empty when there is none.
std::string BrowseFolderUuid(MainWindow& window, const std::string& path);

// The ids and display texts of the document list in shown order, one text
// per row: its title cell, indented by two blanks per level.
std::vector<std::string> ShownTitles(MainWindow& window);
// The navigation item's displayed text by item id ("" when there is none).
std::string NavigationText(MainWindow& window, int itemId);
// Makes the navigation item current as a click would.
void ChooseNavigationItem(MainWindow& window, int itemId);
// Selects the list row of the document, without notification.
void SelectDocument(MainWindow& window, const std::string& uuid);
