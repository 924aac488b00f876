// Outside text made fit for one log line.
#include "core/log_text.h"

std::string LogCleanText(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = LogCleanChar(c);
    return out;
}
