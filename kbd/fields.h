// Document fields: the field types and their value rules, typed user input
// turned into values, values shown as text, and field names compared, found,
// set and checked. Numbers are read and written in the "C" locale whatever the
// process locale is.
#pragma once

#include "kbd/kbd.h"

#include <map>
#include <string>
#include <vector>

// The display texts of one document field, as views read them: the type name
// and the texts of the values in value order. The store hands out one map from
// field key to KbFieldTexts per document.
struct KbFieldTexts {
    std::string type;
    std::vector<std::string> texts;
};

// One document's fields by key, as views read them.
using KbFieldTextMap = std::map<std::string, KbFieldTexts>;

// "text", "number", "datetime", "date", "bool", "names", in the order editors offer them.
const std::vector<std::string>& KbdFieldTypes();

// The comparison key of field, form, view and alias names: ASCII A-Z lowered,
// every other byte unchanged (no Unicode case folding).
std::string KbdFieldKey(const std::string& name);

// The first field whose key equals the name's key, or null.
const KbdField* KbdFindField(const KbdDocument& document, const std::string& name);
KbdField* KbdFindField(KbdDocument& document, const std::string& name);

// The rules for names a user types. On false error holds the reason; on true
// it is untouched.
bool KbdValidFieldName(const std::string& name, std::string& error);

// Whether a stored value fits the type; any value fits a type not known here.
bool KbdFieldValueValid(const std::string& type, const nlohmann::json& value);

// Typed input to a value of the type. value is null first; on false error
// holds the German message.
bool KbdParseFieldValue(const std::string& type, const std::string& input, nlohmann::json& value, std::string& error);

// Display text of one value: strings as they are, booleans "ja"/"nein",
// integers in decimal, other numbers as "%.15g", anything else compact JSON.
std::string KbdFieldValueText(const std::string& type, const nlohmann::json& value);

// Replaces name, type and values of the field with the name's key (keeping its
// place and extra members), or inserts a new field in bytewise name order.
void KbdSetField(KbdDocument& document, const std::string& name, const std::string& type,
                 const std::vector<nlohmann::json>& values);

// 36 bytes, 8-4-4-4-12, lower-case hex digits only.
bool KbdIsUuidText(const char* text, size_t length);
// The UTC form "dddd-dd-ddTdd:dd:dd.dddZ"; only the shape is checked.
bool KbdIsDatetimeText(const char* text, size_t length);
// "dddd-dd-dd" with month 1-12 and day 1-31 (not checked against the month).
bool KbdIsDateText(const std::string& text);

inline bool KbdIsUuidText(const std::string& text) { return KbdIsUuidText(text.data(), text.size()); }
inline bool KbdIsDatetimeText(const std::string& text) { return KbdIsDatetimeText(text.data(), text.size()); }
