// The directory the program was started in.
#pragma once

#include <filesystem>

// Empty until main captures the working directory, before anything reads it;
// stays empty when the working directory cannot be read. The default settings
// file lives here, whichever directory a mode changes into later.
extern std::filesystem::path gStartDirectory;
