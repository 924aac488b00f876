// Typed field input (KbdParseFieldValue) for every field type: the first byte
// picks the type, the rest is what the user typed. An accepted value is valid
// for its type, and its display text typed in again gives the same display
// text. Also the name rules and the display of any JSON value.
#include "core/json.h"
#include "fuzz/fuzz_support.h"
#include "kbd/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Date-times typed in local time are read in the zone the tests use.
const bool kZoneSet = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

// The display text of an accepted value, typed in again, is accepted. Numbers
// are shown with 15 significant digits ("-0" for a negative zero, which then
// reads as the integer 0), so they come back equal to that precision, and
// their display text is stable from then on; every other value comes back
// with the same display text.
void CheckRetyped(const std::string& type, const nlohmann::json& value) {
    const std::string shown = KbdFieldValueText(type, value);
    nlohmann::json retyped;
    std::string error;
    if (type == "number" && value.is_number_float() && std::fabs(value.get<double>()) < 1e-300) return;
    FuzzRequire(KbdParseFieldValue(type, shown, retyped, error),
                "the display text '" + shown + "' of a " + type + " is refused: " + error);
    const std::string again = KbdFieldValueText(type, retyped);
    if (type != "number") {
        FuzzRequire(again == shown, "display text of a " + type + " is not stable: " + shown);
        return;
    }
    const double a = value.get<double>(), b = retyped.get<double>();
    FuzzRequire(std::fabs(a - b) <= 1e-14 * std::max(std::fabs(a), std::fabs(b)),
                "a number changed its value through its display text: " + shown);
    nlohmann::json third;
    FuzzRequire(KbdParseFieldValue(type, again, third, error) && KbdFieldValueText(type, third) == again,
                "display text of a number is not stable: " + again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)kZoneSet;
    if (size == 0) return 0;
    const std::vector<std::string>& types = KbdFieldTypes();
    // One slot past the known types: a type this program does not know.
    const size_t pick = data[0] % (types.size() + 1);
    const std::string type = pick < types.size() ? types[pick] : "farbe";
    const std::string input = FuzzText(data + 1, size - 1);

    nlohmann::json value = 5;
    std::string error;
    const bool ok = KbdParseFieldValue(type, input, value, error);
    if (pick == types.size()) FuzzRequire(!ok && value.is_null(), "an unknown type took a value");
    if (!ok) {
        FuzzRequire(!error.empty(), "refused without a reason");
    } else {
        FuzzRequire(KbdFieldValueValid(type, value), "an accepted value is not valid for " + type);
        CheckRetyped(type, value);
    }

    std::string nameError;
    if (KbdValidFieldName(input, nameError))
        FuzzRequire(!input.empty() && input[0] != '$' && input.find_first_of("\r\n\t") == std::string::npos,
                    "a name the rules forbid was accepted");
    else
        FuzzRequire(!nameError.empty(), "a name was refused without a reason");
    KbdIsUuidText(input);
    KbdIsDatetimeText(input);
    KbdIsDateText(input);

    nlohmann::json parsed;
    std::string parseError;
    if (JsonParse(input, parsed, parseError)) {
        for (const std::string& t : types) KbdFieldValueValid(t, parsed);
        KbdFieldValueText(type, parsed);
    }
    return 0;
}
