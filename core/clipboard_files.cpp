// Clipboard file lists.
#include "core/clipboard_files.h"

bool KbClipboardFiles(const std::string&, std::vector<std::string>& paths) { paths.clear(); return false; }
