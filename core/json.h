// JSON reading and writing shared by every reader of outside text (files and
// peers): a nesting-depth limit so that no text can overflow the stack, no
// exception escapes, and writing never throws on bytes that are not UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Deeper texts are refused before the library sees them. Every value that is
// built from a parsed text is therefore at most this deep, so recursive
// copies, walks and writes of it are bounded too.
constexpr int kJsonMaxDepth = 128;

// Parses text into out. On failure returns false with the library's message
// (or a German note on the depth) in err; readers wrap it in their own
// "invalid" message. Never throws.
bool JsonParse(const std::string& text, nlohmann::json& out, std::string& err);
bool JsonParse(const std::string& text, nlohmann::ordered_json& out, std::string& err);

// Where the string whose text starts at `from` (just after its opening
// quote) ends: the index of its closing quote, one not escaped by a
// backslash; text.size() when the string is not closed.
size_t JsonStringEnd(const std::string& text, size_t from);

// The nesting depth of a JSON text as written: brackets and braces outside
// strings. Stops counting once past limit.
int JsonTextDepth(const std::string& text, int limit = kJsonMaxDepth);

// The same from index i of a text read through at(i) (its byte, or -1 at or
// past the end) and stringEnd(from) (as JsonStringEnd), for a text that is
// not in memory whole.
template <class At, class StringEnd>
int JsonTextDepthFrom(size_t i, int limit, At&& at, StringEnd&& stringEnd) {
    int depth = 0, deepest = 0;
    for (int c; (c = at(i)) >= 0; ++i) {
        if (c == '"') {
            i = stringEnd(i + 1);
        } else if (c == '[' || c == '{') {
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

// Nesting depth of a value (a scalar is 0, an empty array 1).
int JsonValueDepth(const nlohmann::json& value);

// Compact text; invalid UTF-8 in strings is replaced by U+FFFD instead of
// throwing. indent as for nlohmann's dump.
std::string JsonDump(const nlohmann::json& value, int indent = -1);
std::string JsonDump(const nlohmann::ordered_json& value, int indent = -1);
