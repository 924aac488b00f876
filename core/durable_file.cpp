// Durable file writes.
#include "core/durable_file.h"

DurableWriteResult DurableWriteFile(const std::string&, const std::string&, const std::string&, bool) {
    return DurableWriteResult::siblingNotCreated;
}
