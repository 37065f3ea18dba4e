// Builds one JSON document, for the --json output of the listing commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxcam {

// Values, objects and arrays in the order they are written; commas are placed by the writer.
// Texts are taken as UTF-8 and escaped; bytes that are not UTF-8 become U+FFFD.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The key of the next value inside an object.
    JsonWriter& Key(const std::string& key);
    JsonWriter& String(const std::string& text);
    JsonWriter& Number(uint64_t value);
    JsonWriter& Number(int64_t value);
    JsonWriter& Bool(bool value);
    // A value that is already JSON text (a number, an array of numbers).
    JsonWriter& Raw(const std::string& json);

    // The document, with a final newline.
    [[nodiscard]] std::string Text() const { return text_ + "\n"; }

  private:
    void BeforeValue();

    std::string text_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool afterKey_ = false;
};

// text as a JSON string literal, quotes included.
[[nodiscard]] std::string JsonQuote(const std::string& text);

}  // namespace vxcam
