// The replication log "replikation.log" beside the settings file: one line per
// event (time, kind word, text), appended in place and kept below a size limit
// by cutting off its older half. Written from the server's threads and the
// window's thread alike.
#pragma once

#include "core/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One parsed line of the log.
struct ReplicationLogEntry {
    std::string time;  // the KbNow text as written
    std::string kind;  // "von Hand", "automatisch", "Partner", "Server", "Freigabe"
    std::string text;
};

class ReplicationLog {
public:
    ReplicationLog() = default;
    ReplicationLog(const ReplicationLog&) = delete;
    ReplicationLog& operator=(const ReplicationLog&) = delete;

    // The log beside a settings file; empty for an empty settings path.
    static std::string pathFor(const std::string& settingsPath);

    // An empty path switches the log off: nothing is written or read.
    void setPath(const std::string& path);
    std::string path();

    // Appends "time TAB kind TAB text LF"; TAB, LF and CR in the text become
    // blanks so that one event stays one line. Never reports a failure.
    void add(const std::string& kind, const std::string& text);
    // Empties the log; false with "Kann <path> nicht schreiben".
    bool clear(std::string& err);
    // The last n entries, oldest first. Lines with fewer than two TABs are skipped.
    std::vector<ReplicationLogEntry> read(size_t n);

    // Raised after every change of the file or the path; read without the
    // lock by whoever shows the log and refills its view when it moved.
    int64_t changeCount() const { return changeCount_.load(); }

    static constexpr int64_t kMaxSize = 1048576;

private:
    std::string path_;
    int64_t maxSize_ = kMaxSize;
    CoreMutex mutex_;
    std::atomic<int64_t> changeCount_{0};
};
