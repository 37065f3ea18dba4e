// The runtime directory that holds the named objects must be the user's own and closed to
// everyone else; anything else is refused rather than used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/ipc_support.h"
#include "platform/mutex.h"

namespace zv::platform {
namespace {

class RuntimeDirTest : public test::IpcTest {
  protected:
    Error CreateIn(const std::string& directory) {
        setenv("ZIVODIZU_RUNTIME_DIR", directory.c_str(), 1);
        MutexHandle handle = nullptr;
        const auto result = CreateMutexObject("probe", &handle);
        CloseMutex(handle);
        return result;
    }
};

TEST_F(RuntimeDirTest, MissingDirectoryIsMadePrivate) {
    const std::string made = directory_ + "/new";
    EXPECT_EQ(CreateIn(made), kOk);
    struct stat info {};
    ASSERT_EQ(lstat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeDirTest, DirectoryOpenToOthersIsRefused) {
    for (const mode_t mode : {0750, 0705, 0777}) {
        SCOPED_TRACE(mode);
        const std::string open = directory_ + "/open" + std::to_string(mode);
        ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
        ASSERT_EQ(chmod(open.c_str(), mode), 0);
        EXPECT_EQ(CreateIn(open), kErrorAccessDenied);
    }
}

TEST_F(RuntimeDirTest, LinkOrFileInPlaceOfTheDirectoryIsRefused) {
    const std::string target = directory_ + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string link = directory_ + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateIn(link), kErrorAccessDenied);
    const std::string file = directory_ + "/file";
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    EXPECT_NE(CreateIn(file), kOk);
}

TEST_F(RuntimeDirTest, NoNameReachesOutsideTheDirectory) {
    for (const char* name : {"../escape", "a/b", "..", "/etc/x", "Global\\GetCameraModels"}) {
        SCOPED_TRACE(name);
        MutexHandle handle = nullptr;
        ASSERT_EQ(CreateMutexObject(name, &handle), kOk);
        const Mutex owner(handle);
        MutexHandle again = nullptr;
        ASSERT_EQ(OpenMutexByName(name, &again), kOk);
        CloseMutex(again);
    }
    MutexHandle handle = nullptr;
    EXPECT_EQ(CreateMutexObject(std::string(300, 'n'), &handle), kErrorFilenameExcedRange);
    // Only the runtime directory itself was made beside the test's files.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        EXPECT_EQ(entry.path().filename(), "run");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(RuntimeDirTest, DirectoryOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory to another user";
    }
    const std::string foreign = directory_ + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(CreateIn(foreign), kErrorAccessDenied);
}

}  // namespace
}  // namespace zv::platform
