// Field types, value checks, typed input, display texts and field names.
#include "kbd/fields.h"

#include "core/json.h"
#include "core/text.h"
#include "kbd/kbd_internal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

using nlohmann::json;

namespace {

// Turns what a user types into JSON values of six field types, and values back into display text.
// KbdParseFieldValue drives the input side: ParseByType picks the parser for the type name, then
// KbdFieldValueValid judges the result by the same shape tests that apply to stored values. The
// scanner and the strict number parsers serve that path alone. Lookup and KbdSetField compare
// names through KbdFieldKey, so its rule decides which spellings mean the same field.
constexpr size_t kMaxFieldTextBytes = 65536;
constexpr size_t kMaxNameChars = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space as the C library's "C" locale knows it.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A strict signed 64-bit decimal integer: optional sign, at least one digit,
// nothing else, no overflow.
bool ParseInt64(const std::string& s, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    uint64_t magnitude = 0;
    // The negative range reaches one further, so -9223372036854775808 is accepted and
    // +9223372036854775808 is not.
    const uint64_t limit =
        negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return false;
        uint64_t d = uint64_t(s[i] - '0');
        // Refuses a digit before multiplying, so magnitude cannot wrap. For positive input and
        // magnitude 922337203685477580, digit 7 gives (limit - 7) / 10 = 922337203685477580 and
        // passes; digit 8 gives 922337203685477579 and is refused.
        if (magnitude > (limit - d) / 10) return false;
        magnitude = magnitude * 10 + d;
    }
    // Negates in unsigned arithmetic, because the magnitude 2^63 has no positive int64_t that
    // could be negated.
    out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

// A decimal floating-point number over the whole text: no hexadecimal forms,
// no inf or nan, no range error. Independent of the process locale.
bool ParseDouble(const std::string& s, double& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars accepts a minus but no plus, so the plus is dropped here. Without the second test
    // "+-5" would be read as -5.
    if (b != e && *b == '+') {
        ++b;
        if (b != e && (*b == '+' || *b == '-')) return false;
    }
    if (b == e) return false;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
    if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Reads numbers the way scanf's %d does: white space skipped before the
// number, an optional sign, then digits. Values saturate instead of
// overflowing; the range checks that follow refuse them.
class NumberScanner {
public:
    // Keeps a reference, so the string must outlive the scanner and stay unchanged while it reads.
    explicit NumberScanner(const std::string& s) : s_(s) {}
    // Writes out and moves pos_ only on success, so a failed call leaves the caller's preset and
    // the position as they were. White space is skipped before a number, not after it: "2026- 12"
    // reads on, "2026 -12" fails at the literal '-'.
    bool number(long long& out) {
        size_t i = pos_;
        while (i < s_.size() && IsCSpace(s_[i])) ++i;
        bool negative = false;
        if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) negative = s_[i++] == '-';
        if (i >= s_.size() || !IsDigit(s_[i])) return false;
        long long v = 0;
        for (; i < s_.size() && IsDigit(s_[i]); ++i) {
            // Digits past the cap are consumed but dropped: 12345678901234 ends as 1234567890123,
            // still far beyond the int range.
            if (v < 1000000000000LL) v = v * 10 + (s_[i] - '0');
        }
        out = negative ? -v : v;
        pos_ = i;
        return true;
    }
    bool literal(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void skipSpace() {
        while (pos_ < s_.size() && IsCSpace(s_[pos_])) ++pos_;
    }
    bool atEnd() const { return pos_ == s_.size(); }

private:
    const std::string& s_;
    size_t pos_ = 0;
};

std::string Format(const char* pattern, long long a, long long b, long long c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a, b, c);
    return buf;
}

bool ParseDatetime(const std::string& work, json& value, std::string& error) {
    // Text already in the stored UTC form passes unchanged. The scanner below would stop at its
    // "T" and refuse it.
    if (KbdIsDatetimeText(work)) {
        value = work;
        return true;
    }
    const std::string shape = "Zeitpunkt wie 2026-12-24 18:30 (Ortszeit) erwartet: " + work;
    NumberScanner sc(work);
    long long year, month, day, hour, minute, second = 0;
    if (!sc.number(year) || !sc.literal('-') || !sc.number(month) || !sc.literal('-') || !sc.number(day)) {
        error = shape;
        return false;
    }
    sc.skipSpace();
    if (!sc.number(hour) || !sc.literal(':') || !sc.number(minute)) {
        error = shape;
        return false;
    }
    // Seconds are optional; what follows the minutes without ":" and digits is
    // not read at all, but a character after the seconds is refused.
    if (sc.literal(':')) {
        if (sc.number(second) && !sc.atEnd()) {
            error = shape;
            return false;
        }
    }
    const std::string invalid = "ungültiger Zeitpunkt: " + work;
    // The year bounds keep year - 1900 within int for tm_year. The lower bounds also catch signs
    // the scanner lets through, as in "2026--3-24".
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || year < std::numeric_limits<int>::min() + 1900LL ||
        year > std::numeric_limits<int>::max()) {
        error = invalid;
        return false;
    }
    std::tm local{};
    local.tm_year = int(year - 1900);
    local.tm_mon = int(month - 1);
    local.tm_mday = int(day);
    local.tm_hour = int(hour);
    local.tm_min = int(minute);
    local.tm_sec = int(second);
    local.tm_isdst = -1;  // the zone's rules decide daylight saving time
    // mktime returns -1 for a failure and also for the valid second before the epoch, 1969-12-31
    // 23:59:59 UTC. errno tells them apart, so it must be cleared first.
    errno = 0;
    std::time_t t = std::mktime(&local);
    std::tm utc{};
    if ((t == std::time_t(-1) && errno != 0) || !gmtime_r(&t, &utc)) {
        error = invalid;
        return false;
    }
    // Six ints of up to 11 characters, 10 fixed characters and the terminator need at most 77
    // bytes.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    value = std::string(buf);
    return true;
}

bool ParseByType(const std::string& type, const std::string& input, std::string& work, json& value,
                 std::string& error) {
    if (type == "text") {
        work = input;
        value = work;
        return true;
    }
    work = TrimSpace(input);
    if (type == "number") {
        // Works on a copy so that the message quotes the input with its commas. "3,5" becomes 3.5;
        // "1.234,5" becomes "1.234.5", which ParseDouble refuses because text is left over.
        std::string n = work;
        std::replace(n.begin(), n.end(), ',', '.');
        // Without a point or exponent the value stays an integer: "12" is stored as 12, "12,0" as
        // a float. An integer too large for int64_t is refused, not rounded to a double.
        if (n.find_first_of(".eE") == std::string::npos) {
            int64_t i = 0;
            if (ParseInt64(n, i)) {
                value = i;
                return true;
            }
        } else {
            double d = 0;
            if (ParseDouble(n, d)) {
                value = d;
                return true;
            }
        }
        error = "keine Zahl: " + work;
        return false;
    }
    if (type == "datetime") return ParseDatetime(work, value, error);
    if (type == "date") {
        NumberScanner sc(work);
        long long day, month, year;
        // Rewrites the German form to the stored one: "1.2.2026" gives "2026-02-01". Month 13 or
        // day 32 still gets through here and is refused by KbdIsDateText below.
        if (sc.number(day) && sc.literal('.') && sc.number(month) && sc.literal('.') && sc.number(year) && sc.atEnd() &&
            year >= 1000 && year <= 9999 && day >= 0 && month >= 0) {
            work = Format("%04lld-%02lld-%02lld", year, month, day);
        }
        if (!KbdIsDateText(work)) {
            error = "Datum wie 2026-12-24 oder 24.12.2026 erwartet: " + work;
            return false;
        }
        value = work;
        return true;
    }
    if (type == "bool") {
        std::string key = KbdFieldKey(work);
        if (key == "ja" || key == "true" || key == "1") {
            value = true;
        } else if (key == "nein" || key == "false" || key == "0") {
            value = false;
        } else {
            error = "ja oder nein erwartet: " + work;
            return false;
        }
        return true;
    }
    if (type == "names") {
        // Lowered first, because KbdIsUuidText accepts lower-case hex only; a UUID typed in
        // capitals is stored in lower case.
        std::string key = KbdFieldKey(work);
        if (!KbdIsUuidText(key)) {
            error = "UUID oder Name einer bekannten ID erwartet: " + work;
            return false;
        }
        value = key;
        return true;
    }
    error = "unbekannter Typ: " + type;
    return false;
}

}  // namespace

// Returns one list built on first use, so the reference stays valid. A type added here also needs
// a branch in ParseByType and one in KbdFieldValueValid, which otherwise accepts any value for it.
const std::vector<std::string>& KbdFieldTypes() {
    static const std::vector<std::string> types = {"text", "number", "datetime", "date", "bool", "names"};
    return types;
}

// Keeps the byte length, which KbdFindField relies on when it compares sizes first. "Status" and
// "STATUS" share a key, "Ä" and "ä" do not.
std::string KbdFieldKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

const KbdField* KbdFindField(const KbdDocument& document, const std::string& name) {
    std::string key = KbdFieldKey(name);
    for (const KbdField& f : document.fields) {
        if (f.name.size() == key.size() && KbdFieldKey(f.name) == key) return &f;
    }
    return nullptr;
}

// The cast to const selects the other overload; without it the function would call itself. Casting
// const away again is allowed because the caller's document is not const.
KbdField* KbdFindField(KbdDocument& document, const std::string& name) {
    return const_cast<KbdField*>(KbdFindField(static_cast<const KbdDocument&>(document), name));
}

bool KbdValidFieldName(const std::string& name, std::string& error) {
    if (name.empty()) {
        error = "Der Name fehlt";
        return false;
    }
    if (name[0] == '$') {
        error = "Namen mit $ gehören Tavri";
        return false;
    }
    if (name.find_first_of("\r\n\t") != std::string::npos) {
        error = "Der Name darf keinen Zeilenumbruch enthalten";
        return false;
    }
    if (KbdCharCount(name) > kMaxNameChars) {
        error = "Der Name ist länger als " + std::to_string(kMaxNameChars) + " Zeichen";
        return false;
    }
    return true;
}

bool KbdIsUuidText(const char* text, size_t length) {
    if (length != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) {
            return false;
        }
    }
    return true;
}

bool KbdIsDatetimeText(const char* text, size_t length) {
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    // sizeof counts the terminator, hence the 1: the form is 24 bytes long. A 'd' in the pattern
    // stands for any digit.
    if (length != sizeof pattern - 1) return false;
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] == 'd') {
            if (!IsDigit(text[i])) return false;
        } else if (text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

bool KbdIsDateText(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(text[i])) return false;
    int month = (text[5] - '0') * 10 + (text[6] - '0');
    int day = (text[8] - '0') * 10 + (text[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool KbdFieldValueValid(const std::string& type, const json& value) {
    if (type == "text") return value.is_string() && value.get_ref<const std::string&>().size() <= kMaxFieldTextBytes;
    if (type == "number")
        return value.is_number_integer() || (value.is_number_float() && std::isfinite(value.get<double>()));
    if (type == "datetime") return value.is_string() && KbdIsDatetimeText(value.get_ref<const std::string&>());
    if (type == "date") return value.is_string() && KbdIsDateText(value.get_ref<const std::string&>());
    if (type == "bool") return value.is_boolean();
    if (type == "names") return value.is_string() && KbdIsUuidText(value.get_ref<const std::string&>());
    return true;
}

bool KbdParseFieldValue(const std::string& type, const std::string& input, json& value, std::string& error) {
    value = nullptr;
    std::string work;
    if (!ParseByType(type, input, work, value, error)) return false;
    // Catches what the parsers let through: a text above kMaxFieldTextBytes, or a local time whose
    // UTC year has five digits. value then still holds the refused value, whereas a failure in
    // ParseByType leaves it null.
    if (KbdFieldValueValid(type, value)) return true;
    error = type == "text" ? "Text zu lang (höchstens 64 KiB)" : "ungültiger Wert: " + work;
    return false;
}

std::string KbdFieldValueText(const std::string& /*type*/, const json& value) {
    switch (value.type()) {
    case json::value_t::string:
        return value.get_ref<const std::string&>();
    case json::value_t::boolean:
        return value.get<bool>() ? "ja" : "nein";
    case json::value_t::number_integer:
        return std::to_string(value.get<int64_t>());
    // Handled apart from signed integers so that values above the int64_t maximum do not come out
    // negative.
    case json::value_t::number_unsigned:
        return std::to_string(value.get<uint64_t>());
    case json::value_t::number_float: {
        // Same digits as printf's "%.15g" in the "C" locale.
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, value.get<double>(), std::chars_format::general, 15);
        return std::string(buf, r.ptr);
    }
    default:
        return JsonDump(value);
    }
}

void KbdSetField(KbdDocument& document, const std::string& name, const std::string& type,
                 const std::vector<json>& values) {
    if (KbdField* f = KbdFindField(document, name)) {
        // The new spelling is taken over: setting "status" on a field "Status" renames it where it
        // stands.
        f->name = name;
        f->type = type;
        f->values = values;
        return;
    }
    KbdField added;
    added.name = name;
    added.type = type;
    added.values = values;
    // Stops at the first name not below the new one, so a list in bytewise order stays so. "$Form"
    // lands before letters, "Zeit" before "an".
    auto at = std::find_if(document.fields.begin(), document.fields.end(),
                           [&](const KbdField& f) { return !(f.name < name); });
    document.fields.insert(at, std::move(added));
}
