// Scratch folder, file writes and property checks for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

struct ScratchDir {
    std::string path;
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavri-fuzz-XXXXXX";
        // mkdtemp fills in the six X in place, so templ must be writable and afterwards holds the
        // real name, such as /tmp/tavri-fuzz-a1B2c3.
        if (!mkdtemp(templ.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = templ;
    }
    ~ScratchDir() {
        // With the error code, a failed removal is ignored instead of throwing out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& FuzzScratchDir() {
    // Built once, on the first call; abort skips the destructor, so a broken property leaves the
    // folder behind.
    static ScratchDir dir;
    return dir.path;
}

void FuzzWriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write;
    // buffered bytes may also fail only here.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

void FuzzRequire(bool holds, const std::string& message) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", message.c_str());
    std::abort();
}
