// The program's one source of time stamps: UTC text that sorts
// chronologically as plain bytes.
#pragma once

#include <chrono>
#include <string>

// "%Y-%m-%dT%H:%M:%S" in UTC, ".", three digits of milliseconds (truncated), "Z":
// 24 characters for the years 1000 to 9999.
std::string KbNow();

// The same text for a given instant.
std::string KbTimeText(std::chrono::system_clock::time_point when);
