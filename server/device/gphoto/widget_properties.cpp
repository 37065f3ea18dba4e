/*
 * Translates between the camera's configuration widgets and PTP device properties. One table ties
 * each property code to the widget names that may hold it, with the way to read their text and the
 * data type to serve. The tree is searched once for the widgets to use, one per property; a widget
 * is then described by reading its value and choices into PTP numbers or text, and set by going
 * the other way. Describing and setting share the same reading function, so a value that a client
 * picks from a described list finds its choice again.
 */
#include "device/gphoto/widget_properties.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backend/property_records.h"

namespace zv::server::gphoto {

namespace {

// Among the integer types odd codes are signed and even ones unsigned, which the tests of dataType
// % 2 below rely on. The string code is odd too, but in the table it goes only with kText, which
// never gets to those tests.
constexpr uint16_t kTypeInt16 = 0x0003;
constexpr uint16_t kTypeUint8 = 0x0002;
constexpr uint16_t kTypeUint16 = 0x0004;
constexpr uint16_t kTypeUint32 = 0x0006;
constexpr uint16_t kTypeString = 0xFFFF;

// ExposureIndex's value for an automatic choice.
constexpr uint64_t kIsoAuto = 0xFFFF;
// ExposureTime counts in units of 0.1 ms.
constexpr double kExposureUnitsPerSecond = 10000.0;

// How a widget's text stands for a value of the property.
enum class Reading {
    kNumber,        // a number as it stands (a raw property)
    kPercent,       // "50%"
    kFNumber,       // "f/5.6": FNumber 560
    kExposureTime,  // "1/125", "0.5", "30": in 0.1 ms
    kIso,           // "100", "Auto"
    kWhiteBalance,  // "Daylight": its PTP code
    kText,          // the text itself
};

// A row's widget name must be in lower case, since it is compared with the lowered name of the
// camera's widget. The first row of a code whose widget exists decides the type: 0x5004 is a
// number from "5004" but a string from "imageformat".
struct Known {
    uint16_t code;
    const char* widget;
    Reading reading;
    uint16_t dataType;
};

// Where each property is looked for, in order: its raw widget first.
constexpr Known kKnown[] = {
    {0x5001, "5001", Reading::kNumber, kTypeUint8},
    {0x5001, "batterylevel", Reading::kPercent, kTypeUint8},
    {0x5003, "5003", Reading::kText, kTypeString},
    {0x5003, "imagesize", Reading::kText, kTypeString},
    {0x5004, "5004", Reading::kNumber, kTypeUint8},
    {0x5004, "imageformat", Reading::kText, kTypeString},
    {0x5004, "imagequality", Reading::kText, kTypeString},
    {0x5005, "5005", Reading::kNumber, kTypeUint16},
    {0x5005, "whitebalance", Reading::kWhiteBalance, kTypeUint16},
    {0x5007, "5007", Reading::kNumber, kTypeUint16},
    {0x5007, "f-number", Reading::kFNumber, kTypeUint16},
    {0x5007, "aperture", Reading::kFNumber, kTypeUint16},
    {0x500D, "500d", Reading::kNumber, kTypeUint32},
    {0x500D, "shutterspeed", Reading::kExposureTime, kTypeUint32},
    {0x500D, "exposuretime", Reading::kExposureTime, kTypeUint32},
    {0x500F, "500f", Reading::kNumber, kTypeUint16},
    {0x500F, "iso", Reading::kIso, kTypeUint16},
    {0x500F, "isospeed", Reading::kIso, kTypeUint16},
    {0x5010, "5010", Reading::kNumber, kTypeInt16},
};

struct WhiteBalance {
    const char* name;
    uint16_t code;
};

// Names are in lower case for the comparison. Where two share a code, the first is the one written
// back: 0x0002 gives "Auto" and 0x0006 gives "Tungsten".
constexpr WhiteBalance kWhiteBalances[] = {
    {"manual", 0x0001},    {"auto", 0x0002},
    {"automatic", 0x0002}, {"one-push automatic", 0x0003},
    {"daylight", 0x0004},  {"fluorescent", 0x0005},
    {"tungsten", 0x0006},  {"incandescent", 0x0006},
    {"flash", 0x0007},
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The characters pass as unsigned char because tolower is undefined for negative values, which
    // bytes above 0x7F can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Needs both code and name to match, so a widget that does not hold the property gives null and
// the callers refuse it.
const Known* FindKnown(uint16_t code, const std::string& widget) {
    const std::string name = Lower(widget);
    for (const Known& known : kKnown) {
        if (known.code == code && name == known.widget) {
            return &known;
        }
    }
    return nullptr;
}

// Cuts a number to its type's width in two's complement: -2000 as a 16-bit value becomes 0xF830. A
// 64-bit type is passed through, since shifting by 64 is undefined.
uint64_t Mask(uint16_t dataType, int64_t number) {
    const size_t bits = 8 * PropElementSize(dataType);
    const auto raw = static_cast<uint64_t>(number);
    return bits >= 64 ? raw : raw & ((uint64_t{1} << bits) - 1);
}

// A whole decimal (or 0x hexadecimal) number; signed types may be negative.
std::optional<uint64_t> WholeNumber(std::string_view text, uint16_t dataType) {
    // The copy ends in a null character, which strtoll needs and a view does not promise.
    const std::string copy(text);
    if (copy.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long number = std::strtoll(copy.c_str(), &end, 0);
    // The whole text must be used up, so "100 ISO" is no number.
    if (end != copy.c_str() + copy.size() || (number < 0 && dataType % 2 == 0)) {
        return std::nullopt;
    }
    // Masking shows an overflow: "300" for an 8-bit type becomes 44, differs from 300 and is
    // refused.
    const uint64_t masked = Mask(dataType, number);
    // The number must fit the type as it stands.
    if (number >= 0 && masked != static_cast<uint64_t>(number)) {
        return std::nullopt;
    }
    return masked;
}

std::optional<double> Decimal(std::string_view text) {
    const std::string copy(text);
    if (copy.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Refuses trailing text, and also the "inf", "nan" and negative numbers that strtod accepts.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint64_t> Rounded(std::optional<double> value, uint64_t most) {
    // Checked before rounding, since llround has no defined result for a number too large for it.
    // The limit is whole, so rounding cannot pass it.
    if (!value || *value > static_cast<double>(most)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(std::llround(*value));
}

// The value a widget's text stands for.
std::optional<PropValue> ReadText(const Known& known, std::string_view text) {
    PropValue value;
    std::optional<uint64_t> number;
    switch (known.reading) {
        case Reading::kText:
            // The current value and the choices are cut alike, so a long text still equals its own
            // choice.
            value.text = std::string(text.substr(0, kTaggedStringSize - 1));
            return value;
        case Reading::kNumber:
            number = WholeNumber(text, known.dataType);
            break;
        case Reading::kPercent:
            if (!text.empty() && text.back() == '%') {
                text.remove_suffix(1);
            }
            number = WholeNumber(text, known.dataType);
            break;
        case Reading::kFNumber:
            if (text.size() > 2 && Lower(text.substr(0, 2)) == "f/") {
                text.remove_prefix(2);
            }
            // "f/5.6" loses its prefix and becomes 5.6 * 100 = 560; a bare "5.6" gives the same.
            if (const std::optional<double> f = Decimal(text)) {
                number = Rounded(*f * 100.0, 0xFFFF);
            }
            break;
        case Reading::kExposureTime: {
            // A unit mark at the end is dropped: "0.5s" gives 5000 and 30" gives 300000.
            if (!text.empty() && (text.back() == 's' || text.back() == '"')) {
                text.remove_suffix(1);
            }
            const size_t slash = text.find('/');
            // Stays empty for a word such as "bulb" and for a zero below the slash. "1/125" gives
            // 0.008 s, which is 80 units.
            std::optional<double> seconds;
            if (slash == std::string_view::npos) {
                seconds = Decimal(text);
            } else if (const std::optional<double> over = Decimal(text.substr(slash + 1));
                       over && *over > 0) {
                if (const std::optional<double> top = Decimal(text.substr(0, slash))) {
                    seconds = *top / *over;
                }
            }
            if (seconds) {
                number = Rounded(*seconds * kExposureUnitsPerSecond, 0xFFFFFFFE);
            }
            break;
        }
        case Reading::kIso:
            // The beginning is enough, so "Auto ISO" is automatic too.
            number = Lower(text).rfind("auto", 0) == 0 ? std::optional<uint64_t>(kIsoAuto)
                                                       : WholeNumber(text, known.dataType);
            break;
        case Reading::kWhiteBalance: {
            const std::string name = Lower(text);
            for (const WhiteBalance& balance : kWhiteBalances) {
                if (name == balance.name) {
                    number = balance.code;
                }
            }
            break;
        }
    }
    // Text has returned above; any other reading without a number means the widget's text has no
    // PTP value.
    if (!number) {
        return std::nullopt;
    }
    value.number = *number;
    return value;
}

// The text that stands for a value where the widget takes any text.
std::string WriteText(const Known& known, const PropValue& value) {
    // The reverse of ReadText, needed only for free text widgets: those with choices are set to
    // the camera's own wording.
    char text[64];
    switch (known.reading) {
        case Reading::kText:
            return value.text;
        case Reading::kPercent:
            std::snprintf(text, sizeof text, "%llu%%",
                          static_cast<unsigned long long>(value.number));
            return text;
        case Reading::kFNumber:
            // %g drops needless zeros: 560 gives "f/5.6" and 800 gives "f/8".
            std::snprintf(text, sizeof text, "f/%g", static_cast<double>(value.number) / 100.0);
            return text;
        case Reading::kExposureTime:
            // Below one second a fraction is written: 80 gives "1/125". From one second up it is
            // plain seconds, 300000 giving "30". Zero takes the second way too, which avoids
            // dividing by it.
            if (value.number != 0 && value.number < kExposureUnitsPerSecond) {
                std::snprintf(text, sizeof text, "1/%g",
                              kExposureUnitsPerSecond / static_cast<double>(value.number));
            } else {
                std::snprintf(text, sizeof text, "%g",
                              static_cast<double>(value.number) / kExposureUnitsPerSecond);
            }
            return text;
        case Reading::kIso:
            if (value.number == kIsoAuto) {
                return "Auto";
            }
            break;
        case Reading::kWhiteBalance:
            // A code that the table lacks falls through to the plain number at the end.
            for (const WhiteBalance& balance : kWhiteBalances) {
                if (balance.code == value.number) {
                    std::string name = balance.name;
                    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                    return name;
                }
            }
            break;
        case Reading::kNumber:
            if (known.dataType % 2 == 1) {
                const size_t bits = 8 * PropElementSize(known.dataType);
                // Flipping the sign bit and subtracting it widens the sign: 0xF830 ^ 0x8000 =
                // 0x7830, less 0x8000 is -2000.
                const uint64_t sign = uint64_t{1} << (bits - 1);
                std::snprintf(text, sizeof text, "%lld",
                              static_cast<long long>((value.number ^ sign) - sign));
                return text;
            }
            break;
    }
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value.number));
    return text;
}

CameraWidgetType TypeOf(CameraWidget* widget) {
    // The value kept when the type cannot be read. The callers handle no window, so such a widget
    // is neither described nor set.
    CameraWidgetType type = GP_WIDGET_WINDOW;
    static_cast<void>(gp_widget_get_type(widget, &type));
    return type;
}

std::string NameOf(CameraWidget* widget) {
    const char* name = nullptr;
    return gp_widget_get_name(widget, &name) == GP_OK && name != nullptr ? name : "";
}

// Walks the tree depth first, so a widget is found at whatever depth the driver puts it. The name
// is kept in the camera's own spelling, and only the comparison ignores case.
void Collect(CameraWidget* widget, std::vector<WidgetProperty>& found) {
    const std::string name = NameOf(widget);
    for (const Known& known : kKnown) {
        if (Lower(name) == known.widget) {
            found.push_back({known.code, name});
        }
    }
    const int children = gp_widget_count_children(widget);
    for (int i = 0; i < children; ++i) {
        CameraWidget* child = nullptr;
        if (gp_widget_get_child(widget, i, &child) == GP_OK && child != nullptr) {
            Collect(child, found);
        }
    }
}

}  // namespace

std::vector<WidgetProperty> FindProperties(CameraWidget* root) {
    std::vector<WidgetProperty> found;
    Collect(root, found);
    // Where a raw widget and a named one both hold a property, the raw one counts.
    std::vector<WidgetProperty> chosen;
    // Going by the table and not by the tree makes the table's order decide: with "f-number" and
    // "5007" both found, "5007" is chosen. The result has each code at most once, in the table's
    // order.
    for (const Known& known : kKnown) {
        const bool taken = std::any_of(chosen.begin(), chosen.end(), [&](const WidgetProperty& p) {
            return p.code == known.code;
        });
        const auto match = std::find_if(found.begin(), found.end(), [&](const WidgetProperty& p) {
            return p.code == known.code && Lower(p.widget) == known.widget;
        });
        if (!taken && match != found.end()) {
            chosen.push_back(*match);
        }
    }
    return chosen;
}

std::optional<PropertyDefinition> DescribeProperty(uint16_t code, CameraWidget* widget) {
    const Known* known = FindKnown(code, NameOf(widget));
    if (known == nullptr) {
        return std::nullopt;
    }
    PropertyDefinition property;
    property.code = code;
    property.dataType = known->dataType;
    int readOnly = 0;
    // A flag that cannot be read counts as read-only.
    property.settable = gp_widget_get_readonly(widget, &readOnly) == GP_OK && readOnly == 0;
    const CameraWidgetType type = TypeOf(widget);
    std::optional<PropValue> current;
    if (type == GP_WIDGET_TEXT || type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
        const char* text = nullptr;
        // The type of the variable must fit the widget, since the library writes through an
        // untyped pointer: a char pointer for text and choices, a float for a range, an int for a
        // toggle.
        if (gp_widget_get_value(widget, &text) == GP_OK && text != nullptr) {
            current = ReadText(*known, text);
        }
    } else if (type == GP_WIDGET_RANGE || type == GP_WIDGET_TOGGLE) {
        float number = 0;
        int toggle = 0;
        const bool read = type == GP_WIDGET_RANGE ? gp_widget_get_value(widget, &number) == GP_OK
                                                  : gp_widget_get_value(widget, &toggle) == GP_OK;
        if (read && known->dataType != kTypeString) {
            char text[32];
            // Goes through text so that ReadText applies the same checks as elsewhere: 75.0
            // becomes "75" and must still fit the data type.
            std::snprintf(text, sizeof text, "%.0f",
                          type == GP_WIDGET_RANGE ? static_cast<double>(number) : toggle);
            current = ReadText(*known, text);
        }
    }
    // Without a readable current value there is nothing valid to serve, so the property is left
    // out.
    if (!current) {
        return std::nullopt;
    }
    property.current = *current;
    // The widget offers no default of its own, so the present value stands in for it.
    property.factoryDefault = *current;
    if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
        const int count = gp_widget_count_choices(widget);
        for (int i = 0; i < count && property.enumeration.size() < 0xFFFF; ++i) {
            const char* choice = nullptr;
            if (gp_widget_get_choice(widget, i, &choice) != GP_OK || choice == nullptr) {
                continue;
            }
            std::optional<PropValue> value = ReadText(*known, choice);
            // Choices without a PTP value are skipped, and those that read alike are listed once:
            // "Auto" and "Automatic" are both 0x0002.
            if (value && std::find(property.enumeration.begin(), property.enumeration.end(),
                                   *value) == property.enumeration.end()) {
                property.enumeration.push_back(std::move(*value));
            }
        }
        // The current value must be one of those listed, so it is added at the end when no choice
        // gave it.
        if (std::find(property.enumeration.begin(), property.enumeration.end(), *current) ==
            property.enumeration.end()) {
            property.enumeration.push_back(*current);
        }
        property.form = PropertyForm::kEnumeration;
    } else if (type == GP_WIDGET_RANGE && known->dataType != kTypeString) {
        float minimum = 0;
        float maximum = 0;
        float step = 0;
        // The bounds are stored as unsigned numbers, so a range that begins below zero is not
        // described; the property then goes without a range.
        if (gp_widget_get_range(widget, &minimum, &maximum, &step) == GP_OK && minimum >= 0 &&
            maximum >= minimum && step >= 0) {
            property.form = PropertyForm::kRange;
            property.minimum.number = static_cast<uint64_t>(std::llround(minimum));
            property.maximum.number = static_cast<uint64_t>(std::llround(maximum));
            property.step.number = static_cast<uint64_t>(std::llround(step));
        }
    }
    // An empty answer means no complaint; a definition that fails the check is not offered at all.
    if (!CheckPropertyDefinition(property).empty()) {
        return std::nullopt;
    }
    return property;
}

// Changes only the widget in memory; the caller still has to send the configuration to the camera.
bool SetWidgetValue(uint16_t code, CameraWidget* widget, const PropValue& value) {
    const Known* known = FindKnown(code, NameOf(widget));
    if (known == nullptr) {
        return false;
    }
    const CameraWidgetType type = TypeOf(widget);
    if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
        const int count = gp_widget_count_choices(widget);
        for (int i = 0; i < count; ++i) {
            const char* choice = nullptr;
            if (gp_widget_get_choice(widget, i, &choice) == GP_OK && choice != nullptr &&
                ReadText(*known, choice) == value) {
                return gp_widget_set_value(widget, choice) == GP_OK;
            }
        }
        // A value that no choice stands for is refused and not written as free text.
        return false;
    }
    if (type == GP_WIDGET_TEXT) {
        const std::string text = WriteText(*known, value);
        return gp_widget_set_value(widget, text.c_str()) == GP_OK;
    }
    if (type == GP_WIDGET_RANGE) {
        const auto number = static_cast<float>(value.number);
        return gp_widget_set_value(widget, &number) == GP_OK;
    }
    if (type == GP_WIDGET_TOGGLE) {
        // The library takes an int here, and every value but zero switches the toggle on.
        const int toggle = value.number != 0 ? 1 : 0;
        return gp_widget_set_value(widget, &toggle) == GP_OK;
    }
    // Other kinds, such as buttons and dates, are never set.
    return false;
}

}  // namespace zv::server::gphoto
