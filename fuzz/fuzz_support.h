// Helpers shared by the fuzz targets: a private scratch folder, whole-file
// writes, and a check that turns a broken property into a crash the fuzzer
// reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A folder of this process under TMPDIR (or /tmp), made on first use and
// removed with everything in it when the process ends normally.
const std::string& FuzzScratchDir();

// Writes the bytes to the file, replacing it; aborts when that fails, since a
// target that cannot set up its input would otherwise test nothing.
void FuzzWriteFile(const std::string& path, const std::string& bytes);

// Aborts with the message when the property does not hold.
void FuzzRequire(bool holds, const std::string& message);

inline std::string FuzzText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}
