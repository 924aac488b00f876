// Time stamps: form, UTC and millisecond truncation.
#include "core/kb_now.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace std::chrono;

TEST(KbNow, HasTheFixedForm) {
    // regex_match demands that the whole text fits, so extra digits or a trailing offset would
    // fail as well.
    std::string now = KbNow();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << now;
}

TEST(KbNow, FormatsInstantsInUtcTruncatingToMilliseconds) {
    // TZ is Europe/Berlin in the tests: a local-time slip would show.
    const sys_seconds base = sys_days{year{2026} / 3 / 1} + hours{23} + minutes{59} + seconds{58};
    struct Case {
        nanoseconds offset;
        const char* text;
    };
    // 1999999 ns is 1.999999 ms and gives .001; rounding would give .002. The two-second offset
    // carries through minute, hour and day.
    const Case cases[] = {
        {nanoseconds{0}, "2026-03-01T23:59:58.000Z"},
        {nanoseconds{999999999}, "2026-03-01T23:59:58.999Z"},
        {nanoseconds{1000000000}, "2026-03-01T23:59:59.000Z"},
        {nanoseconds{1999999}, "2026-03-01T23:59:58.001Z"},
        {seconds{2}, "2026-03-02T00:00:00.000Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KbTimeText(system_clock::time_point(
                      duration_cast<system_clock::duration>(base.time_since_epoch() + c.offset))),
                  c.text);
}

TEST(KbNow, SortsChronologicallyAsBytes) {
    // 23:00:00.999 on the last day of 2025 against midnight of the new year. Fixed widths with the
    // year first make byte order equal to time order.
    std::string a =
        KbTimeText(system_clock::time_point(sys_days{year{2025} / 12 / 31} + hours{23} + milliseconds{999}));
    std::string b = KbTimeText(system_clock::time_point(sys_days{year{2026} / 1 / 1}));
    EXPECT_LT(a, b);
}

}  // namespace
