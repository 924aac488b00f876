// The network side of the headless modes: the callbacks of the headless
// server, and host replication.
#pragma once

#include "app/command_line.h"
#include "net/server.h"

#include <string>

// The folder the headless server offers, read from the settings file anew at
// every call, so a changed folder takes effect with the next session.
std::string ServeFolderFor(const std::string& settingsPath);

// Whether a connecting peer is granted in the settings file (read anew);
// keeps a granted peer's name current and records a refused peer under
// "NetRequests". Peer texts are cleaned before they reach the file.
bool IsGrantedPeer(const std::string& settingsPath, const NetPeer& peer);

// Replicates the knowledge-base folder with the computer named by host (the
// text after "tavri://"); remembers a computer on first contact. Returns the
// exit code: 0 done, 1 failed.
int RunHostReplicateMode(const CommandLine& commandLine, const std::string& host);
