// The tables of the model-data library and the parser of its data file.
//
// The data file (lmCamDat.dat, beside the library; its format is described in
// README.md in this folder) lists camera models and, per model, device
// properties: a description in the untagged field sequence, a value in the
// packed encoding, or both, and alternatives that the camera's state selects
// through the dependent-value list. The parser checks everything and encodes
// every answer once, so that the exports only look up and copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::modeldata {

// What the library answers for one property in one camera state.
struct Answer {
    bool hasDescription = false;
    std::vector<uint8_t> description;  // the untagged field sequence
    bool hasValue = false;
    std::vector<uint8_t> value;  // the packed encoding
};

// An answer that replaces the base answer when the dependent-value list begins
// with key.
struct Alternative {
    std::vector<uint32_t> key;  // one or more values, none of them 0
    Answer answer;
};

struct Property {
    uint16_t code = 0;
    Answer base;
    std::vector<Alternative> alternatives;  // in the order of the data file
    // The largest description and value of the base and every alternative (0 when
    // there is none): what a call without a buffer announces.
    uint32_t descriptionSize = 0;
    uint32_t valueSize = 0;

    // The answer for a dependent-value list (null, or u32 values ended by 0): the
    // first alternative whose key the list begins with, else the base answer.
    [[nodiscard]] const Answer& Select(const uint32_t* dependentValues) const;
};

struct Model {
    std::string name;
    std::vector<Property> properties;

    [[nodiscard]] const Property* Find(uint16_t code) const;
};

struct Catalog {
    std::vector<Model> models;  // in the order of the data file

    [[nodiscard]] const Model* Find(std::string_view name) const;
};

struct ParseError {
    uint32_t line = 0;  // 1-based; 0 for faults of the file as a whole
    std::string message;
};

// The largest data file the library reads.
inline constexpr size_t kMaxDataFileSize = 16u << 20;

// Parses the text of a data file. Returns true with catalog filled, or false
// with error naming the first fault (catalog is then unspecified).
[[nodiscard]] bool ParseCatalog(std::string_view text, Catalog& catalog, ParseError& error);

}  // namespace zv::modeldata
