// The private folder a benchmark binary writes its files into, removed with
// its files when the run ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& BenchDir() {
    struct Folder {
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "tavri-bench-XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            path = pattern;
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}
