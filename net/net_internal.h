// Helpers shared by the network files and nobody else.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

// Sets SIGPIPE to be ignored on the first call in the process.
void NetIgnoreSigpipe();

// Tolerant readers of members of peers' JSON: a missing member or one of
// another type gives the default, never an exception.
std::string NetJsonText(const nlohmann::json& obj, const char* key, const std::string& def = "");
int64_t NetJsonInt(const nlohmann::json& obj, const char* key, int64_t def = 0);
bool NetJsonBool(const nlohmann::json& obj, const char* key, bool def = false);
// Whether the member exists with the wanted type.
bool NetJsonHasText(const nlohmann::json& obj, const char* key);
bool NetJsonHasInt(const nlohmann::json& obj, const char* key);
