// Files becoming images and attachments of a document: the file name of a
// path, a MIME type by extension, which images are shown inline, a file name
// that is safe to write, a size for display, and the two KBD blocks that stand
// for a stored image or attachment. No file-system access, no state.
#pragma once

#include "kbd/kbd.h"

#include <cstdint>
#include <string>

// The part after the last "/" or backslash (Windows paths too); the whole text
// when it holds neither.
std::string KbBaseName(const std::string& path);

// The MIME type by the last extension of the file name (ASCII case ignored),
// "application/octet-stream" when unknown.
std::string KbMimeType(const std::string& path);

// One of the image types the program draws inline (ASCII case ignored,
// parameters not stripped).
bool KbIsDisplayableImage(const std::string& mime);

// A base name with control and reserved characters replaced by "_" and
// trailing dots and blanks removed; "Anhang" when nothing is left.
std::string KbSafeFileName(const std::string& name);

// "%lld Byte", "%.1f KB" or "%.1f MB" with a point as decimal separator.
std::string KbSizeText(int64_t bytes);

KbdBlock KbImageBlock(const std::string& blob, const std::string& fileName, const std::string& mime);
KbdBlock KbAttachmentBlock(const std::string& blob, const std::string& fileName, const std::string& mime, int64_t size);
