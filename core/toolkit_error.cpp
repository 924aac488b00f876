// The toolkit's error text.
#include "core/toolkit_error.h"

std::string quenta::Error::getErrorMsg() const { return {}; }
