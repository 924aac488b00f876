// Time stamps in UTC with milliseconds.
#include "core/kb_now.h"

#include <cstdio>
#include <ctime>

std::string KbTimeText(std::chrono::system_clock::time_point when) {
    // Milliseconds truncated, never rounded: a stamp must not lie in the future.
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    int64_t seconds = ms / 1000;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char date[40];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    int millis = static_cast<int>(ms - seconds * 1000);
    char text[48];
    snprintf(text, sizeof text, "%s.%03dZ", date, millis);
    return text;
}

std::string KbNow() { return KbTimeText(std::chrono::system_clock::now()); }
