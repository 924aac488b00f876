// Local times of many UTC times: calendar arithmetic instead of timegm and
// gmtime_r, and one zone lookup per quarter hour.
#include "mainwindow/local_times.h"

#include "mainwindow/window_helpers.h"

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the eras of 400 years repeat exactly).
std::time_t DaysFromCivil(int year, int month, int day) {
    const long y = year - (month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::time_t>(era * 146097 + dayOfEra - 719468);
}

void CivilFromDays(std::time_t days, std::tm& out) {
    const long z = static_cast<long>(days) + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long dayOfEra = z - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    const long month = mp + (mp < 10 ? 3 : -9);
    out.tm_mday = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0) - 1900);
}

}  // namespace

std::string LocalTimes::of(std::string_view iso) {
    // The store writes "YYYY-MM-DDTHH:MM:SS..."; anything else takes the
    // general path.
    auto digits = [&](size_t at, size_t n, int& out) {
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (i >= iso.size() || iso[i] < '0' || iso[i] > '9') return false;
            out = out * 10 + (iso[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (iso.size() < 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' || iso[16] != ':' ||
        !digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
        !digits(14, 2, minute) || !digits(17, 2, second) || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 59)
        return IsoToLocalText(std::string(iso));
    // Seconds since the epoch and back by calendar arithmetic: timegm
    // and gmtime_r cost more than the rest of a row together.
    std::time_t when = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Zones change their offset only at quarter hours: one lookup per
    // quarter hour of the list's times.
    std::time_t quarter = when - ((when % 900) + 900) % 900;
    auto known = offsets_.find(quarter);
    long offset;
    if (known != offsets_.end()) {
        offset = known->second;
    } else {
        std::tm local{};
        if (!localtime_r(&quarter, &local)) return IsoToLocalText(std::string(iso));
        offset = local.tm_gmtoff;
        offsets_.emplace(quarter, offset);
    }
    std::time_t shifted = when + offset;
    std::time_t days = shifted >= 0 ? shifted / 86400 : (shifted - 86399) / 86400;
    long daySeconds = static_cast<long>(shifted - days * 86400);
    std::tm local{};
    CivilFromDays(days, local);
    local.tm_hour = static_cast<int>(daySeconds / 3600);
    local.tm_min = static_cast<int>(daySeconds / 60 % 60);
    local.tm_sec = static_cast<int>(daySeconds % 60);
    int fullYear = local.tm_year + 1900;
    if (fullYear < 1000 || fullYear > 9999) return IsoToLocalText(std::string(iso));
    std::string out = "0000-00-00 00:00:00";
    auto put = [&](size_t at, int value, int n) {
        for (int i = n - 1; i >= 0; --i, value /= 10)
            out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, fullYear, 4);
    put(5, local.tm_mon + 1, 2);
    put(8, local.tm_mday, 2);
    put(11, local.tm_hour, 2);
    put(14, local.tm_min, 2);
    put(17, local.tm_sec, 2);
    return out;
}
