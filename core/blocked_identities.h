// The identities blocked on this computer: one process-wide set, read by the
// store and the network threads, published from the settings section "Gesperrt".
#pragma once

#include <set>
#include <string>

class IniFile;

// Replaces the whole set by a copy of uuids.
void KbSetBlockedIdentities(const std::set<std::string>& uuids);
// Exact lookup; the empty text is never blocked.
bool KbIsBlockedIdentity(const std::string& uuid);
// The UUIDs of the "Gesperrt" entries whose value is not blank, lower-cased;
// keys that are not UUIDs are ignored.
std::set<std::string> KbBlockedFromIni(const IniFile& settings);
