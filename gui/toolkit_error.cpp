// The toolkit error's one line of English text.
#include "gui/toolkit_error.h"

// Joins a fixed prefix, a phrase chosen by code and the detail in parentheses; message is used
// only for code 0, and unlisted codes add no phrase.
std::string quenta::Error::getErrorMsg() const {
    std::string text = "Error: ";
    switch (code) {
    case 0:
        text += message.empty() ? "Unknown error" : message;
        break;
    case 2:
        text += "Out of memory";
        break;
    case 3:
        text += "Database-access failed";
        break;
    case 4:
        text += "File-IO error";
        break;
    default:
        break;
    }
    if (!detail.empty()) text += "(" + detail + ")";
    return text;
}
