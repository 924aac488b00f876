// The file dialog's places: the home folder, four user folders named by the
// desktop's user-directories file, the file-system root and the removable
// media mounted for the user; and which place contains a folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct GuiFilePlace {
    std::string label;  // translated for the fixed places, the folder name for a medium
    std::string path;   // as computed, not normalised
};

// Computed anew for every dialog; never fails, a place that cannot be found is
// left out. Every path named an existing folder when the list was built, and
// no two paths are byte-equal.
std::vector<GuiFilePlace> GuiFileDialogPlaces();

// The place whose folder contains dir with the most path components; the
// first of equal ones; -1 when none does.
int GuiFilePlaceOf(const std::vector<GuiFilePlace>& places, const std::string& dir);

// Appends {label, path} when path names an existing folder not yet listed.
void AddFilePlace(std::vector<GuiFilePlace>& places, const std::string& label, const std::string& path);

// The folders under which removable media of a user are mounted, in listing
// order: "/media/<user>", "/run/media/<user>" and "/mnt"; only "/mnt" for an
// empty user.
std::vector<std::string> GuiDefaultMediaRoots(const std::string& user);
// Tests point the media roots at folders of their own; an empty function
// restores the default.
void GuiSetMediaRootsProvider(std::function<std::vector<std::string>(const std::string& user)> provider);
