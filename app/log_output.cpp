// Time-stamped log lines, log redirection and the progress forwarders.
#include "app/log_output.h"

#include "app/log_output_internal.h"
#include "core/files.h"
#include "core/log_text.h"

#include <SDL.h>
#include <sys/time.h>

#include <cstdio>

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

}  // namespace

std::string LogLine(time_t seconds, long microseconds, int priority, const char* message) {
    char when[32] = {};
    struct tm local;
    if (localtime_r(&seconds, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    int millis = static_cast<int>(microseconds / 1000);
    std::string line = when;
    char fraction[8];
    snprintf(fraction, sizeof fraction, ".%03d ", millis);
    line += fraction;
    line += PriorityName(priority);
    line += ": ";
    // One message, one line, whatever outside text it quotes.
    line += LogCleanText(message ? message : "");
    line += '\n';
    return line;
}

void LogOutput(void*, int, SDL_LogPriority priority, const char* message) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    std::string line = LogLine(now.tv_sec, now.tv_usec, priority, message);
    // One stdio call per line: the stream's lock keeps lines of concurrent
    // threads whole.
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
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
