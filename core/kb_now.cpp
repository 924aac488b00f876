// Time stamps.
#include "core/kb_now.h"

std::string KbNow() { return {}; }
std::string KbTimeText(std::chrono::system_clock::time_point) { return {}; }
