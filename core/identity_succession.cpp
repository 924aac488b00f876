// Identity successions: stubs until implemented.
#include "core/identity.h"

std::string Identity::successionBytes(const std::string&, const std::string&, const std::string&, const std::string&) { return {}; }
bool Identity::succession(const Identity&, const Identity&, IdentitySuccession&, std::string&) { return false; }
std::vector<Identity> Identity::predecessors() const { return {}; }
