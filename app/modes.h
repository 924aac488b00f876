// The modes a run of the program ends in; start-up runs exactly one of them
// and returns its exit code: 0 done, 1 failed, 2 invalid call.
#pragma once

#include "app/command_line.h"

#include <functional>

// Replicates a knowledge-base file with another file or with its partners, or
// the knowledge-base folder with a "tavri://" host, without a window.
int RunReplicateMode(const CommandLine& commandLine);

// Lists the instances on the LAN that offer knowledge bases, one line each on
// standard output. Reads neither settings nor identity.
int RunDiscoverMode(const CommandLine& commandLine);

// Creates a new knowledge base from an import manifest.
int RunImportMode(const CommandLine& commandLine);

// Offers the knowledge-base folder on the network until SIGINT or SIGTERM.
int RunServeMode(const CommandLine& commandLine);

// Runs the main window. The engine takes its own options from argc and argv;
// testMode (the flag "testmode") plays the tour and derives the exit code
// from the player.
int RunWindowMode(const CommandLine& commandLine, int argc, char* argv[], bool testMode);

// The code `run` returns; when memory runs out in it, a line in the log and
// 1 instead of an abort.
int EndOnOutOfMemory(const std::function<int()>& run);
