// The standard PTP properties read from a libgphoto2 configuration tree, and the widget values
// that set them: a tree built here with the library's own widget calls stands for a camera's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/gphoto/widget_properties.h"

namespace zv::server::gphoto {
namespace {

// Checks that DescribeProperty turns a widget into a property definition, that SetWidgetValue
// writes a value back into the widget, and that FindProperties picks the property widgets out of a
// whole tree. Each test starts from the window and section SetUp builds, hangs its own widgets in
// that section with Add, and passes a widget or the root to the functions under test. Text and
// Numbers reduce what comes back to plain values for comparison.
constexpr uint16_t kUint8 = 0x0002;
constexpr uint16_t kInt16 = 0x0003;
constexpr uint16_t kUint16 = 0x0004;
constexpr uint16_t kUint32 = 0x0006;
constexpr uint16_t kString = 0xFFFF;

class WidgetPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CameraWidget* root = nullptr;
        ASSERT_EQ(GP_OK, gp_widget_new(GP_WIDGET_WINDOW, "Camera", &root));
        // Handed to the owner at once, because each later ASSERT returns from SetUp on failure and
        // would otherwise leak the window.
        root_.reset(root);
        ASSERT_EQ(GP_OK, gp_widget_new(GP_WIDGET_SECTION, "Settings", &section_));
        ASSERT_EQ(GP_OK, gp_widget_set_name(section_, "settings"));
        ASSERT_EQ(GP_OK, gp_widget_append(root_.get(), section_));
    }

    // A menu (or another kind) of the given choices holding value.
    CameraWidget* Add(CameraWidgetType type, const char* name,
                      const std::vector<const char*>& choices, const char* value,
                      bool readOnly = false) {
        // Add uses EXPECT because it returns a pointer: the ASSERT macros return without a value
        // and compile only in void functions.
        CameraWidget* widget = nullptr;
        EXPECT_EQ(GP_OK, gp_widget_new(type, name, &widget));
        EXPECT_EQ(GP_OK, gp_widget_set_name(widget, name));
        for (const char* choice : choices) {
            EXPECT_EQ(GP_OK, gp_widget_add_choice(widget, choice));
        }
        // Null leaves the widget's value as it was created. The slider needs this, since a range
        // takes a pointer to a float and not text.
        if (value != nullptr) {
            EXPECT_EQ(GP_OK, gp_widget_set_value(widget, value));
        }
        EXPECT_EQ(GP_OK, gp_widget_set_readonly(widget, readOnly ? 1 : 0));
        EXPECT_EQ(GP_OK, gp_widget_append(section_, widget));
        return widget;
    }

    [[nodiscard]] static std::string Text(CameraWidget* widget) {
        const char* text = nullptr;
        // The library hands out a pointer to the widget's own text, so the result is copied into a
        // string that survives a later change of the value.
        EXPECT_EQ(GP_OK, gp_widget_get_value(widget, &text));
        return text == nullptr ? "" : text;
    }

    [[nodiscard]] static std::vector<uint64_t> Numbers(const PropertyDefinition& property) {
        std::vector<uint64_t> numbers;
        for (const PropValue& value : property.enumeration) {
            numbers.push_back(value.number);
        }
        return numbers;
    }

    Widget root_;
    // Borrowed: appending the section gave it to the window, so it lives as long as root_ keeps
    // the tree.
    CameraWidget* section_ = nullptr;
};

// Each row gives a menu and the numbers it must yield. Apertures are in hundredths, so f/5.6 is
// 560; exposure times are in units of 0.1 ms, so 1/125 s is 80 and 30 s is 300000. "bulb" and
// "Custom" have no number and drop out of the form. The widget named "5005" holds the values
// themselves as decimal text.
TEST_F(WidgetPropertiesTest, MenusReadAsTheirPropertiesWithTheChoicesAsTheForm) {
    const struct {
        uint16_t code;
        const char* name;
        std::vector<const char*> choices;
        const char* value;
        uint16_t dataType;
        std::vector<uint64_t>
            enumeration;  // choices that are no value of the property are left out
        uint64_t current;
    } cases[] = {
        {0x5007, "f-number", {"f/2.8", "f/5.6", "f/8"}, "f/5.6", kUint16, {280, 560, 800}, 560},
        {0x500D,
         "shutterspeed",
         {"1/125", "1/2", "30", "bulb"},
         "1/125",
         kUint32,
         {80, 5000, 300000},
         80},
        {0x500F, "iso", {"Auto", "100", "400"}, "Auto", kUint16, {0xFFFF, 100, 400}, 0xFFFF},
        {0x5005,
         "whitebalance",
         {"Automatic", "Daylight", "Tungsten", "Custom"},
         "Daylight",
         kUint16,
         {2, 4, 6},
         4},
        {0x5005, "5005", {"2", "4"}, "4", kUint16, {2, 4}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraWidget* widget = Add(GP_WIDGET_RADIO, c.name, c.choices, c.value);
        const std::optional<PropertyDefinition> property = DescribeProperty(c.code, widget);
        // Stops the whole test, not just this row, because the lines below dereference the
        // optional.
        ASSERT_TRUE(property.has_value());
        EXPECT_EQ(c.code, property->code);
        EXPECT_EQ(c.dataType, property->dataType);
        EXPECT_TRUE(property->settable);
        EXPECT_EQ(PropertyForm::kEnumeration, property->form);
        EXPECT_EQ(c.enumeration, Numbers(*property));
        EXPECT_EQ(c.current, property->current.number);
        // The widget is given no default, so the current value is expected in its place.
        EXPECT_EQ(c.current, property->factoryDefault.number);

        // Set to the last value of the form: its choice is taken; a value of no choice is not.
        PropValue last = property->enumeration.back();
        ASSERT_TRUE(SetWidgetValue(c.code, widget, last));
        EXPECT_EQ(last, DescribeProperty(c.code, widget)->current);
        // One past the last value matches no choice: 801 after f/8, or 7 after Tungsten. The set
        // must then report failure.
        last.number += 1;
        EXPECT_FALSE(SetWidgetValue(c.code, widget, last));
    }
}

TEST_F(WidgetPropertiesTest, TextsSlidersAndStringsReadAsTheirTypes) {
    CameraWidget* battery = Add(GP_WIDGET_TEXT, "batterylevel", {}, "50%", true);
    std::optional<PropertyDefinition> property = DescribeProperty(0x5001, battery);
    ASSERT_TRUE(property.has_value());
    EXPECT_EQ(kUint8, property->dataType);
    // The percent sign is dropped: "50%" reads as 50.
    EXPECT_EQ(50u, property->current.number);
    EXPECT_FALSE(property->settable);
    EXPECT_EQ(PropertyForm::kNone, property->form);

    CameraWidget* slider = Add(GP_WIDGET_RANGE, "5001", {}, nullptr);
    ASSERT_EQ(GP_OK, gp_widget_set_range(slider, 0, 100, 5));
    // Must be a float, because the library reads a range's value through the pointer as one.
    const float level = 75;
    ASSERT_EQ(GP_OK, gp_widget_set_value(slider, &level));
    property = DescribeProperty(0x5001, slider);
    ASSERT_TRUE(property.has_value());
    EXPECT_EQ(PropertyForm::kRange, property->form);
    EXPECT_EQ((std::vector<uint64_t>{0, 100, 5, 75}),
              (std::vector<uint64_t>{property->minimum.number, property->maximum.number,
                                     property->step.number, property->current.number}));
    ASSERT_TRUE(SetWidgetValue(0x5001, slider, {40, {}}));
    float set = 0;
    ASSERT_EQ(GP_OK, gp_widget_get_value(slider, &set));
    EXPECT_EQ(40.0f, set);

    CameraWidget* bias = Add(GP_WIDGET_TEXT, "5010", {}, "-3");
    property = DescribeProperty(0x5010, bias);
    ASSERT_TRUE(property.has_value());
    EXPECT_EQ(kInt16, property->dataType);
    // Signed values are kept as their 16-bit pattern without sign extension: -3 is 0x10000 - 3 =
    // 0xFFFD. Setting 0xFFFE takes the same way back and writes "-2".
    EXPECT_EQ(0xFFFDu, property->current.number);
    ASSERT_TRUE(SetWidgetValue(0x5010, bias, {0xFFFE, {}}));
    EXPECT_EQ("-2", Text(bias));

    CameraWidget* format = Add(GP_WIDGET_MENU, "imageformat", {"Large Fine JPEG", "RAW"}, "RAW");
    property = DescribeProperty(0x5004, format);
    ASSERT_TRUE(property.has_value());
    EXPECT_EQ(kString, property->dataType);
    // A string property carries its value in text, and its choices are listed as they stand, with
    // no conversion to numbers.
    EXPECT_EQ("RAW", property->current.text);
    ASSERT_EQ(2u, property->enumeration.size());
    EXPECT_EQ("Large Fine JPEG", property->enumeration[0].text);
    ASSERT_TRUE(SetWidgetValue(0x5004, format, {0, "Large Fine JPEG"}));
    EXPECT_EQ("Large Fine JPEG", Text(format));

    // A text that is no value of the property: the property is not offered.
    CameraWidget* aperture = Add(GP_WIDGET_TEXT, "f-number", {}, "implicit auto");
    EXPECT_FALSE(DescribeProperty(0x5007, aperture).has_value());
}

// Both "batterylevel" and "5001" stand for 0x5001. The widget named by the hexadecimal code wins
// even though it was added later, and "owner" matches no property, so four widgets give two
// results.
TEST_F(WidgetPropertiesTest, FindsEachPropertyOnceTheRawWidgetFirst) {
    Add(GP_WIDGET_TEXT, "batterylevel", {}, "50%");
    Add(GP_WIDGET_RADIO, "iso", {"100"}, "100");
    Add(GP_WIDGET_TEXT, "5001", {}, "50");
    Add(GP_WIDGET_TEXT, "owner", {}, "somebody");
    const std::vector<WidgetProperty> found = FindProperties(root_.get());
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(0x5001u, found[0].code);
    EXPECT_EQ("5001", found[0].widget);
    EXPECT_EQ(0x500Fu, found[1].code);
    EXPECT_EQ("iso", found[1].widget);
}

}  // namespace
}  // namespace zv::server::gphoto
