// The replication log file: appending with the cut of its older half,
// emptying and reading the last lines.
#include "replication/replication_log.h"

#include "core/durable_file.h"
#include "core/files.h"
#include "core/kb_now.h"

#include <cstdio>
#include <filesystem>

namespace {

// Whole file, read in pieces of 64 KiB; a file that cannot be opened is empty.
std::string ReadWhole(const std::string& path) {
    std::string bytes;
    FILE* f = Utf8Fopen(path, "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

bool ReplaceWith(const std::string& path, const std::string& bytes) {
    return DurableWriteFile(path, ".neu", bytes, true) == DurableWriteResult::ok;
}

}  // namespace

std::string ReplicationLog::pathFor(const std::string& settingsPath) {
    if (settingsPath.empty()) return "";
    std::filesystem::path folder = std::filesystem::path(settingsPath).parent_path();
    if (folder.empty()) return "replikation.log";
    return (folder / "replikation.log").string();
}

void ReplicationLog::setPath(const std::string& path) {
    CoreLock lock(mutex_);
    path_ = path;
    ++changeCount_;
}

std::string ReplicationLog::path() {
    CoreLock lock(mutex_);
    return path_;
}

void ReplicationLog::add(const std::string& kind, const std::string& text) {
    std::string clean = text;
    for (char& c : clean)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    std::string line = KbNow() + "\t" + kind + "\t" + clean + "\n";

    CoreLock lock(mutex_);
    if (path_.empty()) return;
    FILE* f = Utf8Fopen(path_, "ab", true);
    if (!f) return;
    fwrite(line.data(), 1, line.size(), f);
    long size = ftell(f);
    fclose(f);
    if (size > maxSize_) {
        // Keep the newest complete lines that fit into half the limit, so a
        // cut happens at most once per half limit of appended text.
        std::string bytes = ReadWhole(path_);
        int64_t length = static_cast<int64_t>(bytes.size());
        size_t from = length > maxSize_ / 2 ? static_cast<size_t>(length - maxSize_ / 2) : 0;
        size_t lf = bytes.find('\n', from);
        std::string kept = lf == std::string::npos ? std::string() : bytes.substr(lf + 1);
        ReplaceWith(path_, kept);  // a failed cut leaves the log as it was
    }
    ++changeCount_;
}

bool ReplicationLog::clear(std::string& err) {
    CoreLock lock(mutex_);
    if (path_.empty()) return true;
    if (!ReplaceWith(path_, "")) {
        err = "Kann " + path_ + " nicht schreiben";
        return false;
    }
    ++changeCount_;
    return true;
}

std::vector<ReplicationLogEntry> ReplicationLog::read(size_t n) {
    std::string bytes;
    {
        CoreLock lock(mutex_);
        if (path_.empty()) return {};
        bytes = ReadWhole(path_);
    }
    std::vector<ReplicationLogEntry> entries;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        size_t tab1 = bytes.find('\t', start);
        if (tab1 < end) {
            size_t tab2 = bytes.find('\t', tab1 + 1);
            if (tab2 < end)
                entries.push_back({bytes.substr(start, tab1 - start), bytes.substr(tab1 + 1, tab2 - tab1 - 1),
                                   bytes.substr(tab2 + 1, end - tab2 - 1)});
        }
        start = end + 1;
    }
    if (entries.size() > n) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(n));
    return entries;
}
