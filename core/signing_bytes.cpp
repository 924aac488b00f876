// Canonical signing bytes.
#include "core/signing_bytes.h"

void AppendSigningField(std::string&, const std::string&) {}
std::string KbSigningBytes(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&) { return {}; }
std::string KbEncodeList(std::vector<std::string>) { return {}; }
