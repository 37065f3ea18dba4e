// A fixture for tests against the real camera server: a fresh runtime directory
// for the named objects (so that tests never meet each other's servers), a
// server configuration of the test's choosing, and at the end a check that
// every server has withdrawn and left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shared_memory.h"

namespace zv::test {

class TransportServerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the [server] keys ("key = value" lines) that the next server started
    // will read; idle-exit-ms is short unless the lines set it.
    void ConfigureServer(const std::vector<std::string>& lines);
    // Makes this process and the servers it starts take the Windows 9x family's
    // paths.
    void UseWin9xFamily();

    // The control block's slot through the given handle (or by name when it is
    // null).
    [[nodiscard]] static uint32_t Slot(platform::SharedMemoryHandle block, uint32_t slot);
    // The named objects in the runtime directory.
    [[nodiscard]] std::vector<std::string> Objects() const;
    // Waits until pred holds, polling every 5 ms; false when timeoutMs passed
    // first.
    template <typename Pred>
    [[nodiscard]] static bool WaitFor(Pred pred, uint32_t timeoutMs);
    [[nodiscard]] static bool WaitForMs(bool (*pred)(void*), void* context, uint32_t timeoutMs);

    std::string root_;
    std::string runtime_;
    std::string configPath_;
    bool win9x_ = false;
};

template <typename Pred>
bool TransportServerTest::WaitFor(Pred pred, uint32_t timeoutMs) {
    return WaitForMs([](void* context) { return (*static_cast<Pred*>(context))(); }, &pred,
                     timeoutMs);
}

// A request message of operation code with dataLength bytes of outgoing data.
[[nodiscard]] std::vector<uint8_t> RequestMessage(uint16_t code, uint32_t dataLength);

}  // namespace zv::test
