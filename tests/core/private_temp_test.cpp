// The private temporary folder: nobody else may look in, nothing stays behind.
#include "core/private_temp.h"

#include "tests/core/tmpdir_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

mode_t ModeOf(const std::string& path) {
    // lstat looks at the entry itself and does not follow a symbolic link. The mask keeps the
    // set-id and sticky bits beside the permissions, so one of those would fail the comparison
    // too.
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateTempFolder, FilesArePrivateAndGoWithTheFolder) {
    TempDir dir;
    // TMPDIR has to point here before the scratch folder is made; the parent check further down
    // relies on it.
    TempDirHere tmp(dir.path());
    std::string folder, first, second;
    {
        PrivateTempFolder scratch("tavri-probe");
        std::string error;
        ASSERT_TRUE(scratch.newFile("tavri-blob", first, error)) << error;
        // Asking twice with the same prefix must give two different files in one folder.
        ASSERT_TRUE(scratch.newFile("tavri-blob", second, error)) << error;
        EXPECT_NE(first, second);
        folder = std::filesystem::path(first).parent_path().string();
        EXPECT_EQ(std::filesystem::path(second).parent_path().string(), folder);
        EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), dir.path());
        // rfind with position 0 can match at the start alone, so this is a prefix test; what
        // follows the hyphen is left open.
        EXPECT_EQ(std::filesystem::path(folder).filename().string().rfind("tavri-probe-", 0), 0u);
        EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("tavri-blob-", 0), 0u);
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_EQ(ModeOf(first), 0600u);
        EXPECT_EQ(std::filesystem::file_size(first), 0u);
        // What a user of the folder leaves beside its files goes too.
        WriteFileBytes(folder + "/sibling", "x");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
