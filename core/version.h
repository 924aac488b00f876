// The program's version, its version text and build stamp, as the banner, the
// About box and peers see them.
#pragma once

#define TAVRI_VERSION_NUMBER "0.0.1"

inline constexpr const char* kTavriVersionNumber = TAVRI_VERSION_NUMBER;
inline constexpr const char* kTavriVersion = "Tavri " TAVRI_VERSION_NUMBER;
inline constexpr const char* kTavriBuild = "20261211162347";
