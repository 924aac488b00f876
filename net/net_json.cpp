// Tolerant readers of members of JSON that peers send.
#include "net/net_internal.h"

#include "core/identity.h"
#include "core/text.h"

// Reads single members out of a JSON value: each reader checks that the value is an object and
// that the member has the expected type, and otherwise falls back to the caller's default, or to
// false in the presence test.
std::string NetJsonText(const nlohmann::json& obj, const char* key, const std::string& def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return def;
    return it->get_ref<const std::string&>();
}

int64_t NetJsonInt(const nlohmann::json& obj, const char* key, int64_t def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end()) return def;
    // nlohmann's is_number_integer is also true for unsigned values, so the second test leaves
    // just the signed ones here.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
    // An unsigned value past the signed range keeps its bits, as the wire
    // carries sequence numbers.
    if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
    // Floating-point numbers end here too: 3.0 gives def, not 3.
    return def;
}

bool NetJsonBool(const nlohmann::json& obj, const char* key, bool def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) return def;
    return it->get<bool>();
}

std::string NetJsonPeerText(const nlohmann::json& obj, const char* key) {
    return ShownText(NetJsonText(obj, key), kIdentityNameMaxBytes);
}

// Tells a member sent as an empty string from a missing one.
bool NetJsonHasText(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string();
}
