// The real program run in a test's own folder, with that folder's settings
// file and identity, as the headless modes are used.
#pragma once

#include "tests/replication/replication_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(id.save(dir.file("test.id"), err)) << err;
    }
    ProcessResult Tavri(std::vector<std::string> args) {
        args.insert(args.end(), {"--settings", dir.file("tavri.ini"), "--id", dir.file("test.id")});
        return RunTavri(args, dir.path());
    }

    TempDir dir;
    Identity id = TestIdentity("Kommandozeile");
};
