// Time-stamped log lines, log redirection and the progress forwarders.
#include "app/log_output.h"

#include "app/log_output_internal.h"
#include "core/files.h"
#include "core/log_text.h"

#include <SDL.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>

namespace {

const char* PriorityName(int priority) {
    switch (priority) {
    case 1:
        return "VERBOSE";
    case 2:
        return "DEBUG";
    case 3:
        return "INFO";
    case 4:
        return "WARN";
    case 5:
        return "ERROR";
    case 6:
        return "CRITICAL";
    default:
        return "";
    }
}

// "YYYY-mm-dd HH:MM:SS.mmm" in local time; the date-time part empty when
// the time cannot be converted.
struct Stamp {
    char text[48] = {};
    Stamp(time_t seconds, long microseconds) {
        char when[32] = {};
        struct tm local;
        if (localtime_r(&seconds, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        snprintf(text, sizeof text, "%s.%03d", when, static_cast<int>(microseconds / 1000));
    }
};

// One line, handed to `put` in pieces: the stamp and a blank (when given),
// the priority, ": ", the message and a line feed. The message goes through
// a buffer on the stack, cleaned byte by byte: one message, one line,
// whatever outside text it quotes.
template <class Put>
void ComposeLine(const char* stamp, int priority, const char* message, Put put) {
    if (stamp) {
        put(stamp, std::strlen(stamp));
        put(" ", 1);
    }
    const char* name = PriorityName(priority);
    put(name, std::strlen(name));
    put(": ", 2);
    char chunk[4096];
    size_t n = 0;
    for (const char* p = message ? message : ""; *p; ++p) {
        chunk[n++] = LogCleanChar(*p);
        if (n == sizeof chunk) {
            put(chunk, n);
            n = 0;
        }
    }
    chunk[n++] = '\n';
    put(chunk, n);
}

// The line to standard error under the stream's lock, which keeps lines of
// concurrent threads whole.
void WriteLine(const char* stamp, int priority, const char* message) {
    flockfile(stderr);
    ComposeLine(stamp, priority, message, [](const char* bytes, size_t n) { fwrite_unlocked(bytes, 1, n, stderr); });
    fflush_unlocked(stderr);
    funlockfile(stderr);
}

}  // namespace

std::string LogLine(time_t seconds, long microseconds, int priority, const char* message) {
    std::string line;
    ComposeLine(Stamp(seconds, microseconds).text, priority, message,
                [&](const char* bytes, size_t n) { line.append(bytes, n); });
    return line;
}

void LogOutput(void*, int, SDL_LogPriority priority, const char* message) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    WriteLine(Stamp(now.tv_sec, now.tv_usec).text, priority, message);
}

void PlainLogOutput(void*, int, SDL_LogPriority priority, const char* message) {
    WriteLine(nullptr, priority, message);
}

void RedirectLogTo(const std::string& path) {
    FILE* probe = Utf8Fopen(path, "w", true);
    if (!probe) return;
    fclose(probe);
    // Both streams append, so what each writes lands after what the other
    // wrote, whatever their buffers did.
    bool outFollows = freopen(path.c_str(), "a", stdout) != nullptr;
    bool errFollows = freopen(path.c_str(), "a", stderr) != nullptr;
    if (!outFollows || !errFollows) return;
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    SDL_LogSetOutputFunction(LogOutput, nullptr);
}

void LogReplicationProgress(const std::string& text) { SDL_Log("Replikation: %s", LogCleanText(text).c_str()); }

void LogImportProgress(const std::string& text) { SDL_Log("Import: %s", LogCleanText(text).c_str()); }

void LogNetProgress(const std::string& text) { SDL_Log("Netz: %s", LogCleanText(text).c_str()); }
