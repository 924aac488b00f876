// Whether a clipboard text is a list of files, as file managers put there
// (text/uri-list, the GNOME form, or plain absolute paths).
#pragma once

#include <string>
#include <vector>

enum class KbClipboardFileMode {
    UrisAndPaths,  // "file://" entries and plain absolute paths
    UrisOnly,      // only "file://" entries: a text that names a file stays text
};

// True when every entry names an existing regular file (at least one); paths
// then holds them in text order. On false, paths is empty.
bool KbClipboardFiles(const std::string& text, std::vector<std::string>& paths,
                      KbClipboardFileMode mode = KbClipboardFileMode::UrisAndPaths);
