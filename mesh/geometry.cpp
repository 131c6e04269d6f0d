#include "mesh/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zeb {

namespace {

constexpr double turn = 6.28318530717959;

// The heightfield columns a cell spans: xsize / n_circum round a full
// turn, (xsize - 1) / n_circum over an arc, whose columns do not wrap.
double x_step(const cylinder_mesh& mesh) {
    if (!full_turn(mesh)) return (mesh.xsize - 1.0) / mesh.n_circum;
    return static_cast<double>(mesh.xsize) / mesh.n_circum;
}
double y_step(const cylinder_mesh& mesh) { return static_cast<double>(mesh.ysize) / mesh.n_high; }

}  // namespace

// Indices are truncated in double precision: with 110 columns over 30
// divisions, column 3 samples heightfield column 11.
std::size_t column_of(const cylinder_mesh& mesh, std::int32_t m) {
    if (!full_turn(mesh)) {
        const auto c = static_cast<std::size_t>(static_cast<double>(m) * (mesh.xsize - 1.0) / mesh.n_circum);
        return c < mesh.xsize ? c : mesh.xsize - 1;
    }
    const auto c = static_cast<std::size_t>((m % mesh.n_circum) * x_step(mesh));
    return c < mesh.xsize ? c : mesh.xsize - 1;
}

column_geometry column_at(const cylinder_mesh& mesh, std::int32_t m) {
    // A full turn keeps its fifteen-digit value, so that its files stay as
    // they have always been.
    const double angle = full_turn(mesh) ? m * turn / mesh.n_circum : m * (mesh.arc * M_PI / 180.0) / mesh.n_circum;
    const double position = full_turn(mesh) ? static_cast<double>(m) * mesh.xsize / mesh.n_circum
                                            : static_cast<double>(m) * (mesh.xsize - 1.0) / mesh.n_circum;
    // Mirrored, the columns run clockwise seen from above: the sine's sign
    // changes (0 - sin, so that no -0 appears).
    const double sine = mesh.mirror ? 0.0 - std::sin(angle) : std::sin(angle);
    return {std::cos(angle), sine, column_of(mesh, m), position};
}

double row_position(const cylinder_mesh& mesh, std::int32_t k) {
    const std::int32_t ring = mesh.upright ? mesh.n_high - k : k;
    if (mesh.no_wrap) return static_cast<double>(ring) * (mesh.ysize - 1.0) / mesh.n_high;
    return (ring % mesh.n_high) * y_step(mesh);
}

std::size_t row_of(const cylinder_mesh& mesh, std::int32_t k) {
    const auto r = static_cast<std::size_t>(row_position(mesh, k));
    return r < mesh.ysize ? r : mesh.ysize - 1;
}

double z_of(const cylinder_mesh& mesh, std::int32_t k) { return k * mesh.height / mesh.n_high; }

ring_table rings_between(const cylinder_mesh& mesh, std::int32_t low, std::int32_t high) {
    ring_table table;
    table.low = low;
    table.rings.reserve(static_cast<std::size_t>(high - low + 1));
    for (std::int32_t k = low; k <= high; ++k)
        table.rings.push_back({z_of(mesh, k), mesh.smooth ? 0 : row_of(mesh, k) * mesh.xsize});
    return table;
}

ring_table rings_of_items(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last,
                          std::uint64_t per_column) {
    if (first / per_column != (last - 1) / per_column) return rings_between(mesh, 0, mesh.n_high);
    const auto low = static_cast<std::int32_t>(first % per_column);
    const auto high = static_cast<std::int32_t>((last - 1) % per_column) + 1;
    return rings_between(mesh, low, std::min(high, mesh.n_high));
}

namespace {

// One direction of the field for smooth sampling: its sample count, the
// samples a cell spans, and whether positions wrap around.
struct axis {
    std::int64_t size;
    double step;
    bool wraps;
};

std::int64_t wrapped(const axis& a, std::int64_t i) {
    if (a.wraps) return ((i % a.size) + a.size) % a.size;
    return i < 0 ? 0 : i >= a.size ? a.size - 1 : i;
}

// Calls tap(index, weight) for the samples that make up position p; the
// weights add up to 1.
template <typename Tap>
void for_each_tap(const axis& a, double p, Tap&& tap) {
    if (a.step <= 1.0) {
        const double whole = std::floor(p);
        const double fraction = p - whole;
        const auto first = static_cast<std::int64_t>(whole);
        tap(wrapped(a, first), 1.0 - fraction);
        if (fraction > 0.0) tap(wrapped(a, first + 1), fraction);
        return;
    }
    // The samples within half a cell: indices in [p - step/2, p + step/2).
    auto first = static_cast<std::int64_t>(std::ceil(p - a.step / 2));
    auto last = static_cast<std::int64_t>(std::ceil(p + a.step / 2)) - 1;
    if (!a.wraps) {
        first = std::max<std::int64_t>(first, 0);
        last = std::min<std::int64_t>(last, a.size - 1);
    }
    const double weight = 1.0 / static_cast<double>(last - first + 1);
    for (std::int64_t i = first; i <= last; ++i) tap(wrapped(a, i), weight);
}

double smooth_sample(const cylinder_mesh& mesh, double column_position, double row_position) {
    const axis columns{mesh.xsize, x_step(mesh), full_turn(mesh)};
    const axis rows{mesh.ysize, mesh.no_wrap ? (mesh.ysize - 1.0) / mesh.n_high : y_step(mesh), !mesh.no_wrap};
    double sum = 0.0;
    for_each_tap(rows, row_position, [&](std::int64_t row, double row_weight) {
        const float* samples = mesh.field + row * mesh.xsize;
        for_each_tap(columns, column_position,
                     [&](std::int64_t column, double weight) { sum += row_weight * weight * samples[column]; });
    });
    return sum;
}

}  // namespace

sample_extremes field_extremes(const cylinder_mesh& mesh) {
    // Without branches on the samples, in four vector registers of four
    // lanes each (a pass over a big field sits in every run's fixed time,
    // and the compiler will not split a float minimum into lanes itself);
    // a NaN is noted apart, since the comparisons pass it over.
    typedef float lanes __attribute__((vector_size(16)));
    typedef decltype(lanes{} < lanes{}) lane_mask;
    constexpr std::size_t registers = 4, width = 4 * registers;
    const std::size_t count = static_cast<std::size_t>(mesh.xsize) * mesh.ysize;
    const float* field = mesh.field;
    lanes low[registers], high[registers];
    lane_mask not_a_number[registers] = {};
    for (std::size_t r = 0; r < registers; ++r) low[r] = high[r] = lanes{field[0], field[0], field[0], field[0]};
    std::size_t i = 0;
    for (; i + width <= count; i += width)
        for (std::size_t r = 0; r < registers; ++r) {
            lanes s;
            std::memcpy(&s, field + i + 4 * r, sizeof s);
            low[r] = s < low[r] ? s : low[r];
            high[r] = s > high[r] ? s : high[r];
            not_a_number[r] |= s != s;
        }
    // The lanes' extremes, then the samples past the last whole group.
    float lowest = field[0], highest = field[0];
    bool any_not_a_number = false;
    const auto take = [&](float at_least, float at_most, bool not_a_number_seen) {
        lowest = at_least < lowest ? at_least : lowest;
        highest = at_most > highest ? at_most : highest;
        any_not_a_number |= not_a_number_seen;
    };
    for (std::size_t r = 0; r < registers; ++r)
        for (int lane = 0; lane < 4; ++lane) take(low[r][lane], high[r][lane], not_a_number[r][lane] != 0);
    for (; i < count; ++i) take(field[i], field[i], field[i] != field[i]);
    sample_extremes extremes(lowest);
    extremes.take(highest);
    if (any_not_a_number) extremes.take(std::numeric_limits<double>::quiet_NaN());
    return extremes;
}

double vertex_sample(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k) {
    if (mesh.smooth) return smooth_sample(mesh, column.position, row_position(mesh, k));
    return mesh.field[row_of(mesh, k) * mesh.xsize + column.column];
}

double vertex_radius(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k) {
    return radius_of(mesh, vertex_sample(mesh, column, k));
}

vertex vertex_at(const cylinder_mesh& mesh, const column_geometry& column, std::int32_t k) {
    const double radius = vertex_radius(mesh, column, k);
    return oriented(mesh, column.cosine * radius, column.sine * radius, z_of(mesh, k));
}

vertex triangle_normal(const vertex& a, const vertex& b, const vertex& c) {
    return unit_cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
}

}  // namespace zeb
