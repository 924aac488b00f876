// Forms ("Masken"): design documents, the form definition text and its
// parser, the template of a new form, form names and aliases, window titles
// and the defaults a new document gets.
//
// A design is an ordinary document with the text fields "$Design" ("form" or
// "view") and "$Definition" (the definition text exactly as the user wrote
// it); its title is the design's name. So designs replicate and conflict like
// any other document.
#pragma once

#include "kbd/kbd.h"

#include <string>
#include <vector>

struct KbFormField {
    std::string name;   // a valid user field name
    std::string type;   // one of KbdFieldTypes
    std::string label;  // the name when the definition gives none
    std::string show;   // "hidden", "read" or "edit"
    std::vector<nlohmann::json> defaults;
    std::vector<nlohmann::json> choices;
    std::string from_field;  // a field whose values are offered as choices
    bool multi = false;
    bool sequence = false;  // numbered 1, 2, 3 ... across the form's documents
    std::vector<std::string> sequence_per;
    bool unique = false;  // no two documents of the form share a value
    std::vector<std::string> unique_per;
};

struct KbForm {
    int version = 1;
    std::string name;
    std::vector<KbFormField> fields;
    std::string window_title;  // pattern with {field} references, may be empty
    bool isDefault = false;    // the standard form for new documents
    std::vector<std::string> alias;
    std::string response_form;
    std::string designId;  // left empty by KbFormParse; the loader fills it in
};

// On false error holds the German message and form is unchanged.
bool KbFormParse(const std::string& text, KbForm& form, std::string& error);

// The definition text a new form starts from.
std::string KbFormTemplate(const std::string& name);

// The document has a field "$Design", whatever its value.
bool KbIsDesign(const KbdDocument& document);

// The form's name followed by its aliases.
std::vector<std::string> KbFormNames(const KbForm& form);
bool KbFormNamed(const KbForm& form, const std::string& name);

// The window title pattern with {$Title} replaced by title and {Field} by the
// field's values joined with "; ".
std::string KbFormWindowTitle(const KbForm& form, const KbdDocument& document, const std::string& title);

// Sets "$Form" to the form's name and adds the defaulted fields the document
// lacks; fields it has stay as they are.
void KbFormApplyDefaults(const KbForm& form, KbdDocument& document);
