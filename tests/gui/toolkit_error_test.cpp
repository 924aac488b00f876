// The toolkit error's text.
#include "gui/toolkit_error.h"

#include <gtest/gtest.h>

namespace {

// Each row goes through getErrorMsg(): "Error: ", then a text chosen by the code, then the detail
// in parentheses unless it is empty. In these rows the message shows only for code 0; codes 1, 5
// and -1 add no text.
TEST(ToolkitError, TextByCodeWithDetail) {
    struct Case {
        int64_t code;
        const char* message;
        const char* detail;
        const char* text;
    };
    const Case cases[] = {
        {4, "", "/tmp/x", "Error: File-IO error(/tmp/x)"},
        {0, "", "", "Error: Unknown error"},
        {0, "kaputt", "", "Error: kaputt"},
        {0, "kaputt", "d", "Error: kaputt(d)"},
        {1, "", "", "Error: "},
        {5, "m", "", "Error: "},
        {-1, "", "x", "Error: (x)"},
        {1, "", "x", "Error: (x)"},
        {2, "ignoriert", "", "Error: Out of memory"},
        {3, "", "", "Error: Database-access failed"},
    };
    for (const Case& c : cases) {
        quenta::Error e{c.code, c.message, c.detail};
        EXPECT_EQ(e.getErrorMsg(), c.text) << c.code;
    }
}

}  // namespace
