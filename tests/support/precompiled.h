// The headers every test file of a folder starts with, compiled once per
// folder (the folder's own heavy headers are added by its CMakeLists).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
