// Depth-limited, exception-free JSON parsing and safe writing.
#include "core/json.h"

int JsonTextDepth(const std::string& text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return deepest;
}

namespace {

template <class Json>
bool ParseLimited(const std::string& text, Json& out, std::string& err) {
    if (JsonTextDepth(text) > kJsonMaxDepth) {
        err = "zu tief verschachtelt (mehr als " + std::to_string(kJsonMaxDepth) + " Ebenen)";
        return false;
    }
    try {
        Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded()) {
            // Parse again with exceptions for the library's message; the text
            // is known to be bounded in depth, so this is safe.
            try {
                Json unused = Json::parse(text);
                (void)unused;
                err = "ungültiges JSON";
            } catch (const std::exception& e) {
                err = e.what();
            }
            return false;
        }
        out = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

template <class Json>
int ValueDepth(const Json& v) {
    if (!v.is_structured()) return 0;
    int deepest = 0;
    for (const auto& child : v) {
        int d = ValueDepth(child);
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

}  // namespace

bool JsonParse(const std::string& text, nlohmann::json& out, std::string& err) { return ParseLimited(text, out, err); }

bool JsonParse(const std::string& text, nlohmann::ordered_json& out, std::string& err) {
    return ParseLimited(text, out, err);
}

int JsonValueDepth(const nlohmann::json& value) { return ValueDepth(value); }

std::string JsonDump(const nlohmann::json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonDump(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
