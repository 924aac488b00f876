// The exception type of the in-house utility and GUI library.
#pragma once

#include <cstdint>
#include <string>

namespace quenta {

// Code 0: described by message; 2 out of memory; 3 database access; 4 file I/O.
struct Error {
    int64_t code = 0;
    std::string message;
    std::string detail;  // appended in parentheses when not empty

    // One line of English text, such as "Error: File-IO error(/tmp/x)".
    std::string getErrorMsg() const;
};

}  // namespace quenta
