// The identity file: stubs until implemented.
#include "core/identity.h"

bool Identity::save(const std::string&, std::string&) const { return false; }
bool Identity::load(const std::string&, Identity&, std::string&) { return false; }
bool Identity::loadOrCreate(const std::string&, const std::string&, Identity&, bool&, std::string&) { return false; }
