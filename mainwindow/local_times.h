// IsoToLocalText for many times at once, as a long list shows them: the
// same texts, with the offset from UTC looked up once per quarter hour of
// the times instead of once per time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

class LocalTimes {
public:
    std::string of(std::string_view iso);
    void clear() { offsets_.clear(); }

private:
    std::unordered_map<std::time_t, long> offsets_;
};
