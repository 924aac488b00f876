// UTF-8 file helpers over std::filesystem's error-code overloads.
#include "core/files.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

FILE* Utf8Fopen(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool Utf8FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::file_status st = fs::status(fs::path(path), ec);
    if (ec) return false;
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool Utf8Remove(const std::string& path) {
    std::error_code ec;
    fs::remove(fs::path(path), ec);
    return !Utf8FileExists(path);
}

int64_t Utf8FileSize(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    fs::file_status st = fs::status(p, ec);
    if (ec || st.type() != fs::file_type::regular) return -1;
    uintmax_t size = fs::file_size(p, ec);
    if (ec) return -1;
    return static_cast<int64_t>(size);
}

bool Utf8CreateDirectories(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    fs::create_directories(p, ec);
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() == fs::file_type::directory;
}

bool Utf8Rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(fs::path(from), fs::path(to), ec);
    return !ec;
}
