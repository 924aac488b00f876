// Depth-limited, exception-free JSON parsing and safe writing.
#include "core/json.h"

#include <cstring>

size_t JsonStringEnd(const std::string& text, size_t from) {
    // Strings are most of a document's bytes: they are skipped quote to
    // quote. A quote closes the string when an even number of backslashes
    // stands right before it (each pair is one escaped backslash).
    const char* data = text.data();
    for (size_t at = from; at < text.size();) {
        const void* hit = std::memchr(data + at, '"', text.size() - at);
        if (!hit) break;
        const size_t quote = static_cast<size_t>(static_cast<const char*>(hit) - data);
        size_t backslashes = 0;
        while (quote - backslashes > from && data[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        at = quote + 1;
    }
    return text.size();
}

int JsonTextDepth(const std::string& text, int limit) {
    return JsonTextDepthFrom(
        0, limit, [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; },
        [&text](size_t from) { return JsonStringEnd(text, from); });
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
