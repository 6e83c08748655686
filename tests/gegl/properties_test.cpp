// The operation's properties as GEGL and GIMP see them, against the parameter table: every
// parameter a user sets is there under its label, with its ranges, default and choices in the
// units the panel shows (percent sliders 0 to 100, the angle in degrees).
#include <gegl-paramspecs.h>
#include <gegl-plugin.h>
#include <gegl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "parameter_table.h"
#include "value_text.h"

namespace tressa {
namespace {

// Lookups by this name need the operation registered, so gegl_init has to run first; the test
// program's main calls it before the tests.
constexpr const char* kOperation = "tressa:hair";

// Pairs a table row with a property. The label finds the row and must also be the property's nick,
// and the property name is what GEGL looks up.
struct Expected {
    const char* label;     // the table's label, or the checkbox's text
    const char* property;  // the name a gegl graph uses
};
void PrintTo(const Expected& c, std::ostream* os) { *os << c.property; }

// Every parameter a user sets, by the name a graph gives it.
const Expected kExpected[] = {
    {"Length", "length"},
    {"Thickness", "thickness"},
    {"Weight", "weight"},
    {"Constant Mass", "constant-mass"},
    {"Density", "density"},
    {"Map Strength", "map-strength"},
    {"Map Property", "map-property"},
    {"Map Softness", "map-softness"},
    {"Add Noise", "add-noise"},
    {"Color", "color"},
    {"Color Inheritance", "color-inheritance"},
    {"Opacity", "opacity"},
    {"Light Height", "light-height"},
    {"Light Direction", "light-direction"},
    {"Ambient", "ambient"},
    {"Diffuse", "diffuse"},
    {"Specular", "specular"},
    {"Roughness", "roughness"},
};

// Finds the row for a label. A checkbox is matched by its text, the other kinds by their label. An
// unknown label throws, which fails the running test, so the reference returned is always to a
// real row.
const ParamRow& RowOf(std::string_view label) {
    for (const ParamRow& row : kParameterTable) {
        if ((row.kind == ParamKind::Checkbox ? row.text : row.label) == label) return row;
    }
    throw std::runtime_error("no row " + std::string(label));
}

// A 16.16 value in the panel's units.
double Shown(const ParamRow& row, int32_t raw) {
    // Raw 32768 is 0.5, or 50 on a percent slider. Dividing by 65536 and multiplying a 32-bit
    // value by 100 are both exact in a double, so the tests can compare with EXPECT_EQ and no
    // tolerance.
    return raw / 65536.0 * ((row.displayFlags & kDisplayPercent) != 0 ? 100.0 : 1.0);
}

class PropertyTest : public ::testing::TestWithParam<Expected> {};

// Checks what the kinds share first, then branches on the row's kind. The type assertion opens
// each branch because the casts after it are only valid for that type of param spec.
TEST_P(PropertyTest, MatchesTheTable) {
    const Expected e = GetParam();
    const ParamRow& row = RowOf(e.label);
    GParamSpec* pspec = gegl_operation_find_property(kOperation, e.property);
    ASSERT_NE(pspec, nullptr) << e.property;
    EXPECT_STREQ(g_param_spec_get_nick(pspec), e.label);
    const char* blurb = g_param_spec_get_blurb(pspec);
    ASSERT_NE(blurb, nullptr);
    EXPECT_GT(std::string(blurb).size(), 10u) << "a description a user can read";
    switch (row.kind) {
        case ParamKind::FixedSlider: {
            ASSERT_TRUE(GEGL_IS_PARAM_SPEC_DOUBLE(pspec));
            const GParamSpecDouble* d = G_PARAM_SPEC_DOUBLE(pspec);
            // The same object seen two ways: the GLib part holds the valid range and default, the
            // GEGL part the slider's range and digits.
            const GeglParamSpecDouble* ui = GEGL_PARAM_SPEC_DOUBLE(pspec);
            EXPECT_EQ(d->minimum, Shown(row, row.validMin));
            EXPECT_EQ(d->maximum, Shown(row, row.validMax));
            EXPECT_EQ(ui->ui_minimum, Shown(row, row.sliderMin));
            EXPECT_EQ(ui->ui_maximum, Shown(row, row.sliderMax));
            EXPECT_EQ(d->default_value, Shown(row, row.defaultRaw));
            EXPECT_EQ(ui->ui_digits, row.precision);
            // A plain slider must carry no unit key; the angle below must carry "degree".
            EXPECT_EQ(gegl_param_spec_get_property_key(pspec, "unit"), nullptr);
            break;
        }
        case ParamKind::Angle: {
            ASSERT_TRUE(GEGL_IS_PARAM_SPEC_DOUBLE(pspec));
            const GParamSpecDouble* d = G_PARAM_SPEC_DOUBLE(pspec);
            const GeglParamSpecDouble* ui = GEGL_PARAM_SPEC_DOUBLE(pspec);
            EXPECT_STREQ(gegl_param_spec_get_property_key(pspec, "unit"), "degree");
            // Angles are compared in degrees without the percent scaling: raw 65536 is one degree.
            EXPECT_EQ(d->default_value, row.defaultRaw / 65536.0);
            // Every angle a 16.16 value holds, as the tool takes; the slider one turn.
            EXPECT_EQ(d->minimum, -32768.0);
            // The largest 16.16 value, just under 32768; the lower limit is INT32_MIN / 65536,
            // exactly -32768.
            EXPECT_EQ(d->maximum, 2147483647 / 65536.0);
            EXPECT_EQ(ui->ui_minimum, -180.0);
            EXPECT_EQ(ui->ui_maximum, 180.0);
            break;
        }
        case ParamKind::Checkbox:
            ASSERT_TRUE(G_IS_PARAM_SPEC_BOOLEAN(pspec));
            // Both sides are reduced to true or false first, since a gboolean is an int.
            EXPECT_EQ(G_PARAM_SPEC_BOOLEAN(pspec)->default_value != FALSE, row.defaultRaw != 0);
            break;
        case ParamKind::Popup: {
            ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(pspec));
            const GEnumClass* choices = G_PARAM_SPEC_ENUM(pspec)->enum_class;
            const std::vector<std::string> names = SplitChoices(row.text);
            // An assertion rather than an expectation, so that the loop below cannot index past
            // the names.
            ASSERT_EQ(choices->n_values, names.size());
            for (guint i = 0; i < choices->n_values; ++i) {
                EXPECT_EQ(choices->values[i].value_name, names[i]);
                // Enum values count from 0 in the order of the table's choices, while the table's
                // default counts from 1.
                EXPECT_EQ(choices->values[i].value, static_cast<gint>(i));
            }
            const GEnumValue* byDefault = g_enum_get_value(G_PARAM_SPEC_ENUM(pspec)->enum_class,
                                                           G_PARAM_SPEC_ENUM(pspec)->default_value);
            ASSERT_NE(byDefault, nullptr);
            // The default is compared by name because of that offset: a defaultRaw of 1 must
            // select names[0].
            EXPECT_EQ(byDefault->value_name, names[static_cast<size_t>(row.defaultRaw - 1)]);
            break;
        }
        case ParamKind::Color: {
            ASSERT_TRUE(GEGL_IS_PARAM_SPEC_COLOR(pspec));
            GeglColor* color = gegl_param_spec_color_get_default(pspec);
            ASSERT_NE(color, nullptr);
            guint8 rgba[4] = {};
            // The primed format asks for gamma-encoded 8-bit channels, the scale of the table's
            // bytes; a linear format would give other numbers for mid tones.
            gegl_color_get_pixel(color, babl_format("R'G'B'A u8"), rgba);
            // The table's colour bytes are read from index 1, so red, green and blue sit one place
            // later than in rgba. Neither alpha nor index 0 is compared.
            EXPECT_EQ(rgba[0], row.colorDefault[1]);
            EXPECT_EQ(rgba[1], row.colorDefault[2]);
            EXPECT_EQ(rgba[2], row.colorDefault[3]);
            break;
        }
        // Layer and group rows end here: they have no property, so listing one in kExpected is a
        // mistake.
        default: FAIL() << e.label << " is not a property";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PropertyTest, ::testing::ValuesIn(kExpected), test::NameOf());

// Compares the whole list in order, so an added, missing or moved property fails. A new one has to
// be entered here or in kExpected at its place.
TEST(Properties, NoneBeyondTheTableButTheFrontEndSettings) {
    guint count = 0;
    GParamSpec** properties = gegl_operation_list_properties(kOperation, &count);
    std::vector<std::string> names;
    for (guint i = 0; i < count; ++i) names.emplace_back(g_param_spec_get_name(properties[i]));
    // Frees only the array; the param specs belong to the operation's class, and their names were
    // copied above.
    g_free(properties);
    std::vector<std::string> expected{"look"};  // the named looks' choice, before the table's
    for (const Expected& e : kExpected) expected.emplace_back(e.property);
    // Over the Original and Grow From (compositing_settings.h), after the table's.
    expected.emplace_back("over-the-original");
    expected.emplace_back("grow-from");
    EXPECT_EQ(names, expected);
}

// Guards the other direction: a row added to the table without an entry in kExpected would
// otherwise go untested. Equal counts are enough because PropertyTest already finds a row for each
// listed label.
TEST(Properties, EveryTableParameterIsExpected) {
    // Layers are pads and groups have no control; every other row needs a property.
    size_t rows = 0;
    for (const ParamRow& row : kParameterTable) {
        if (row.kind != ParamKind::Layer && row.kind != ParamKind::GroupStart && row.kind != ParamKind::GroupEnd) ++rows;
    }
    EXPECT_EQ(rows, std::size(kExpected));
}

TEST(Properties, MapLayerIsTheAuxPad) {
    GeglNode* graph = gegl_node_new();
    GeglNode* node = gegl_node_new_child(graph, "operation", kOperation, nullptr);
    EXPECT_TRUE(gegl_node_has_pad(node, "input"));
    EXPECT_TRUE(gegl_node_has_pad(node, "aux"));
    EXPECT_TRUE(gegl_node_has_pad(node, "output"));
    // The graph owns its child node, so this one release frees both.
    g_object_unref(graph);
}

TEST(Properties, OperationKeys) {
    EXPECT_TRUE(gegl_has_operation(kOperation));
    EXPECT_STREQ(gegl_operation_get_key(kOperation, "title"), "Tressa Hair");
    // GIMP's GEGL tool hides operations in the compositors, hidden and programming categories.
    const std::string categories = gegl_operation_get_key(kOperation, "categories");
    // The categories are one string, so each name is searched for anywhere in it.
    for (const char* hidden : {"compositors", "hidden", "programming"}) {
        EXPECT_EQ(categories.find(hidden), std::string::npos) << categories;
    }
}

}  // namespace
}  // namespace tressa
