// The names of the local transport's kernel objects and the classification of
// open failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "transport/install.h"
#include "transport/launch.h"
#include "transport/mailslot_name.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

// One row holds the arguments of both naming functions and the joined name they should give.
struct NameCase {
    bool privateInstall;
    const char* modulePath;
    const char* channelName;
    const char* suffix;
    const char* expected;
};

TEST(TransportNamingRule, BuildsNamesForSharedAndPrivateInstallations) {
    // A shared installation uses the whole channel name and the suffix. A private one starts with
    // the module's directory, where the colon and backslash after the drive become one underscore
    // and a doubled backslash before the file name adds nothing. The last five characters of the
    // channel name follow, here _MAIN, and then the suffix.
    const NameCase cases[] = {
        {false, "", "VXSDK_COM_MAIN", kControlBlockSuffix, "VXSDK_COM_MAIN_MAP_FL"},
        {false, "", "VXSDK_COM_MAIN", kControlMutexSuffix, "VXSDK_COM_MAIN_MAP_MX"},
        {false, "", "VXSDK_COM_MAIN", kInterlockMutexSuffix, "VXSDK_COM_MAIN_INT_MX"},
        {true, "C:\\Tools\\Cam\\ZIVODIZU.dll", "VXSDK_COM_MAIN", kControlBlockSuffix,
         "C_Tools_Cam_MAIN_MAP_FL"},
        {true, "C:\\Tools\\Cam\\ZIVODIZU.dll", "VXSDK_COM_MAIN", kControlMutexSuffix,
         "C_Tools_Cam_MAIN_MAP_MX"},
        {true, "C:\\Tools\\Cam\\\\ZIVODIZU.dll", "VXSDK_COM_MAIN", kInterlockMutexSuffix,
         "C_Tools_Cam_MAIN_INT_MX"},
        {true, "/opt/cam/libzivodizu.so", "VXSDK_COM_MAIN", kControlBlockSuffix,
         "_opt_cam_MAIN_MAP_FL"},
        // Fewer than five characters: the whole channel name.
        {true, "/opt/cam/libzivodizu.so", "AB", kControlBlockSuffix, "_opt_camAB_MAP_FL"},
        // No prefix, no name.
        {false, "", "", kControlBlockSuffix, ""},
        {true, "libzivodizu.so", "VXSDK_COM_MAIN", kControlBlockSuffix, ""},
    };
    for (const NameCase& c : cases) {
        // Joining with an empty prefix gives an empty name even though the suffix part has text,
        // as the last two rows show.
        const std::string name =
            JoinObjectName(ObjectNamePrefix(c.privateInstall, c.modulePath, c.channelName),
                           NameSuffixPart(c.privateInstall, c.channelName, c.suffix));
        EXPECT_EQ(name, c.expected) << c.modulePath << " " << c.channelName;
    }
}

TEST(TransportNamingRule, PrivateNamesOfChannelsEndingAlikeAreShared) {
    const std::string module = "C:\\Tools\\Cam\\ZIVODIZU.dll";
    const auto name = [&](const char* channel) {
        return JoinObjectName(ObjectNamePrefix(true, module, channel),
                              NameSuffixPart(true, channel, kControlMutexSuffix));
    };
    // Both end in _MAIN, so both become C_Tools_Cam_MAIN_MAP_MX. From one directory, such channels
    // use the same kernel object.
    EXPECT_EQ(name("FIRST_MAIN"), name("SECOND_MAIN"));
    EXPECT_NE(name("FIRST_MAIN"), name("FIRST_MAIM"));
}

TEST(TransportMailslotName, PrintsIdWithDotAfterEighthCharacterAndKind) {
    // The id is printed as a signed number padded to ten characters, the dot goes in after the
    // eighth, and the kind is appended. So 123456789 becomes 0123456789, then 01234567.89, then
    // 01234567.893 for kind 3. The sign counts as a character: 0xFFFFFFD6 is -42, printed as
    // -000000042.
    const struct {
        uint32_t id;
        uint32_t kind;
        const char* expected;
    } cases[] = {
        {5, 1, "00000000.051"},
        {42, 0, "00000000.420"},
        {0, 4, "00000000.004"},
        {123456789, 3, "01234567.893"},
        {2147483647u, 2, "21474836.472"},
        {0xFFFFFFFFu, 1, "-0000000.011"},
        {0x80000000u, 0, "-2147483.6480"},
        {0xFFFFFFD6u, 2, "-0000000.422"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeMailslotName(c.id, c.kind), c.expected) << c.id;
    }
    EXPECT_EQ(MakeMailslotEventName(42, 0), "00000000.420_EVENT");
}

TEST(TransportLaunch, RetryableOpenFailures) {
    // The named codes marked false are exceptions to the numeric rule. That rule is no plain upper
    // limit: 0x00FFFFFF may be retried and 0x01000000 may not, yet 0x80000000 may again.
    const struct {
        uint32_t code;
        bool retryable;
    } cases[] = {
        {::VX_ERR_COMMUNICATION, true},
        {::VX_ERR_INCOMPATIBLE_SERVER, true},
        {7, true},
        {0x00FFFFFFu, true},
        {0x80000000u, true},
        {::VX_ERR_NO_MEMORY, false},
        {::VX_ERR_TIMEOUT_OR_CLOSED, false},
        {::VX_ERR_SERVER_NOT_STARTED, false},
        {0x01000000u, false},
        {0x40000002u, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRetryableOpenFailure(Result(c.code)), c.retryable) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace zv
