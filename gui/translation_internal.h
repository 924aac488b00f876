// The .mo reader behind qnTrAddMoData, on its own: the fuzz target parses
// with it without filling the registry, which never frees what it holds.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

// Message id -> translation; ids and translations are cut at their first NUL,
// entries with an empty translation are absent.
using GuiMoCatalog = std::unordered_map<std::string, std::string>;

// Null when the image is rejected as a whole.
std::unique_ptr<GuiMoCatalog> GuiParseMoCatalog(const void* data, size_t size);
