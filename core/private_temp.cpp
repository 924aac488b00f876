// The private temporary folder: made on first use, removed whole.
#include "core/private_temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/uuid.h"

PrivateTempFolder::PrivateTempFolder(std::string prefix) : prefix_(std::move(prefix)) {}

PrivateTempFolder::~PrivateTempFolder() {
    if (folder_.empty()) return;
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(folder_, ec);
}

bool PrivateTempFolder::newFile(const std::string& stem, std::string& path, std::string& error) {
    if (folder_.empty()) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / (prefix_ + "-XXXXXX")).string();
        // mkdtemp writes the chosen name over the X's in place. folder_ is set only once it
        // succeeded, so after a failure the next call tries again.
        if (!mkdtemp(pattern.data())) {
            error = "Temporärer Ordner nicht angelegt: " + pattern + ": " + std::strerror(errno);
            return false;
        }
        folder_ = pattern;
    }
    const std::string file = folder_ + "/" + stem + "-" + Uuid::generate().toString();
    // O_EXCL makes an existing name an error rather than reusing that file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Temporäre Datei nicht angelegt: " + file + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    // Only the name is handed out, with the descriptor already closed; path stays unchanged on
    // failure.
    path = file;
    return true;
}
