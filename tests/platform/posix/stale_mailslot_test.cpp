// The files of a mailslot whose reader was killed stay in the runtime directory; the next reader
// created there removes them, and never those of a reader that lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/ipc_support.h"
#include "platform/mailslot.h"

namespace zv::platform {
namespace {

class StaleMailslotTest : public test::IpcTest {
  protected:
    [[nodiscard]] std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_ + "/run")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StaleMailslotTest, ANewReaderRemovesTheNamesOfKilledReadersOnly) {
    // A reader held by a helper that lives, then two killed as a crash would end them.
    test::Child live;
    ASSERT_TRUE(live.Start({"hold-reader", MarkerPath("live"), "other"}));
    ASSERT_TRUE(WaitForFile(MarkerPath("live")));
    test::Child killed[2];
    for (int i = 0; i < 2; ++i) {
        const std::string marker = MarkerPath("killed" + std::to_string(i));
        ASSERT_TRUE(killed[i].Start({"hold-reader", marker, "dead" + std::to_string(i)}));
        ASSERT_TRUE(WaitForFile(marker));
        killed[i].Kill();
    }
    const std::vector<std::string> stale = Entries();
    ASSERT_NE(std::find(stale.begin(), stale.end(), "mailslot.dead1"), stale.end());
    ASSERT_NE(std::find(stale.begin(), stale.end(), "mailslot-reader.dead1"), stale.end());

    MailslotHandle own = nullptr;
    ASSERT_EQ(CreateMailslotReader("own", 0, nullptr, &own), kOk);
    const Mailslot ownReader(own);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"mailslot-reader.other", "mailslot-reader.own",
                                                   "mailslot.other", "mailslot.own"}));

    // The helper's and this process's readers are untouched: both still take messages.
    MailslotHandle again = nullptr;
    EXPECT_EQ(CreateMailslotReader("other", 0, nullptr, &again), kErrorAlreadyExists);
    EXPECT_EQ(CreateMailslotReader("own", 0, nullptr, &again), kErrorAlreadyExists);
    for (const char* name : {"other", "own"}) {
        SCOPED_TRACE(name);
        MailslotHandle writer = nullptr;
        ASSERT_EQ(OpenMailslotWriter(name, &writer), kOk);
        const Mailslot held(writer);
        uint32_t written = 0;
        EXPECT_EQ(WriteMailslotMessage(writer, "x", 1, &written), kOk);
    }
    uint32_t received = 0;
    char byte = 0;
    EXPECT_EQ(ReadMailslotMessage(own, &byte, 1, &received), kOk);
    EXPECT_EQ(byte, 'x');
}

}  // namespace
}  // namespace zv::platform
