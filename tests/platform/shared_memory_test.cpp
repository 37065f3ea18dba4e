/*
 * Tests named blocks of shared memory from creation to the last close, within one process and
 * across two. A block is created or opened by name, mapped into a view and read or written through
 * it, while SharedMemory and SharedView objects hold the handles and views. What counts is the
 * existed flag, the bytes seen through another handle, and the view pointer after a refused
 * mapping.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/errors.h"
#include "platform/ipc_support.h"

namespace zv::platform {
namespace {

class SharedMemoryTest : public test::IpcTest {};

TEST_F(SharedMemoryTest, CreatedBlockIsZeroFilledAndSharedBetweenHandles) {
    SharedMemoryHandle handle = nullptr;
    // Starts as true, so the false checked below has to be written by the call.
    bool existed = true;
    ASSERT_EQ(CreateSharedMemory(Name("block"), 20, &handle, &existed), kOk);
    const SharedMemory writer(handle);
    EXPECT_FALSE(existed);
    void* view = nullptr;
    ASSERT_EQ(MapSharedView(writer.Get(), MapAccess::kReadWrite, 20, &view), kOk);
    const SharedView writable(view, 20);
    const unsigned char zeros[20] = {};
    EXPECT_EQ(std::memcmp(view, zeros, 20), 0);
    std::memcpy(view, "0123456789abcdefghij", 20);
    EXPECT_EQ(FlushSharedView(view, 20), kOk);

    // Creating a name that exists succeeds and opens the same block; the flag tells the two cases
    // apart.
    ASSERT_EQ(CreateSharedMemory(Name("block"), 20, &handle, &existed), kOk);
    const SharedMemory again(handle);
    EXPECT_TRUE(existed);
    ASSERT_EQ(OpenSharedMemory(Name("block"), MapAccess::kRead, &handle), kOk);
    const SharedMemory reader(handle);
    ASSERT_EQ(MapSharedView(reader.Get(), MapAccess::kRead, 20, &view), kOk);
    const SharedView readable(view, 20);
    EXPECT_EQ(std::memcmp(view, "0123456789abcdefghij", 20), 0);
    // The handle was opened for reading, so a writable view is refused and the pointer cleared;
    // readable still covers the earlier view.
    EXPECT_EQ(MapSharedView(reader.Get(), MapAccess::kReadWrite, 20, &view), kErrorAccessDenied);
    EXPECT_EQ(view, nullptr);
}

TEST_F(SharedMemoryTest, BlockEndsWithItsLastHandle) {
    SharedMemoryHandle handle = nullptr;
    EXPECT_EQ(OpenSharedMemory(Name("block"), MapAccess::kRead, &handle), kErrorFileNotFound);
    ASSERT_EQ(CreateSharedMemory(Name("block"), 20, &handle), kOk);
    void* view = nullptr;
    ASSERT_EQ(MapSharedView(handle, MapAccess::kReadWrite, 20, &view), kOk);
    // A nonzero pattern, so that a block which outlived its last handle would show at the zero
    // check below.
    std::memset(view, 0x5A, 20);
    UnmapSharedView(view, 20);
    // Released by hand and not at the end of the scope, since the next open expects the block to
    // be gone.
    CloseSharedMemory(handle);
    EXPECT_EQ(OpenSharedMemory(Name("block"), MapAccess::kRead, &handle), kErrorFileNotFound);
    bool existed = true;
    ASSERT_EQ(CreateSharedMemory(Name("block"), 20, &handle, &existed), kOk);
    const SharedMemory fresh(handle);
    EXPECT_FALSE(existed);
    ASSERT_EQ(MapSharedView(handle, MapAccess::kRead, 20, &view), kOk);
    const SharedView mapped(view, 20);
    EXPECT_EQ(static_cast<unsigned char*>(view)[0], 0);
}

TEST_F(SharedMemoryTest, AnotherProcessWritesThroughToOurView) {
    SharedMemoryHandle handle = nullptr;
    ASSERT_EQ(CreateSharedMemory(Name("block"), 4096, &handle), kOk);
    const SharedMemory block(handle);
    void* view = nullptr;
    ASSERT_EQ(MapSharedView(handle, MapAccess::kRead, 4096, &view), kOk);
    const SharedView mapped(view, 4096);
    test::Child child;
    ASSERT_TRUE(child.Start({"fill-block", MarkerPath("child"), Name("block"), "4096", "0xA5"}));
    ASSERT_EQ(child.Wait(10000), 0);
    const auto* bytes = static_cast<const unsigned char*>(view);
    // The first and last byte show that the fill reached both ends of the block through a view
    // mapped before the child ran.
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[4095], 0xA5);
}

TEST_F(SharedMemoryTest, BadArgumentsAreRefused) {
    SharedMemoryHandle handle = nullptr;
    EXPECT_EQ(CreateSharedMemory(Name("block"), 0, &handle), kErrorInvalidParameter);
    EXPECT_EQ(CreateSharedMemory("", 20, &handle), kErrorInvalidParameter);
    ASSERT_EQ(CreateSharedMemory(Name("block"), 20, &handle), kOk);
    const SharedMemory block(handle);
    void* view = nullptr;
    // A view of 1 MiB is more than the 20-byte block can hold.
    EXPECT_NE(MapSharedView(handle, MapAccess::kRead, 1 << 20, &view), kOk);
    EXPECT_EQ(view, nullptr);
}

}  // namespace
}  // namespace zv::platform
