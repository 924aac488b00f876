// The program's version text and build stamp, as the banner and peers see them.
#pragma once

inline constexpr const char* kTavriVersion = "Tavri 0.0.1";
inline constexpr const char* kTavriBuild = "20261211162347";
