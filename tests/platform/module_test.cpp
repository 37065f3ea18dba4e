/*
 * Checks the module path and file helpers against the running test program, made-up paths and a
 * temporary file.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zv::platform {
namespace {

TEST(ModuleTest, OwnPathIsThisProgram) {
    std::string path;
    ASSERT_TRUE(GetOwnModulePath(path));
    EXPECT_TRUE(FileExists(path)) << path;
    // The folder part keeps its trailing separator, so cutting off its length leaves just the file
    // name.
    const std::string name = path.substr(FolderOf(path).size());
    EXPECT_TRUE(name == std::string("platform_tests") + ExecutableSuffix() ||
                name == "platform_tests.exe")
        << name;
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
}

TEST(ModuleTest, FolderOfKeepsTheTrailingSeparator) {
    const std::string separator(1, PathSeparator());
    const std::string folder = separator + "a" + separator + "b" + separator;
    EXPECT_EQ(FolderOf(folder + "c.ini"), folder);
    // A path that already ends in a separator is its own folder, so a second call changes nothing.
    EXPECT_EQ(FolderOf(folder), folder);
    EXPECT_EQ(FolderOf("plain.ini"), "");
    EXPECT_EQ(FolderOf(""), "");
}

TEST(ModuleTest, FileExistsOnlyForFiles) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / "zv_module_test_file.txt";
    {
        std::ofstream out(file);
        out << "x";
    }
    EXPECT_TRUE(FileExists(file.string()));
    // The folder exists, yet the answer is no: being there is not enough.
    EXPECT_FALSE(FileExists(folder.string()));
    // Removing the file turns the answer for the same path to false.
    std::filesystem::remove(file);
    EXPECT_FALSE(FileExists(file.string()));
    EXPECT_FALSE(FileExists(""));
}

TEST(ModuleTest, ProgramFilesFolderExists) {
    std::string folder;
    ASSERT_TRUE(GetProgramFilesFolder(folder));
    EXPECT_FALSE(folder.empty());
}

}  // namespace
}  // namespace zv::platform
