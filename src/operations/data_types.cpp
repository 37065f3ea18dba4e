/*
 * Maps a type code to its layout by a linear search of a constant table that ends at the row with
 * code 0.
 */
#include "operations/data_types.h"

namespace zv {
namespace {

struct DataTypeRow {
    uint16_t code;
    DataTypeLayout layout;
};

// Ended by code 0.
constexpr DataTypeRow kDataTypes[] = {
    {0x0001, {0, 1}},          {0x0002, {0, 1}},  {0x0003, {0, 2}},  {0x0004, {0, 2}},
    {0x0005, {0, 4}},          {0x0006, {0, 4}},  {0x0007, {0, 8}},  {0x0008, {0, 8}},
    {0x0009, {0, 16}},         {0x000A, {0, 16}}, {0x4001, {4, 1}},  {0x4002, {4, 1}},
    {0x4003, {4, 2}},          {0x4004, {4, 2}},  {0x4005, {4, 4}},  {0x4006, {4, 4}},
    {0x4007, {4, 8}},          {0x4008, {4, 8}},  {0x4009, {4, 16}}, {0x400A, {4, 16}},
    {kDataTypeString, {1, 1}}, {0, {0, 0}},
};

}  // namespace

bool FindDataTypeLayout(uint32_t typeCode, DataTypeLayout& layout) {
    // The upper half is dropped: 0x00014002 becomes 0x4002 and yields {4, 1}.
    const uint16_t code = static_cast<uint16_t>(typeCode);
    for (const DataTypeRow* row = kDataTypes; row->code != 0; ++row) {
        if (row->code == code) {
            layout = row->layout;
            return true;
        }
    }
    // Code 0 also ends here, since the search stops at the end row before comparing; layout keeps
    // its old value.
    return false;
}

}  // namespace zv
