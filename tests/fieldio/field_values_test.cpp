// Value mappings on fields with NaN, infinities and no span.
#include <cmath>
#include <limits>

#include "fieldio/field_values.h"
#include "support.h"

TEST(FieldValues, NanStaysNanAndAConstantFieldMapsToZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> field = {nan, 2.0f, inf, 6.0f, -inf};
    const std::optional<value_range> found = map_values(field, {std::nullopt, true, false});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->low, 2.0);
    EXPECT_EQ(found->high, 6.0) << "infinities are not the field's extremes";
    EXPECT_TRUE(std::isnan(field[0]));
    EXPECT_EQ(field[1], 0.0f);
    EXPECT_EQ(field[3], 1.0f);
    EXPECT_EQ(field[2], inf) << "not clamped";

    std::vector<float> constant = {3.5f, 3.5f, nan};
    map_values(constant, {std::nullopt, true, true});
    EXPECT_EQ(constant[0], 1.0f) << "0, then inverted";
    EXPECT_TRUE(std::isnan(constant[2]));

    std::vector<float> none = {nan, nan};
    EXPECT_FALSE(map_values(none, {std::nullopt, true, false}));

    // A range maps outside values beyond 0..1, and inverts when LO > HI.
    std::vector<float> ramp = {-1.0f, 0.0f, 10.0f, 12.0f};
    map_values(ramp, {value_range{10, 0}, false, false});
    EXPECT_EQ(ramp, (std::vector<float>{1.1f, 1.0f, 0.0f, -0.2f}));

    // The range first, then the inversion: 1 - 0.5 / 2, where the other
    // order would give (1 - 0.5) / 2.
    std::vector<float> half = {0.5f};
    map_values(half, {value_range{0, 2}, false, true});
    EXPECT_EQ(half[0], 0.75f);
}
