// The in-place editors of definition texts on any text. The first line of the
// input is the new name (or, when it starts with "|", the aliases separated
// by "|"); the rest is the definition. Whatever the layout, the edited text
// must read as the definition's object with just that member set, and a text
// that is no JSON object is refused with the result untouched. The raw
// scanners stay within the text.
#include "core/json.h"
#include "fuzz/fuzz_support.h"
#include "kbd/design_text.h"

namespace {

// Names come from text fields and are UTF-8; bytes that are not become '?'.
std::string Utf8Only(const std::string& s) {
    nlohmann::json probe;
    std::string err;
    if (JsonParse(JsonDump(nlohmann::json(s)), probe, err) && probe.get<std::string>() == s) return s;
    std::string out;
    for (char c : s) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
        out.push_back(s.substr(from, at - from));
    out.push_back(s.substr(from));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = FuzzText(data, size);
    const size_t lineEnd = input.find('\n');
    const std::string head = Utf8Only(input.substr(0, lineEnd));
    const std::string definition = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    const bool aliases = !head.empty() && head[0] == '|';
    const std::string key = aliases ? "alias" : "name";
    nlohmann::json value;
    std::vector<std::string> list;
    if (aliases) {
        list = Split(head.substr(1), '|');
        value = list;
    } else {
        value = head;
    }

    nlohmann::json parsed;
    std::string parseError;
    const bool isObject = JsonParse(definition, parsed, parseError) && parsed.is_object();

    std::string result = "unberührt";
    const bool ok = aliases ? KbFormSetAliases(definition, list, result) : KbDesignSetName(definition, head, result);
    FuzzRequire(ok == isObject, "accepted a text that is no JSON object, or refused an object");
    if (!ok) {
        FuzzRequire(result == "unberührt", "a refused text changed the result");
    } else {
        nlohmann::json expected = parsed;
        expected[key] = value;
        nlohmann::json edited;
        FuzzRequire(JsonParse(result, edited, parseError), "the edited text does not parse: " + parseError);
        FuzzRequire(edited == expected, "the edited text reads as another object:\n" + result);
    }

    for (const auto& [start, end] : findJsonKey(input, key))
        FuzzRequire(start <= end && end <= input.size(), "a value span outside the text");
    for (size_t start = 0; start < input.size(); start += 1 + input.size() / 8) {
        const size_t end = jsonValueEnd(input, start);
        FuzzRequire(end == std::string::npos || (end >= start && end <= input.size()), "a value end outside the text");
    }
    return 0;
}
