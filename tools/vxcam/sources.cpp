/*
 * Formats enumerated cameras for listing and finds one again from what the user typed, either by
 * position or by exact, case-sensitive text.
 */
#include "sources.h"

#include "zivodizu/sources.h"

namespace vxcam {

std::string ListLine(uint32_t index, const SourceRecord& record) {
    return std::to_string(index) + "\t" + zivodizu::SourceModel(record) + "\t" +
           zivodizu::SourcePort(record) + "\t" + std::to_string(record.portKind);
}

int FindCamera(const std::vector<SourceRecord>& records, const std::string& text) {
    // At most nine digits, so 999999999 is the largest value and std::stoul cannot overflow.
    const bool number = !text.empty() && text.size() < 10 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        const unsigned long index = std::stoul(text);
        // An all-digit text of this length is only an index; out of range it gives -1 without
        // trying models or ports.
        return index < records.size() ? static_cast<int>(index) : -1;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (zivodizu::SourceModel(records[i]) == text || zivodizu::SourcePort(records[i]) == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace vxcam
