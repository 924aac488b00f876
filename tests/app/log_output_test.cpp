// Log lines with their time stamps and the progress forwarders.
#include "app/log_output.h"
#include "app/log_output_internal.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Pins the exact text of log lines: LogLine is compared with full expected lines, and the progress
// forwarders are run with SDL's log output redirected into gCaptured. The first test fixes the
// process time zone, because the stamps are local time. The second saves SDL's output function,
// installs Capture, logs, and puts the saved one back before comparing.
TEST(LogLine, StampsLocalTimeMillisecondsAndPriority) {
    // The expectations are Berlin wall-clock times, winter and summer.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take over the TZ value just set; the zone then stays for the rest of the
    // process.
    tzset();
    struct Case {
        time_t seconds;
        long micros;
        int priority;
        const char* message;
        const char* line;
    };
    // 1700000000 is 22:13:20 UTC, so 23:13:20 in winter; 1720000000 is 09:46:40 UTC, so 11:46:40
    // in summer. Microseconds are cut, not rounded: 999999 gives .999 and 1999 gives .001.
    // Priorities 0 and 7 have no name, which leaves the space before the colon.
    const Case cases[] = {
        {1700000000, 0, SDL_LOG_PRIORITY_INFO, "Hallo", "2023-11-14 23:13:20.000 INFO: Hallo\n"},
        {1720000000, 999999, SDL_LOG_PRIORITY_INFO, "x", "2024-07-03 11:46:40.999 INFO: x\n"},
        {1720000000, 1999, SDL_LOG_PRIORITY_INFO, "x", "2024-07-03 11:46:40.001 INFO: x\n"},
        {1700000000, 42000, SDL_LOG_PRIORITY_VERBOSE, "m", "2023-11-14 23:13:20.042 VERBOSE: m\n"},
        {1700000000, 0, SDL_LOG_PRIORITY_DEBUG, "m", "2023-11-14 23:13:20.000 DEBUG: m\n"},
        {1700000000, 0, SDL_LOG_PRIORITY_WARN, "m", "2023-11-14 23:13:20.000 WARN: m\n"},
        {1700000000, 0, SDL_LOG_PRIORITY_ERROR, "m", "2023-11-14 23:13:20.000 ERROR: m\n"},
        {1700000000, 0, SDL_LOG_PRIORITY_CRITICAL, "m", "2023-11-14 23:13:20.000 CRITICAL: m\n"},
        {1700000000, 0, 0, "m", "2023-11-14 23:13:20.000 : m\n"},
        {1700000000, 0, 7, "m", "2023-11-14 23:13:20.000 : m\n"},
        {1700000000, 0, SDL_LOG_PRIORITY_INFO, "100% fertig %s", "2023-11-14 23:13:20.000 INFO: 100% fertig %s\n"},
        {1700000000, 0, SDL_LOG_PRIORITY_INFO, "", "2023-11-14 23:13:20.000 INFO: \n"},
        // One message is one line, whatever it quotes.
        {1700000000, 0, SDL_LOG_PRIORITY_INFO, "a\nINFO: b\r\tc", "2023-11-14 23:13:20.000 INFO: a INFO: b  c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LogLine(c.seconds, c.micros, c.priority, c.message), c.line);
    }
}

std::vector<std::string> gCaptured;

// Copies the text, since SDL's message buffer need not outlast the callback.
void Capture(void*, int, SDL_LogPriority, const char* message) { gCaptured.emplace_back(message); }

TEST(ProgressForwarders, PrefixTheirCategoryAndKeepTheTextOnOneLine) {
    SDL_LogOutputFunction previous = nullptr;
    void* previousData = nullptr;
    SDL_LogGetOutputFunction(&previous, &previousData);
    SDL_LogSetOutputFunction(Capture, nullptr);
    gCaptured.clear();
    LogReplicationProgress("3 von 7 Datens\xc3\xa4tzen");
    LogImportProgress("");
    LogNetProgress("100% fertig %s %d");
    // Outside text neither adds lines nor cuts the one it is in.
    LogNetProgress(std::string("Verbunden: A\nINFO: Netz: B\0C", 28));
    SDL_LogSetOutputFunction(previous, previousData);
    // The explicit length 28 in the last call carries the text past its NUL byte to the final C;
    // the newline and the NUL each come out as one space. The percent signs come through
    // unchanged, so messages are not used as format strings.
    const std::vector<std::string> expected = {
        "Replikation: 3 von 7 Datens\xc3\xa4tzen",
        "Import: ",
        "Netz: 100% fertig %s %d",
        "Netz: Verbunden: A INFO: Netz: B C",
    };
    EXPECT_EQ(gCaptured, expected);
}

}  // namespace
