/*
 * Builds mailslot names from a line id and a kind, and event names by adding a suffix.
 */
#include "transport/mailslot_name.h"

#include <cstdio>

namespace zv {
namespace {

constexpr const char* kEventSuffix = "_EVENT";

}  // namespace

std::string MakeMailslotName(uint32_t id, uint32_t kind) {
    char digits[16];
    // The cast turns ids above 0x7FFFFFFF negative: 0xFFFFFFFF with kind 0 gives "-0000000.010".
    std::snprintf(digits, sizeof digits, "%010d", static_cast<int32_t>(id));
    std::string name(digits);
    name.insert(8, 1, '.');
    return name + std::to_string(kind);
}

std::string MakeMailslotEventName(uint32_t id, uint32_t kind) {
    return MakeMailslotName(id, kind) + kEventSuffix;
}

}  // namespace zv
