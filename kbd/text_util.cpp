// Small text helpers of the kbd folder: counting characters of UTF-8 text and
// reading numbers in the "C" locale whatever locale the process runs in.
#include "kbd/kbd_internal.h"

#include <locale.h>
#include <stdlib.h>

size_t KbdCharCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

double KbdStrtodC(const char* text, char** end) {
    // One "C" locale object for the process, made on first use (thread-safe).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale) return strtod(text, end);  // no memory for it: the program never changes the locale
    return strtod_l(text, end, cLocale);
}
