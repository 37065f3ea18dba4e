// The program-files folder's POSIX default and the variable that moves it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/module.h"

namespace zv::platform {
namespace {

class ProgramFilesVariable : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* saved = getenv(kName);
        // getenv gives null for an unset variable. Keeping that apart from an empty value lets
        // TearDown restore exactly what was there.
        hadValue_ = saved != nullptr;
        // The value is copied because the tests' setenv and unsetenv calls can invalidate the
        // pointer from getenv.
        saved_ = hadValue_ ? saved : "";
    }
    void TearDown() override {
        if (hadValue_) {
            setenv(kName, saved_.c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }
    static constexpr const char* kName = "ZIVODIZU_PROGRAM_FILES";

  private:
    bool hadValue_ = false;
    std::string saved_;
};

TEST_F(ProgramFilesVariable, DefaultsToOpt) {
    unsetenv(kName);
    std::string folder;
    ASSERT_TRUE(GetProgramFilesFolder(folder));
    EXPECT_EQ(folder, "/opt");
    // A variable that is set but empty counts as not set, so the default applies again.
    setenv(kName, "", 1);
    ASSERT_TRUE(GetProgramFilesFolder(folder));
    EXPECT_EQ(folder, "/opt");
}

TEST_F(ProgramFilesVariable, TheVariableMovesIt) {
    setenv(kName, "/tmp/zv-programs", 1);
    std::string folder;
    ASSERT_TRUE(GetProgramFilesFolder(folder));
    EXPECT_EQ(folder, "/tmp/zv-programs");
}

}  // namespace
}  // namespace zv::platform
