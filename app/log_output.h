// The program's log: every message goes through SDL_Log and out through one
// of the two output functions here, never SDL's own, so that whatever text a
// message quotes (a name from a peer, a title, a screenplay's text) cannot
// start a line of its own. The start-up installs PlainLogOutput before the
// first message; with "--log" it redirects standard output and error into a
// file and installs LogOutput, which gives each message a local time stamp.
#pragma once

#include <SDL_log.h>

#include <string>

// An SDL log output function (install with null user data). Writes one line
// "YYYY-mm-dd HH:MM:SS.mmm PRIORITY: message" to standard error and flushes,
// every control byte of the message (line breaks and all) as a blank. Keeps
// no state and takes no memory from the heap, so any thread may log through
// it, also after an allocation failed.
void LogOutput(void* userdata, int category, SDL_LogPriority priority, const char* message);
// The same without the time stamp: "PRIORITY: message", the line SDL's own
// output function writes, cleaned alike.
void PlainLogOutput(void* userdata, int category, SDL_LogPriority priority, const char* message);

// Empties the file at path, then appends standard output and standard error
// to it. Only when both streams follow the file are they made unbuffered and
// LogOutput installed; a file that cannot be created leaves everything as it
// was, silently (there is nowhere yet to report it).
void RedirectLogTo(const std::string& path);

// Progress forwarders for the headless modes: each logs its category word,
// a colon, a blank and the text unaltered. Stateless; callable from any thread.
void LogReplicationProgress(const std::string& text);
void LogImportProgress(const std::string& text);
void LogNetProgress(const std::string& text);
