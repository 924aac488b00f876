// Which settings file a headless run uses, its default text on first use,
// absolute forms of command-line paths, and the identity a headless run signs
// and connects with.
#pragma once

#include "app/command_line.h"

#include <string>

class IniFile;
class Identity;

// The path made absolute against the current directory, not normalised and
// without resolving links; the input unchanged when that fails (an empty path).
std::string AbsolutePath(const std::string& path);

// "--settings" made absolute, else "tavri.ini" in the start directory, else
// empty (no settings file at all).
std::string SettingsPath(const CommandLine& commandLine);

// Writes the default settings text when nothing exists at the path and its
// folder is writable; logs what happened and never stops the caller.
void EnsureSettingsFile(const std::string& settingsPath);

// Loads the identity named by "--id", the settings' "File" in [Identity] or
// "default.id" beside the settings (creating it when missing) and installs
// the blocked identities. False, logged, when there is none or it is
// password-protected: without a window nobody can be asked.
bool LoadHeadlessIdentity(const CommandLine& commandLine, const std::string& settingsPath, const IniFile& settings,
                          Identity& identity);

// The steps every headless mode with settings takes first, in order:
// SettingsPath, EnsureSettingsFile, load (an unreadable file counts as empty),
// LoadHeadlessIdentity.
bool PrepareHeadlessRun(const CommandLine& commandLine, std::string& settingsPath, IniFile& settings,
                        Identity& identity);
