// The standard PTP device properties that a camera's libgphoto2 configuration exposes, as the
// object model's property descriptions, and the widget value that sets one.
//
// A property is found in the configuration by its widget: one named by its code in hexadecimal
// (the raw PTP property, as PTP drivers list every property they know) or one of the usual names
// of its setting (batterylevel, f-number, shutterspeed, iso, whitebalance, imageformat, ...). The
// widget's texts are read in the property's terms: "f/5.6" is FNumber 560, "1/125" ExposureTime
// 80 (units of 0.1 ms), "50%" BatteryLevel 50, "Auto" ExposureIndex 0xFFFF, "Daylight"
// WhiteBalance 0x0004. A menu's choices become the enumeration (those that read as a value of the
// property), a slider's bounds the range; a read-only widget cannot be set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/object_model.h"
#include "device/gphoto/gphoto.h"

namespace zv::server::gphoto {

// A property found in a configuration: its code and the name of its widget.
struct WidgetProperty {
    uint16_t code = 0;
    std::string widget;
};

// The standard properties of a configuration tree, in code order.
[[nodiscard]] std::vector<WidgetProperty> FindProperties(CameraWidget* root);

// The property that the widget holds now; nothing when it does not read as the property.
[[nodiscard]] std::optional<PropertyDefinition> DescribeProperty(uint16_t code,
                                                                 CameraWidget* widget);

// Puts value into the widget (the choice, the slider position or the text that stands for it);
// false when nothing the widget takes stands for the value.
[[nodiscard]] bool SetWidgetValue(uint16_t code, CameraWidget* widget, const PropValue& value);

}  // namespace zv::server::gphoto
