// Changing one top-level member of a form or view definition text without
// throwing the author's layout away: only the bytes of the member's value
// change (or the member is inserted beside "name"), and every edit is proven
// by parsing the result. Only when no such edit works is the definition
// written anew.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// Set the top-level "name" / "alias" (an array of the aliases, possibly
// empty). False only when the text is not a JSON object; result is then
// untouched.
bool KbDesignSetName(const std::string& definition, const std::string& name, std::string& result);
bool KbFormSetAliases(const std::string& definition, const std::vector<std::string>& aliases, std::string& result);

bool replaceJsonMember(const std::string& definition, const std::string& key, const nlohmann::json& value,
                       std::string& result);

// (start, end) byte spans of the values of every occurrence of the key, at
// any depth, in text order.
std::vector<std::pair<size_t, size_t>> findJsonKey(const std::string& text, const std::string& key);

// The position just after the JSON value that starts at start, found by
// scanning raw text; std::string::npos when it has no end.
size_t jsonValueEnd(const std::string& text, size_t start);
