// Enumeration and session open and close through the client object, on channels that answer from
// the input: the source list (EnumSources on the control channel), the OpenSession answer that
// names the session's lines, then on the session channel the repeated OpenSession, the event
// line's registration, the device properties and descriptor block the open reads, the events the
// listener receives and the CloseSession answer. Handshakes succeed without messages.
//
// Input: u8 number of records for the control channel, u8 number for the session's command line,
// then the records: the control channel's, the command line's, and the rest for the event line.
// The session opened is the first source that enumeration delivered (or a fixed one when it
// delivered none).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/channel_factory.h"
#include "client/ptp_client.h"
#include "module/settings.h"
#include "support/fuzz_channel.h"
#include "support/fuzz_client.h"
#include "support/fuzz_input.h"
#include "support/fuzz_stream.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace {

using namespace zv;

// The client's channels, one control and one session channel with their answers; any further
// request gets a channel without answers.
class Factory final : public ChannelFactory {
  public:
    Factory(std::vector<fuzz::Record> control, std::vector<fuzz::Record> command,
            std::vector<fuzz::Record> events)
        : control_(std::move(control)), command_(std::move(command)), events_(std::move(events)) {}

    std::unique_ptr<CChannel> NewControlChannel(bool) override {
        auto channel = std::make_unique<fuzz::FuzzChannel>(fuzz::Handshakes::kSkip);
        channel->QueueAll(fuzz::Line::kCommand, std::move(control_));
        control_.clear();
        return channel;
    }
    std::unique_ptr<CChannel> NewSessionChannel(bool) override {
        auto channel = std::make_unique<fuzz::FuzzChannel>(fuzz::Handshakes::kSkip);
        channel->QueueAll(fuzz::Line::kCommand, std::move(command_));
        channel->QueueAll(fuzz::Line::kEvent, std::move(events_));
        command_.clear();
        events_.clear();
        return channel;
    }

  private:
    std::vector<fuzz::Record> control_;
    std::vector<fuzz::Record> command_;
    std::vector<fuzz::Record> events_;
};

uint32_t OnEvent(uint32_t, const void* data, uint32_t length, uintptr_t) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t first = fuzz::Touch(bytes, length);
    std::memcpy(&first, bytes, length < sizeof first ? length : sizeof first);
    return first;
}

SourceRecord FixedSource() {
    SourceRecord source{};
    std::strcpy(source.modelName, "VX-100");
    source.portKind = 1;
    const char16_t port[] = u"usb\\cam1";
    std::memcpy(source.portName, port, sizeof port);
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = fuzz::OwnFolder();
    static const fuzz::NoSockets sockets;
    if (!fuzz::HoldModelData(folder)) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    const uint32_t controlCount = input.Byte();
    const uint32_t commandCount = input.Byte();
    std::vector<fuzz::Record> control = input.Take(controlCount);
    std::vector<fuzz::Record> command = input.Take(commandCount);
    Factory factory(std::move(control), std::move(command), input.Rest());
    SetChannelFactoryForTesting(&factory);
    {
        CPTPClient client(ReadSettingsFile, folder, sockets);
        if (client.Initialise() == zv::VX_OK) {
            fuzz::FuzzStream items;
            uint32_t count = 0;
            SourceRecord source = FixedSource();
            if (client.EnumSources(&count, items.table()) == ::VX_OK) {
                std::vector<uint8_t> bytes(sizeof(SourceItem));
                uint32_t length = static_cast<uint32_t>(bytes.size());
                uint32_t error = 0;
                items.table()->open(items.table()->context, kStreamModeRead, &error);
                items.table()->read(items.table()->context, bytes.data(), &length, &error);
                if (length == sizeof(SourceItem)) {
                    std::memcpy(&source, bytes.data() + offsetof(SourceItem, record),
                                sizeof source);
                }
            }
            SessionHandle session = nullptr;
            char tag[12];
            if (client.OpenSession(&source, &OnEvent, 0, &session, tag) == ::VX_OK) {
                (void)client.CloseSession(session);
            }
        }
        client.Terminate();
    }
    SetChannelFactoryForTesting(nullptr);
    return 0;
}
