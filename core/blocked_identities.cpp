// The process-wide set of blocked identities and its reader of the settings.
#include "core/blocked_identities.h"

#include "core/ini_file.h"
#include "core/mutex.h"
#include "core/uuid.h"

namespace {

// Defined before the set, so it is destroyed after it.
CoreMutex gBlockedMutex;
std::set<std::string> gBlocked;

}  // namespace

void KbSetBlockedIdentities(const std::set<std::string>& uuids) {
    CoreLock lock(gBlockedMutex);
    if (&uuids != &gBlocked) gBlocked = uuids;
}

bool KbIsBlockedIdentity(const std::string& uuid) {
    if (uuid.empty()) return false;
    CoreLock lock(gBlockedMutex);
    return gBlocked.count(uuid) > 0;
}

std::set<std::string> KbBlockedFromIni(const IniFile& settings) {
    std::set<std::string> result;
    for (const auto& [key, value] : settings.entries("Gesperrt")) {
        if (value.find_first_not_of(" \t") == std::string::npos) continue;
        // Identity UUIDs are compared as lower-case text, so a key typed in
        // upper case must still block; a key that is no UUID blocks nobody.
        Uuid uuid{};
        if (Uuid::parse(key, uuid)) result.insert(uuid.toString());
    }
    return result;
}
