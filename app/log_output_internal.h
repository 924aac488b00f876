// The line format of LogOutput, apart from the clock so it can be checked.
#pragma once

#include <ctime>
#include <string>

// The line for a message logged at the given seconds and microseconds of the
// epoch, in local time, ending with a line feed. A priority outside the six
// SDL levels gets an empty name; a time that cannot be converted an empty
// date-time text.
std::string LogLine(time_t seconds, long microseconds, int priority, const char* message);
