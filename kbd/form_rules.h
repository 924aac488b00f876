// Form rules over the documents of a form: sequence numbers, values that must
// be unique, and the list of every unique-rule violation. Pure functions over
// maps the caller fills from the knowledge base.
#pragma once

#include "kbd/form.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Field key (KbdFieldKey) to the text of that field's first value.
using KbFieldValueTexts = std::map<std::string, std::string>;
// Document UUID to its field value texts.
using KbDocumentValues = std::map<std::string, KbFieldValueTexts>;
// Document UUID to the text documents are ranked by (the creation time).
using KbOrderKeys = std::map<std::string, std::string>;

// One violation of a unique rule.
struct KbDuplicate {
    std::string document;  // the document that repeats the value
    std::string field;     // the field's name as the form writes it
    std::string value;     // the repeated value text
    std::string other;     // the document that holds the value first
};

// For each per field name: its key to the text of the document's first value
// (empty when the field is missing or has none).
KbFieldValueTexts KbPerValues(const KbdDocument& document, const std::vector<std::string>& perFields);

// One more than the largest number of the field among the other documents
// whose per values match; 1 when there is none. documentUuid is the document
// being saved: it never competes with its own stored value.
int64_t KbNextSequence(const KbFormField& field, const KbDocumentValues& documentValues,
                       const KbFieldValueTexts& perValues, const std::string& documentUuid);

// The first other document (in UUID order) with matching per values that
// holds exactly this value, or empty.
std::string KbValueTakenBy(const KbFormField& field, const KbDocumentValues& documentValues, const std::string& value,
                           const KbFieldValueTexts& perValues, const std::string& documentUuid);

// Every violation of the form's unique rules: fields in form order, groups in
// bytewise order of their group text, the earliest document of a group first.
std::vector<KbDuplicate> KbFindDuplicates(const KbForm& form, const KbDocumentValues& documentValues,
                                          const KbOrderKeys& orderKeys);
