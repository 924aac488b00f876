// Picture headers: the size each of the five formats states, read the way
// its decoder reads it. Where the decoder would tolerate something that makes
// the size uncertain (bytes between GIF blocks, a JPEG stuffed zero between
// segments, a GIF frame it would skip), the header counts as unreadable.
#include "gui/image_header.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

std::uint32_t ReadBigEndian(const unsigned char* p, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | p[i];
    return value;
}

std::uint32_t ReadLittleEndian(const unsigned char* p, int n) {
    std::uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

bool PngHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    // The decoder takes IHDR only as the first chunk.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    width = ReadBigEndian(data + 16, 4);
    height = ReadBigEndian(data + 20, 4);
    return true;
}

// The first frame header after the segments before it, each skipped by its
// length as the decoder skips or reads it.
bool JpegHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    std::size_t i = 2;
    while (i + 2 <= size) {
        if (data[i] != 0xFF) return false;
        unsigned marker = data[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // A stuffed zero is scan data: the decoder would hunt past it for
        // a marker of its own choosing.
        if (marker == 0x00) return false;
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return false;                  // end or scan before any frame
        if (i + 2 > size) return false;
        std::size_t length = ReadBigEndian(data + i, 2);
        if (length < 2) return false;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 7 > size) return false;
            height = ReadBigEndian(data + i + 3, 2);
            width = ReadBigEndian(data + i + 5, 2);
            return true;
        }
        i += length;
    }
    return false;
}

// The decoder returns the first frame it manages to start, at the frame's
// own size; it starts one unless the frame is empty or its code size is
// beyond 12 bits, and then goes on looking for another frame, past any
// bytes that are no block. Only a file whose first frame it will take, found
// through well-formed blocks, has a size known beforehand.
bool GifHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (size < 13) return false;
    std::size_t i = 13;
    if (data[10] & 0x80) i += std::size_t{3} << ((data[10] & 7) + 1);  // global colour table
    while (i < size) {
        if (data[i] == 0x2C) {  // image descriptor
            if (i + 10 > size) return false;
            width = ReadLittleEndian(data + i + 5, 2);
            height = ReadLittleEndian(data + i + 7, 2);
            const unsigned char flags = data[i + 9];
            i += 10;
            if (flags & 0x80) i += std::size_t{3} << ((flags & 7) + 1);  // local colour table
            constexpr unsigned kMaxCodeBits = 12;
            return i < size && data[i] <= kMaxCodeBits && width > 0 && height > 0;
        }
        if (data[i] != 0x21) return false;  // neither an extension nor a frame
        i += 2;                             // introducer and label
        while (i < size && data[i] != 0) i += std::size_t{data[i]} + 1;
        ++i;  // the terminating empty sub-block
    }
    return false;
}

bool BmpHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (size < 26) return false;
    if (ReadLittleEndian(data + 14, 4) == 12) {  // OS/2 core header, 16-bit sizes
        width = ReadLittleEndian(data + 18, 2);
        height = ReadLittleEndian(data + 20, 2);
        return true;
    }
    auto w = static_cast<std::int32_t>(ReadLittleEndian(data + 18, 4));
    auto h = static_cast<std::int32_t>(ReadLittleEndian(data + 22, 4));
    if (w <= 0 || h == INT32_MIN) return false;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h < 0 ? -h : h);  // negative: rows top-down
    return true;
}

// ---- SVG: the width, height and viewBox of the root element

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips what may stand before the root element: a byte order mark, blanks,
// the XML declaration and other processing instructions, comments and a
// document type declaration (with an internal subset in brackets).
std::size_t SkipProlog(std::string_view text) {
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (i < text.size() && IsXmlSpace(text[i])) ++i;
        std::string_view rest = text.substr(i);
        std::size_t end = std::string_view::npos;
        if (rest.substr(0, 2) == "<?") {
            end = rest.find("?>");
            if (end != std::string_view::npos) end += 2;
        } else if (rest.substr(0, 4) == "<!--") {
            end = rest.find("-->", 4);
            if (end != std::string_view::npos) end += 3;
        } else if (rest.substr(0, 9) == "<!DOCTYPE") {
            std::size_t bracket = rest.find('[');
            end = rest.find('>');
            if (bracket != std::string_view::npos && bracket < end) {
                end = rest.find(']', bracket);
                if (end != std::string_view::npos) end = rest.find('>', end);
            }
            if (end != std::string_view::npos) end += 1;
        } else {
            return i;
        }
        if (end == std::string_view::npos) return text.size();
        i += end;
    }
}

// A number as the SVG decoder reads one: sign, digits, fraction, exponent
// (an "e" before "m" or "x" is the unit em or ex). Returns what follows it.
std::string_view ParseNumber(std::string_view s, double& value) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    auto digits = [&] {
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    };
    digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        digits();
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E') && !(i + 1 < s.size() && (s[i + 1] == 'm' || s[i + 1] == 'x'))) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        digits();
    }
    std::string_view number = s.substr(0, i);
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return s.substr(i);
}

// A length in pixels at 96 per inch; 0 when it is relative (%, em, ex) or
// not positive, which leaves the viewBox to say.
double ParseLength(std::string_view s) {
    double value = 0;
    std::string_view unit = ParseNumber(s, value).substr(0, 2);
    if (unit == "pt") value *= 96.0 / 72.0;
    if (unit == "pc") value *= 16.0;
    if (unit == "mm") value *= 96.0 / 25.4;
    if (unit == "cm") value *= 96.0 / 2.54;
    if (unit == "in") value *= 96.0;
    if (unit.substr(0, 1) == "%" || unit == "em" || unit == "ex") value = 0;
    return value > 0 ? value : 0;
}

void ParseViewBox(std::string_view s, double& width, double& height) {
    double numbers[4] = {0, 0, 0, 0};
    for (double& number : numbers) {
        while (!s.empty() && (IsXmlSpace(s[0]) || s[0] == ',' || s[0] == '%')) s.remove_prefix(1);
        if (s.empty()) return;
        s = ParseNumber(s, number);
    }
    width = numbers[2];
    height = numbers[3];
}

bool SvgHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    text.remove_prefix(SkipProlog(text));
    if (text.substr(0, 4) != "<svg" || text.size() < 5 || !(IsXmlSpace(text[4]) || text[4] == '>' || text[4] == '/'))
        return false;
    // The decoder ends a tag at its first ">", quoted or not.
    std::size_t close = text.find('>');
    if (close == std::string_view::npos) return false;
    std::string_view tag = text.substr(4, close - 4);
    double lengthWidth = 0, lengthHeight = 0, boxWidth = 0, boxHeight = 0;
    while (!tag.empty()) {
        while (!tag.empty() && IsXmlSpace(tag[0])) tag.remove_prefix(1);
        if (tag.empty() || tag[0] == '/') break;
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !IsXmlSpace(tag[nameEnd]) && tag[nameEnd] != '=') ++nameEnd;
        std::string_view name = tag.substr(0, nameEnd);
        std::size_t open = tag.find_first_of("\"'", nameEnd);
        if (open == std::string_view::npos) break;
        std::size_t end = tag.find(tag[open], open + 1);
        std::string_view value = tag.substr(open + 1, end == std::string_view::npos ? end : end - open - 1);
        tag = end == std::string_view::npos ? std::string_view() : tag.substr(end + 1);
        if (name == "width") lengthWidth = ParseLength(value);
        if (name == "height") lengthHeight = ParseLength(value);
        if (name == "viewBox") ParseViewBox(value, boxWidth, boxHeight);
    }
    double w = lengthWidth > 0 ? lengthWidth : boxWidth;
    double h = lengthHeight > 0 ? lengthHeight : boxHeight;
    constexpr double kLargest = 2147483647.0;
    if (!(w > 0 && h > 0 && w <= kLargest && h <= kLargest)) return false;
    width = static_cast<std::uint32_t>(std::ceil(w));
    height = static_cast<std::uint32_t>(std::ceil(h));
    return true;
}

GuiImageFormat FormatOf(const unsigned char* data, std::size_t size) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return GuiImageFormat::Png;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return GuiImageFormat::Jpeg;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return GuiImageFormat::Gif;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return GuiImageFormat::Bmp;
    return GuiImageFormat::Svg;  // or nothing: the SVG reader tells
}

}  // namespace

bool GuiImageHeaderSize(const unsigned char* data, std::size_t size, GuiImageHeader& header) {
    header = GuiImageHeader();
    if (data == nullptr) return false;
    GuiImageFormat format = FormatOf(data, size);
    std::uint32_t width = 0, height = 0;
    bool read = false;
    switch (format) {
    case GuiImageFormat::Png:
        read = PngHeaderSize(data, size, width, height);
        break;
    case GuiImageFormat::Jpeg:
        read = JpegHeaderSize(data, size, width, height);
        break;
    case GuiImageFormat::Gif:
        read = GifHeaderSize(data, size, width, height);
        break;
    case GuiImageFormat::Bmp:
        read = BmpHeaderSize(data, size, width, height);
        break;
    case GuiImageFormat::Svg:
        read = SvgHeaderSize(data, size, width, height);
        break;
    case GuiImageFormat::None:
        break;
    }
    if (!read || width == 0 || height == 0) return false;
    header = {format, width, height};
    return true;
}

const char* GuiImageFormatName(GuiImageFormat format) {
    switch (format) {
    case GuiImageFormat::Png:
        return "PNG";
    case GuiImageFormat::Jpeg:
        return "JPEG";
    case GuiImageFormat::Gif:
        return "GIF";
    case GuiImageFormat::Bmp:
        return "BMP";
    case GuiImageFormat::Svg:
        return "SVG";
    case GuiImageFormat::None:
        break;
    }
    return "";
}
