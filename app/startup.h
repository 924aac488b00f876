// Start-up: from the process arguments to the exit code of the one mode run.
#pragma once

#include "app/command_line.h"

#include <string>

// The modes start-up can choose, in the order in which they are tried.
enum class StartMode { Replicate, Import, Discover, Serve, Window };

// First match wins: replicate, then import or discover (import when both are
// asked for), then serve, else the window. Every switch counts as flag or as
// option, since a following plain word turns a flag into an option.
StartMode ChooseStartMode(const CommandLine& commandLine);

// The usage text printed for "--help", ending with a line feed.
extern const char* const kUsageText;

// The whole start-up: parse, remember the start directory, answer "--help",
// redirect the log, banner, library self-test, versions, then the chosen
// mode. Returns the process exit code.
int TavriMain(int argc, char* argv[]);

// The same with the library check given by the caller, so a failing one can
// be stood in (LibrarySelfTest is the program's).
using LibraryCheck = bool (*)(std::string& error);
int TavriMain(int argc, char* argv[], LibraryCheck libraryCheck);
