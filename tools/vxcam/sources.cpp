#include "sources.h"

#include <cstring>

#include "buffer_stream.h"
#include "zivodizu/codes.h"

namespace vxcam {
namespace {

constexpr uint32_t kItemHeader = 0x00010000u;

}  // namespace

uint32_t EnumerateSources(Client& client, std::vector<SourceRecord>& records) {
    BufferStream sink;
    uint32_t count = 0;
    const uint32_t result = client->EnumSources(&count, sink.table());
    if (result != VX_OK) {
        return result;
    }
    std::vector<SourceRecord> parsed;
    const std::vector<unsigned char>& bytes = sink.bytes();
    for (size_t offset = 0; offset + sizeof(SourceItem) <= bytes.size();
         offset += sizeof(SourceItem)) {
        SourceItem item;
        std::memcpy(&item, bytes.data() + offset, sizeof item);
        if (item.header != kItemHeader || item.recordSize != sizeof(SourceRecord)) {
            return VX_ERR_COMMUNICATION;
        }
        parsed.push_back(item.record);
    }
    if (parsed.size() != count) {
        return VX_ERR_COMMUNICATION;
    }
    records = std::move(parsed);
    return VX_OK;
}

std::string ModelOf(const SourceRecord& record) {
    return std::string(record.modelName, strnlen(record.modelName, 32));
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t point = text[i];
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[++i] - 0xDC00u);
        } else if (point >= 0xD800 && point < 0xE000) {
            point = '?';
        }
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return out;
}

std::string PortOf(const SourceRecord& record) {
    constexpr size_t kUnits = sizeof(record.portName) / sizeof(char16_t);
    if (record.portKind == kPortKindNamePointer) {
        uintptr_t address = 0;
        std::memcpy(&address, record.portName, sizeof address);
        const auto* name = reinterpret_cast<const char16_t*>(address);
        return name == nullptr ? std::string() : Utf8(std::u16string(name));
    }
    size_t length = 0;
    while (length < kUnits && record.portName[length] != u'\0') {
        ++length;
    }
    return Utf8(std::u16string(record.portName, length));
}

std::string ListLine(uint32_t index, const SourceRecord& record) {
    return std::to_string(index) + "\t" + ModelOf(record) + "\t" + PortOf(record) + "\t" +
           std::to_string(record.portKind);
}

int FindCamera(const std::vector<SourceRecord>& records, const std::string& text) {
    const bool number = !text.empty() && text.size() < 10 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        const unsigned long index = std::stoul(text);
        return index < records.size() ? static_cast<int>(index) : -1;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (ModelOf(records[i]) == text || PortOf(records[i]) == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace vxcam
