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
#include "platform/event.h"
#include "platform/ipc_support.h"
#include "platform/mutex.h"
#include "platform/sync.h"

namespace zv::platform {
namespace {

class RuntimeDirTest : public test::IpcTest {
  protected:
    // Points the process at the directory and makes one mutex there, closing it at once, so the
    // result tells whether the directory was accepted. The variable stays set after the call.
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
    // The mask drops the file type bits and leaves the permissions, which must be the owner's
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeDirTest, DirectoryOpenToOthersIsRefused) {
    // The modes open the directory to the group, to others, and to both. The folder names use the
    // decimal value: 0750 gives open488.
    for (const mode_t mode : {0750, 0705, 0777}) {
        SCOPED_TRACE(mode);
        const std::string open = directory_ + "/open" + std::to_string(mode);
        ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
        // The umask can take bits away from mkdir's mode but not from chmod's, so chmod sets the
        // exact mode under test.
        ASSERT_EQ(chmod(open.c_str(), mode), 0);
        EXPECT_EQ(CreateIn(open), kErrorAccessDenied);
    }
}

TEST_F(RuntimeDirTest, LinkOrFileInPlaceOfTheDirectoryIsRefused) {
    const std::string target = directory_ + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string link = directory_ + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The target itself is private and the user's own, so it is the link that causes the refusal.
    EXPECT_EQ(CreateIn(link), kErrorAccessDenied);
    const std::string file = directory_ + "/file";
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    EXPECT_NE(CreateIn(file), kOk);
}

// A scope checks the directory once for its names; a different directory is still checked, and
// nothing of the check outlives the scope.
TEST_F(RuntimeDirTest, AScopeChecksEachDirectoryItMeetsAndForgetsThemAfterwards) {
    const std::string kept = directory_ + "/kept";
    const std::string open = directory_ + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    {
        const NamedObjectScope scope;
        // The first call makes the directory. The refusal of the open one in between shows that an
        // accepted directory does not vouch for another, nor does a refusal spoil the answer for
        // the first.
        EXPECT_EQ(CreateIn(kept), kOk);
        EXPECT_EQ(CreateIn(kept), kOk);
        EXPECT_EQ(CreateIn(open), kErrorAccessDenied);
        EXPECT_EQ(CreateIn(kept), kOk);
    }
    // The directory was accepted inside the scope that has just ended. Opened to others now, it
    // must be refused, which shows that the earlier answer is gone.
    ASSERT_EQ(chmod(kept.c_str(), 0755), 0);
    EXPECT_EQ(CreateIn(kept), kErrorAccessDenied);
    const NamedObjectScope scope;
    // This refusal is what the new scope remembers. Making the directory private again does not
    // change it, and the nested scope keeps to the outer answer instead of checking afresh.
    EXPECT_EQ(CreateIn(kept), kErrorAccessDenied);
    ASSERT_EQ(chmod(kept.c_str(), 0700), 0);
    const NamedObjectScope inner;
    EXPECT_EQ(CreateIn(kept), kErrorAccessDenied);  // the outer scope's answer holds
}

// A named event belongs to its runtime directory: the same name elsewhere is another event.
TEST_F(RuntimeDirTest, NamedEventsOfTwoDirectoriesAreApart) {
    const std::string first = directory_ + "/first";
    const std::string second = directory_ + "/second";
    setenv("ZIVODIZU_RUNTIME_DIR", first.c_str(), 1);
    EventHandle handle = nullptr;
    ASSERT_EQ(CreateEventObject("wake", EventReset::kManual, false, &handle), kOk);
    const Event here(handle);
    // The event is of the manual kind, so it stays signaled until the wait through the third
    // handle at the end of the test.
    ASSERT_EQ(SetEventObject(here.Get()), kOk);

    setenv("ZIVODIZU_RUNTIME_DIR", second.c_str(), 1);
    EXPECT_EQ(OpenEventByName("wake", &handle), kErrorFileNotFound);
    bool existed = true;
    ASSERT_EQ(CreateEventObject("wake", EventReset::kManual, false, &handle, &existed), kOk);
    const Event there(handle);
    EXPECT_FALSE(existed);
    // The timeout shows that setting the first event did not reach this one of the same name.
    EXPECT_EQ(WaitEvent(there.Get(), 0), WaitResult::kTimeout);

    setenv("ZIVODIZU_RUNTIME_DIR", first.c_str(), 1);
    ASSERT_EQ(OpenEventByName("wake", &handle), kOk);
    const Event again(handle);
    EXPECT_EQ(WaitEvent(again.Get(), 0), WaitResult::kSignaled);
}

TEST_F(RuntimeDirTest, NoNameReachesOutsideTheDirectory) {
    // Slashes and dots must count as part of the name and not as a path. Each name is accepted,
    // opening it again finds the object, and the listing at the end shows that nothing appeared
    // beside the runtime directory.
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
    // A name that is too long is refused with an error of its own, not shortened, since two long
    // names could then meet in one object.
    EXPECT_EQ(CreateMutexObject(std::string(300, 'n'), &handle), kErrorFilenameExcedRange);
    // Only the runtime directory itself was made beside the test's files.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        EXPECT_EQ(entry.path().filename(), "run");
        ++entries;
    }
    // The count catches an empty listing, for which the loop would check nothing.
    EXPECT_EQ(entries, 1u);
}

TEST_F(RuntimeDirTest, DirectoryOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory to another user";
    }
    const std::string foreign = directory_ + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    // The mode stays private, so the owner is the one thing left to refuse.
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(CreateIn(foreign), kErrorAccessDenied);
}

}  // namespace
}  // namespace zv::platform
