// KbClipboardFiles on any clipboard text. All or nothing: a text taken as a
// file list names only existing regular files by absolute paths, at least
// one; any other text gives an empty list. Seeds name the files of a fixed
// folder that the target makes on start.
#include "core/clipboard_files.h"
#include "core/files.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <filesystem>

namespace {

// The folder the seeds name: fixed, so the seeds stay valid from run to run.
const bool kFilesMade = [] {
    const std::string dir = "/tmp/tavri-fuzz-zwischenablage";
    std::error_code ec;
    std::filesystem::create_directories(dir + "/Ordner", ec);
    for (const char* name : {"a.txt", "Bericht 2026.pdf", "Grüße.txt"}) {
        const std::string path = dir + "/" + name;
        if (!Utf8FileExists(path)) FuzzWriteFile(path, "Inhalt");
    }
    return true;
}();

bool Absolute(const std::string& p) {
    return (!p.empty() && p[0] == '/') ||
           (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
            (p[2] == '/' || p[2] == '\\')) ||
           p.compare(0, 2, "\\\\") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)kFilesMade;
    std::vector<std::string> paths{"vorher"};
    if (!KbClipboardFiles(FuzzText(data, size), paths)) {
        FuzzRequire(paths.empty(), "a refused text left paths behind");
        FuzzRequire(!KbClipboardFiles(FuzzText(data, size), paths, KbClipboardFileMode::UrisOnly),
                    "the URI-only mode took a text the full mode refused");
        return 0;
    }
    FuzzRequire(!paths.empty(), "accepted without a file");
    for (const std::string& p : paths) {
        FuzzRequire(Absolute(p), "a relative path: " + p);
        FuzzRequire(p.find('\0') == std::string::npos, "a path with a zero byte names another file: " + p);
        FuzzRequire(Utf8FileSize(p) >= 0, "not an existing regular file: " + p);
    }
    // The URI-only mode takes a subset: whatever it accepts, the full mode
    // accepted with the same paths.
    std::vector<std::string> uris{"vorher"};
    if (KbClipboardFiles(FuzzText(data, size), uris, KbClipboardFileMode::UrisOnly))
        FuzzRequire(uris == paths, "the URI-only mode found other files");
    else
        FuzzRequire(uris.empty(), "a refused text left paths behind (URI-only)");
    return 0;
}
