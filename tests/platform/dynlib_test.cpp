/*
 * Loads a probe library from disk and checks symbol lookup, the path a library reports for itself,
 * failed loads and handle ownership. ProbeLibraryPath builds the path that the tests share from
 * the folder of the running module, so the probe has to be placed beside it. Library owns each
 * loaded handle for the length of a test.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"

namespace zv::platform {
namespace {

using AnswerEntry = int (*)();
using OwnPathEntry = int (*)(char*, unsigned);

std::string ProbeLibraryPath() {
    std::string self;
    EXPECT_TRUE(GetOwnModulePath(self));
    // The file name is appended without a separator, so FolderOf must return the folder with its
    // trailing one.
    return FolderOf(self) + "platform_helper_probe" + LibraryExtension();
}

TEST(DynlibTest, LoadsByPathAndFindsExports) {
    Library library(LoadLibraryFile(ProbeLibraryPath().c_str()));
    ASSERT_TRUE(library);
    // The pointer leads into the loaded code, so call it only while library still holds the
    // handle.
    const auto answer =
        reinterpret_cast<AnswerEntry>(FindLibrarySymbol(library.Get(), "ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(FindLibrarySymbol(library.Get(), "NoSuchExport"), nullptr);
}

TEST(DynlibTest, OwnModulePathInsideALibraryIsTheLibrary) {
    const std::string expected = ProbeLibraryPath();
    Library library(LoadLibraryFile(expected.c_str()));
    ASSERT_TRUE(library);
    const auto ownPath =
        reinterpret_cast<OwnPathEntry>(FindLibrarySymbol(library.Get(), "ProbeOwnPath"));
    ASSERT_NE(ownPath, nullptr);
    char path[4096] = {};
    ASSERT_EQ(ownPath(path, sizeof path), 1);
    // The same file, whatever spelling the loader keeps: same folder contents, same name.
    EXPECT_EQ(FolderOf(path), FolderOf(expected));
    EXPECT_EQ(std::string(path).substr(FolderOf(path).size()),
              expected.substr(FolderOf(expected).size()));
}

TEST(DynlibTest, MissingFilesAndNullArgumentsFail) {
    EXPECT_EQ(LoadLibraryFile(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryFile(""), nullptr);
    const std::string missing =
        FolderOf(ProbeLibraryPath()) + "no_such_library" + LibraryExtension();
    EXPECT_EQ(LoadLibraryFile(missing.c_str()), nullptr);
    EXPECT_EQ(FindLibrarySymbol(nullptr, "ProbeAnswer"), nullptr);
}

TEST(DynlibTest, OwnerMovesAndUnloadsOnce) {
    Library first(LoadLibraryFile(ProbeLibraryPath().c_str()));
    ASSERT_TRUE(first);
    // A raw copy, because first gives up its handle in the move; the same value must then appear
    // in second and third.
    const LibraryHandle handle = first.Get();
    Library second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), handle);
    Library third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), handle);
    third.Reset();
    EXPECT_FALSE(third);
}

}  // namespace
}  // namespace zv::platform
