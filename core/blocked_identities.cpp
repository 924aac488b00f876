// Blocked identities.
#include "core/blocked_identities.h"
#include "core/ini_file.h"

void KbSetBlockedIdentities(const std::set<std::string>&) {}
bool KbIsBlockedIdentity(const std::string&) { return false; }
std::set<std::string> KbBlockedFromIni(const IniFile&) { return {}; }
