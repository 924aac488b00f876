// UTF-8 file helpers over std::filesystem's error-code overloads.
#include "core/files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The system takes a path up to its first zero byte: "a.txt\0.exe" would
// act on "a.txt". Such a path names no file at all.
bool Nameable(const std::string& path) { return path.find('\0') == std::string::npos; }

}  // namespace

FILE* Utf8Fopen(const std::string& path, const char* mode) {
    if (!Nameable(path)) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(path.c_str(), mode);
}

bool Utf8FileExists(const std::string& path) {
    if (path.empty() || !Nameable(path)) return false;
    std::error_code ec;
    fs::file_status st = fs::status(fs::path(path), ec);
    if (ec) return false;
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool Utf8Remove(const std::string& path) {
    if (!Nameable(path)) return true;
    std::error_code ec;
    fs::remove(fs::path(path), ec);
    return !Utf8FileExists(path);
}

int64_t Utf8FileSize(const std::string& path) {
    if (!Nameable(path)) return -1;
    std::error_code ec;
    fs::path p(path);
    fs::file_status st = fs::status(p, ec);
    if (ec || st.type() != fs::file_type::regular) return -1;
    uintmax_t size = fs::file_size(p, ec);
    if (ec) return -1;
    return static_cast<int64_t>(size);
}

bool Utf8CreateDirectories(const std::string& path) {
    if (!Nameable(path)) return false;
    std::error_code ec;
    fs::path p(path);
    fs::create_directories(p, ec);
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() == fs::file_type::directory;
}

bool Utf8Rename(const std::string& from, const std::string& to) {
    if (!Nameable(from) || !Nameable(to)) return false;
    std::error_code ec;
    fs::rename(fs::path(from), fs::path(to), ec);
    return !ec;
}
