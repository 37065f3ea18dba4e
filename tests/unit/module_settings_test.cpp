// The communication settings in the settings file beside the library.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "fixtures/temp_folder.h"
#include "module/settings.h"

namespace zv::test {
namespace {

// One settings file and its expected outcome. An address of "before" with port 17 means that the
// reader left the caller's settings untouched.
struct SettingsCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no settings file
    uint32_t networkMode;
    const char* address;  // what the settings hold afterwards
    uint32_t port;
};

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, ChoosesTheModeAndKeepsTheAddress) {
    const SettingsCase& c = GetParam();
    TempFolder folder;
    // An absent value leaves the folder empty, which differs from writing an empty file.
    if (c.file) {
        folder.Write("DUVAVAZI.INI", *c.file);
    }
    CommunicationSettings settings;
    // Values that no case writes to its file, so an untouched field can be told from one that was
    // set.
    std::strcpy(settings.address, "before");
    settings.port = 17;
    EXPECT_EQ(c.networkMode,
              ReadCommunicationSettings(SettingsFilePath(folder.folder()).c_str(), settings));
    EXPECT_STREQ(c.address, settings.address);
    EXPECT_EQ(c.port, settings.port);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsTest,
    ::testing::Values(
        SettingsCase{"NoFile", std::nullopt, 0, "before", 17},
        SettingsCase{"NoAddress", "[Communication]\nPortNumber=5000\n", 0, "before", 17},
        SettingsCase{"LocalAddress", "[Communication]\nAddress=0.0.0.0\nPortNumber=5000\n", 0,
                     "before", 17},
        SettingsCase{"AddressWithoutPort", "[Communication]\nAddress=10.1.2.3\n", 0, "10.1.2.3", 0},
        SettingsCase{"AddressWithPortZero", "[Communication]\nAddress=10.1.2.3\nPortNumber=0\n", 0,
                     "10.1.2.3", 0},
        SettingsCase{"EmptyAddressWithPort", "[Communication]\nAddress=\nPortNumber=5000\n", 1, "",
                     5000},
        SettingsCase{"AddressAndPort",
                     "[communication]\nADDRESS = camera-host \nportnumber=15740\n", 1,
                     "camera-host", 15740},
        SettingsCase{"OtherSection", "[Other]\nAddress=10.1.2.3\nPortNumber=5000\n", 0, "before",
                     17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileTest, LiesInTheGivenFolder) {
    // The folder already ends in a separator, and the result contains no second one.
    EXPECT_EQ("/opt/x/DUVAVAZI.INI", SettingsFilePath("/opt/x/"));
}

}  // namespace
}  // namespace zv::test
