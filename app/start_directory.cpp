// The process-wide start directory.
#include "app/start_directory.h"

std::filesystem::path gStartDirectory;
