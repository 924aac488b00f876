// In-place edits of definition texts, and the integer rule and the refusal
// the definition parsers share.
#include "kbd/design_text.h"

#include "core/json.h"
#include "kbd/kbd_internal.h"

#include <stdexcept>

using nlohmann::json;

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Position after a string that opens at start (a quotation mark), or npos.
size_t StringEnd(const std::string& text, size_t start) {
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string::npos;
}

bool ParsesTo(const std::string& candidate, const json& expected) {
    json parsed;
    std::string ignored;
    return JsonParse(candidate, parsed, ignored) && parsed.is_object() && parsed == expected;
}

}  // namespace

bool KbPositiveInteger(const json& value, uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        if (v < 1) return false;
        out = uint64_t(v);
    } else {
        return false;
    }
    return out >= 1;
}

void KbdRefuse(const std::string& message) { throw std::runtime_error(message); }

bool KbdIsNonEmptyString(const json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

size_t jsonValueEnd(const std::string& text, size_t start) {
    if (start >= text.size()) return std::string::npos;
    char first = text[start];
    if (first == '"') return StringEnd(text, start);
    if (first == '[' || first == '{') {
        int depth = 0;
        for (size_t i = start; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"') {
                size_t end = StringEnd(text, i);
                if (end == std::string::npos) return end;
                i = end - 1;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 0) return i + 1;
            }
        }
        return std::string::npos;
    }
    size_t i = start;
    while (i < text.size() && text[i] != ']' && text[i] != '}' && text[i] != ',' && !IsJsonSpace(text[i])) ++i;
    return i;
}

std::vector<std::pair<size_t, size_t>> findJsonKey(const std::string& text, const std::string& key) {
    std::vector<std::pair<size_t, size_t>> spans;
    const std::string needle = JsonDump(json(key));
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        size_t i = at + needle.size();
        while (i < text.size() && IsJsonSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != ':') continue;
        ++i;
        while (i < text.size() && IsJsonSpace(text[i])) ++i;
        size_t end = jsonValueEnd(text, i);
        if (end == std::string::npos) continue;
        spans.emplace_back(i, end);
    }
    return spans;
}

bool replaceJsonMember(const std::string& definition, const std::string& key, const json& value, std::string& result) {
    json parsed;
    std::string ignored;
    if (!JsonParse(definition, parsed, ignored) || !parsed.is_object()) return false;
    const bool had = parsed.contains(key);
    // The value as it will read back: bytes that are not UTF-8 become U+FFFD
    // in the text, so the expected object must hold them that way too.
    const std::string valueText = JsonDump(value);
    json written;
    if (!JsonParse(valueText, written, ignored)) written = value;
    json expected = parsed;
    expected[key] = std::move(written);

    // An occurrence inside a nested object (a field's "name") or an earlier
    // duplicate the reader ignores gives another object and is skipped.
    for (const auto& [start, end] : findJsonKey(definition, key)) {
        std::string candidate = definition.substr(0, start) + valueText + definition.substr(end);
        if (ParsesTo(candidate, expected)) {
            result = std::move(candidate);
            return true;
        }
    }
    if (!had) {
        // The new member goes on the line of the top-level name, right after its value.
        for (const auto& span : findJsonKey(definition, "name")) {
            size_t end = span.second;
            std::string candidate =
                definition.substr(0, end) + ", " + JsonDump(json(key)) + ": " + valueText + definition.substr(end);
            if (ParsesTo(candidate, expected)) {
                result = std::move(candidate);
                return true;
            }
        }
    }
    result = JsonDump(expected, 2);
    return true;
}

bool KbDesignSetName(const std::string& definition, const std::string& name, std::string& result) {
    return replaceJsonMember(definition, "name", json(name), result);
}

bool KbFormSetAliases(const std::string& definition, const std::vector<std::string>& aliases, std::string& result) {
    json list = json::array();
    for (const std::string& a : aliases) list.push_back(a);
    return replaceJsonMember(definition, "alias", list, result);
}
