// props, prop get, prop set and raw.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera_commands.h"
#include "camera_session.h"
#include "json_writer.h"
#include "ptp_names.h"
#include "zivodizu/codes.h"

namespace vxcam {
namespace {

// Matches the five parameter fields that RawRequest fills in; raising it alone would accept
// numbers that are never sent.
constexpr uint32_t kMaxParameters = 5;

// ParseNumber fills a 32-bit value, so the range check is what keeps codes to 16 bits: 65535
// passes and 65536 is refused.
bool ParseCode(const std::string& text, uint32_t& code) {
    return ParseNumber(text, code) && code <= 0xFFFF;
}

std::string PropertyTitle(uint32_t code) {
    return Named(code, PropertyName(code));
}

// A type without a name is shown by its number, so the column is never blank.
std::string TypeText(uint16_t type) {
    const std::string name = DataTypeName(type);
    return name.empty() ? Hex(type) : name;
}

// Any form other than a range or an enumeration is shown as a dash, including form codes this
// program doesn't know.
std::string FormText(const PropertyDescription& description) {
    if (description.form == kFormRange) {
        return "range " + ValueText(description.minimum) + ".." + ValueText(description.maximum) +
               " step " + ValueText(description.step);
    }
    if (description.form == kFormEnumeration) {
        std::string text = "one of ";
        for (size_t i = 0; i < description.enumeration.size(); ++i) {
            text += (i == 0 ? "" : ", ") + ValueText(description.enumeration[i]);
        }
        return text;
    }
    return "-";
}

// A value as JSON: a string as a string, 128-bit numbers as hexadecimal strings, other numbers
// and arrays as they are.
void ValueJson(JsonWriter& json, const PropertyValue& value) {
    // Starts from the same text the table shows, so both outputs agree on a value; the branches
    // below only decide how that text is put into JSON.
    const std::string text = ValueText(value);
    // The first and last characters of a string's text are dropped before the writer gets it. The
    // length test keeps size() - 2 from wrapping on shorter text, which falls through to the other
    // branches.
    if (value.type == kTypeString && text.size() >= 2) {
        json.String(text.substr(1, text.size() - 2));
    } else if (text == "?" || text.rfind("0x", 0) == 0 || ElementSize(value.type) == 16) {
        json.String(text);
    } else {
        // Raw text goes into the document as it stands, so whatever is not valid JSON by itself
        // has to be caught by the branches above.
        json.Raw(text);
    }
}

// Adds its keys to an object the caller has already opened, and leaves it open: RunProps calls
// BeginObject before and EndObject after.
void DescriptionJson(JsonWriter& json, const PropertyDescription& description) {
    static constexpr const char* kForms[] = {"none", "range", "enumeration"};
    json.Key("type")
        .Number(uint64_t{description.type})
        .Key("typeName")
        .String(DataTypeName(description.type))
        .Key("settable")
        .Bool(description.getSet != 0)
        .Key("value");
    ValueJson(json, description.current);
    json.Key("factoryDefault");
    ValueJson(json, description.factoryDefault);
    // The form code indexes kForms directly, so the names must stay in the order of the codes. The
    // comparison keeps an unknown code from reading past the array.
    json.Key("form").String(description.form <= kFormEnumeration ? kForms[description.form]
                                                                 : "unknown");
    if (description.form == kFormRange) {
        json.Key("minimum");
        ValueJson(json, description.minimum);
        json.Key("maximum");
        ValueJson(json, description.maximum);
        json.Key("step");
        ValueJson(json, description.step);
    } else if (description.form == kFormEnumeration) {
        json.Key("values").BeginArray();
        for (const PropertyValue& value : description.enumeration) {
            ValueJson(json, value);
        }
        json.EndArray();
    }
}

}  // namespace

// Lists each property the device information names. A property that can't be read doesn't stop the
// listing, but it makes the exit code a failure.
int RunProps(const Options& options, const Arguments& arguments) {
    if (!arguments.empty()) {
        return UsageError("props takes no arguments");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    DeviceInfo info;
    if (const uint32_t result = session.ReadDeviceInfo(info); result != VX_OK) {
        ReportFailure("cannot read the device information", result);
        return kExitFailure;
    }
    int status = kExitSuccess;
    JsonWriter json;
    // The array is built in memory and printed once after the loop, so failures before the loop
    // leave no partial JSON on standard output. In table mode it is started but never printed.
    json.BeginArray();
    if (!options.json) {
        std::printf("%-6s  %-26s  %-7s  %-9s  %-20s  %s\n", "code", "name", "type", "access",
                    "value", "form");
    }
    for (const uint16_t code : info.devicePropertiesSupported) {
        PropertyDescription description;
        const uint32_t result = session.ReadDescription(code, description);
        if (result != VX_OK) {
            // Remembered rather than returned, so the remaining properties are still read.
            status = kExitFailure;
            ReportFailure("cannot read property " + PropertyTitle(code), result);
        }
        if (options.json) {
            json.BeginObject()
                .Key("code")
                .Number(uint64_t{code})
                .Key("name")
                .String(PropertyName(code));
            // Code and name are present either way; a reader of the JSON tells a failed property
            // by its "error" key, which holds the result number.
            if (result == VX_OK) {
                DescriptionJson(json, description);
            } else {
                json.Key("error").Number(uint64_t{result});
            }
            json.EndObject();
            continue;
        }
        // In table mode a failed property gets no row, since its description was not read; the
        // report above is its only trace.
        if (result != VX_OK) {
            continue;
        }
        std::printf("%-6s  %-26s  %-7s  %-9s  %-20s  %s\n", Hex(code).c_str(),
                    PropertyName(code).c_str(), TypeText(description.type).c_str(),
                    description.getSet != 0 ? "settable" : "read-only",
                    ValueText(description.current).c_str(), FormText(description).c_str());
    }
    if (options.json) {
        std::fputs(json.EndArray().Text().c_str(), stdout);
    }
    return status;
}

// Arguments are checked before the session is opened, so a mistyped command never reaches the
// camera.
int RunPropGet(const Options& options, const Arguments& arguments) {
    uint32_t code = 0;
    if (arguments.size() != 1 || !ParseCode(arguments[0], code)) {
        return UsageError("prop get takes one property CODE (a 16-bit number)");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    PropertyDescription description;
    if (const uint32_t result = session.ReadDescription(code, description); result != VX_OK) {
        ReportFailure("cannot read property " + PropertyTitle(code), result);
        return kExitFailure;
    }
    std::printf("%s\n", PropertyTitle(code).c_str());
    std::printf("  type:            %s\n", TypeText(description.type).c_str());
    std::printf("  access:          %s\n", description.getSet != 0 ? "settable" : "read-only");
    std::printf("  value:           %s\n", ValueText(description.current).c_str());
    std::printf("  factory default: %s\n", ValueText(description.factoryDefault).c_str());
    std::printf("  form:            %s\n", FormText(description).c_str());
    return kExitSuccess;
}

// Setting takes two steps: the description is read first because the text of the value can only be
// parsed once the property's type is known. A bad value is therefore found only after the camera
// has been opened, yet still counts as a usage error.
int RunPropSet(const Options& options, const Arguments& arguments) {
    uint32_t code = 0;
    if (arguments.size() != 2 || !ParseCode(arguments[0], code)) {
        return UsageError("prop set takes a property CODE (a 16-bit number) and a VALUE");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    PropertyDescription description;
    if (const uint32_t result = session.ReadDescription(code, description); result != VX_OK) {
        ReportFailure("cannot read property " + PropertyTitle(code), result);
        return kExitFailure;
    }
    PropertyValue value;
    if (!ParseValue(description.type, arguments[1], value)) {
        return UsageError("'" + arguments[1] + "' is no " + TypeText(description.type) +
                          " value for " + PropertyTitle(code));
    }
    // The call receives a bare pointer without a length, so the bytes must be packed for the
    // property's own type; parsing with description.type ensures that. The value must also stay
    // alive until the call returns.
    if (const uint32_t result =
            session.client()->SetDevicePropValue(session.handle(), code, value.packed.data());
        result != VX_OK) {
        ReportFailure("the camera refuses " + PropertyTitle(code) + " = " + ValueText(value),
                      result);
        return kExitFailure;
    }
    // Shows the value that was sent; it is not read back from the camera.
    std::printf("%s = %s\n", PropertyTitle(code).c_str(), ValueText(value).c_str());
    return kExitSuccess;
}

namespace {

// What raw's command line asks for: the operation code and its parameters, and the data to take in.
struct RawCall {
    std::vector<uint32_t> numbers;  // the operation code, then its parameters
    uint32_t incoming = 0;          // --in N: the most data bytes to receive
    // Kept apart from incoming so that "--in 0", a data phase with no room for data, differs from
    // no --in at all.
    bool dataIn = false;
    std::string output;  // --out FILE: where the data goes
};

// Reads raw's arguments into call. Returns kExitSuccess, or kExitUsage once reported.
int ParseRawCall(const Arguments& arguments, RawCall& call) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--in" || word == "--out") {
            // Must come before the increment below, which would otherwise step past the last
            // argument.
            if (i + 1 == arguments.size()) {
                return UsageError(word + " needs a value");
            }
            const std::string& value = arguments[++i];
            if (word == "--out") {
                call.output = value;
            } else if (!ParseNumber(value, call.incoming)) {
                return UsageError("--in takes a byte count, not '" + value + "'");
            }
            // Once set it stays set, so an --out after --in doesn't clear it.
            call.dataIn = call.dataIn || word == "--in";
            continue;
        }
        uint32_t number = 0;
        if (!ParseNumber(word, number)) {
            return UsageError("'" + word + "' is not a number");
        }
        call.numbers.push_back(number);
    }
    // The empty test has to come first because the next one reads numbers[0]. The limit on the
    // count also protects the fixed array in RawRequest, which copies without checking.
    if (call.numbers.empty() || call.numbers[0] > 0xFFFF ||
        call.numbers.size() > 1 + kMaxParameters) {
        return UsageError("raw takes a 16-bit OPCODE and at most five parameters");
    }
    // Without a data phase ShowRawResponse returns before it looks at the output name, so the file
    // would silently never be written.
    if (!call.output.empty() && !call.dataIn) {
        return UsageError("--out needs --in N, the most data bytes to receive");
    }
    // The response record and room for the incoming data, within what a u32 size can say.
    if (call.incoming > UINT32_MAX - sizeof(OperationResponse)) {
        return UsageError("--in " + std::to_string(call.incoming) + " is too large");
    }
    return kExitSuccess;
}

// Expects a call that passed ParseRawCall: at least one number and at most six. For the numbers
// 4100 and 7, Parameter1 is 7, the other parameters are 0 and NumParameters is 1.
OperationRequest RawRequest(const RawCall& call) {
    OperationRequest request{};
    request.OperationCode = static_cast<uint16_t>(call.numbers[0]);
    // The record is packed: its fields are assigned, never reached through pointers.
    uint32_t parameters[kMaxParameters] = {};
    // Skips the operation code; parameters that were not given keep the zero from the
    // initialisation.
    std::copy(call.numbers.begin() + 1, call.numbers.end(), parameters);
    request.Parameter1 = parameters[0];
    request.Parameter2 = parameters[1];
    request.Parameter3 = parameters[2];
    request.Parameter4 = parameters[3];
    request.Parameter5 = parameters[4];
    request.NumParameters = static_cast<uint32_t>(call.numbers.size() - 1);
    request.DataPhase = call.dataIn ? DATA_IN : NO_DATA;
    return request;
}

// Shows the response that fills the start of buffer (received bytes in all), and its data on
// standard output or in the --out file. Returns the exit code.
int ShowRawResponse(const RawCall& call, const std::vector<unsigned char>& buffer,
                    uint32_t received) {
    OperationResponse response{};
    // Copied out rather than read through a cast pointer, since the buffer is plain bytes. The
    // buffer must hold at least one whole response record, which RunRaw's size guarantees.
    std::memcpy(&response, buffer.data(), sizeof response);
    std::printf("response %s\n",
                Named(response.ResponseCode, ResponseName(response.ResponseCode)).c_str());
    std::printf(
        "parameters 0x%08X 0x%08X 0x%08X 0x%08X 0x%08X\n",
        static_cast<unsigned>(response.Parameter1), static_cast<unsigned>(response.Parameter2),
        static_cast<unsigned>(response.Parameter3), static_cast<unsigned>(response.Parameter4),
        static_cast<unsigned>(response.Parameter5));
    // Comparing before subtracting keeps a short reply from wrapping to a huge size. The minimum
    // keeps the size within the room behind the record: with --in 512, 20 bytes after the record
    // give 20, and a reported 600 gives 512.
    const size_t dataSize = received > sizeof response
                                ? std::min<size_t>(received - sizeof response, call.incoming)
                                : 0;
    const unsigned char* data = buffer.data() + sizeof response;
    // The response code and parameters are printed for each call, the data only when --in asked
    // for it.
    if (!call.dataIn) {
        return kExitSuccess;
    }
    std::printf("data %zu bytes\n", dataSize);
    if (call.output.empty()) {
        PrintHexDump(data, dataSize);
        return kExitSuccess;
    }
    // An existing file of that name is emptied here, even when no data came back.
    std::FILE* file = std::fopen(call.output.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(data, 1, dataSize, file) == dataSize;
    // The order matters: a file that was opened is closed even after a short write, and a failing
    // close counts as a failed write because buffered bytes may only reach the disk then.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "vxcam: cannot write %s\n", call.output.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

// Sends one operation exactly as typed, without checking whether the camera supports it. The
// command line is parsed in full before the camera is opened.
int RunRaw(const Options& options, const Arguments& arguments) {
    RawCall call;
    if (const int parsed = ParseRawCall(arguments, call); parsed != kExitSuccess) {
        return parsed;
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    const OperationRequest request = RawRequest(call);
    // Cannot overflow, because ParseRawCall has already limited incoming to what fits beside the
    // record.
    const uint32_t responseSize = static_cast<uint32_t>(sizeof(OperationResponse)) + call.incoming;
    // Zero-filled, so whatever part the call leaves untouched reads as zeros.
    std::vector<unsigned char> buffer(responseSize);
    uint32_t received = 0;
    const std::string title = Named(call.numbers[0], OperationName(call.numbers[0]));
    // Response record and incoming data share this one buffer, the data directly behind the
    // record. The call is given the full size and reports through received how much it used.
    const uint32_t result = session.client()->ExecuteOperation(
        session.handle(), &request, sizeof request,
        reinterpret_cast<OperationResponse*>(buffer.data()), responseSize, &received);
    // Only the result of the call decides failure here. The response code inside the record is
    // printed by ShowRawResponse but doesn't change the exit code.
    if (result != VX_OK) {
        ReportFailure(title + " failed", result);
        return kExitFailure;
    }
    return ShowRawResponse(call, buffer, received);
}

}  // namespace vxcam
