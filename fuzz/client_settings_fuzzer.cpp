// The library's settings file: arbitrary text as the file beside the library, read as the library
// reads it (the communication settings), and one more key of it read into a buffer of a chosen
// size, as string and as integer.
//
// Input: option byte (the buffer's size, 0 to 255), then three texts each ended by a NUL (the
// section, the key and the default of the second read; "\x01" as the default stands for none),
// then the file's text as it stands.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "module/settings.h"
#include "module/strings.h"
#include "platform/module.h"
#include "support/fuzz_input.h"

namespace {

// A folder of the fuzzer's own for the file, removed when the fuzzer ends.
class SettingsFolder {
  public:
    SettingsFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zivodizu-ini.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        file_ = zv::SettingsFilePath(pattern + "/");
    }
    ~SettingsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    const std::string& Write(std::string_view text) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
        return file_;
    }

  private:
    std::filesystem::path folder_;
    std::string file_;
};

// The next text ended by a NUL, or what is left.
std::string NextText(std::string_view& rest) {
    const size_t end = rest.find('\0');
    const std::string text(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return text;
}

// The read promises: the count copied, which is below size, with a NUL after it; nothing is
// written beyond size (the buffer is exactly that big).
std::string ReadString(const char* section, const char* key, const char* defaultValue,
                       uint32_t size, const char* file) {
    const auto buffer = std::make_unique<char[]>(size);
    const uint32_t copied =
        zv::platform::ReadProfileString(section, key, defaultValue, buffer.get(), size, file);
    if (size == 0) {
        if (copied != 0) {
            std::abort();
        }
        return {};
    }
    if (copied >= size || buffer[copied] != '\0') {
        std::abort();
    }
    return std::string(buffer.get(), copied);
}

// The library's own read: network mode exactly when an address other than the local one and a
// nonzero port are set; with the local address the settings stay as they were.
void CheckCommunicationSettings(const char* file) {
    zv::CommunicationSettings settings;
    std::memset(settings.address, 'x', sizeof settings.address);
    settings.port = 0xA5A5A5A5u;
    const zv::CommunicationSettings before = settings;
    const uint32_t mode = zv::ReadCommunicationSettings(file, settings);
    const std::string address = ReadString(zv::kSettingsSection, zv::kAddressKey,
                                           zv::kLocalModeAddress, zv::kServerAddressSize, file);
    if (std::strcmp(address.c_str(), zv::kLocalModeAddress) == 0) {
        if (mode != 0 || settings.port != before.port ||
            std::memcmp(settings.address, before.address, sizeof settings.address) != 0) {
            std::abort();
        }
        return;
    }
    const uint32_t port =
        zv::platform::ReadProfileInt(zv::kSettingsSection, zv::kPortNumberKey, 0, file);
    if (std::memchr(settings.address, '\0', sizeof settings.address) == nullptr ||
        std::memcmp(settings.address, address.data(), address.size() + 1) != 0 ||
        settings.port != port || mode != (port != 0 ? 1u : 0u)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SettingsFolder folder;
    zv::fuzz::FuzzInput input(data, size);
    const uint32_t bufferSize = input.Byte();
    const std::span<const uint8_t> remaining = input.Remaining();
    std::string_view rest(reinterpret_cast<const char*>(remaining.data()), remaining.size());
    const std::string section = NextText(rest);
    const std::string key = NextText(rest);
    const std::string defaultText = NextText(rest);
    const char* const defaultValue = defaultText == "\x01" ? nullptr : defaultText.c_str();
    const char* const file = folder.Write(rest).c_str();

    CheckCommunicationSettings(file);

    // A smaller buffer takes the start of what a big one takes.
    constexpr uint32_t kWhole = 4096;
    const std::string whole = ReadString(section.c_str(), key.c_str(), defaultValue, kWhole, file);
    const std::string cut =
        ReadString(section.c_str(), key.c_str(), defaultValue, bufferSize, file);
    if (whole.size() < kWhole - 1 &&
        (cut.size() != std::min<size_t>(whole.size(), bufferSize == 0 ? 0 : bufferSize - 1) ||
         whole.compare(0, cut.size(), cut) != 0)) {
        std::abort();
    }
    // An integer read of a key without a value, or of an empty one, gives the default.
    const uint32_t number = zv::platform::ReadProfileInt(section.c_str(), key.c_str(), -7, file);
    if (ReadString(section.c_str(), key.c_str(), "", kWhole, file).empty() &&
        number != static_cast<uint32_t>(-7)) {
        std::abort();
    }
    return 0;
}
