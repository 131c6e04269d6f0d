/*
 * Converts single colours between RGB and HLS with no shared state. Both directions work through
 * the largest and smallest component: one reads lightness, saturation and hue off them, the other
 * rebuilds them and places the middle component by the hue's position within its sextant. Some
 * inputs leave outputs unwritten, so callers should set these beforehand.
 */
#include "colour/hls.h"

#include <algorithm>

namespace zeb {

void rgb_to_hls(double red, double green, double blue, double* hue, double* saturation, double* lightness) {
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double l = (max + min) / 2;
    *lightness = l;
    if (l <= 0) return;
    const double d = max - min;
    *saturation = d;
    // Greys stop here with saturation 0, before the divisions by d; for white, 2 - max - min would
    // be zero too.
    if (d <= 0) return;
    *saturation = l <= 0.5 ? d / (max + min) : d / (2 - max - min);

    const double rc = (max - red) / d;
    const double gc = (max - green) / d;
    const double bc = (max - blue) / d;
    // Exact comparisons, red before green: where two components share the
    // maximum the earlier case wins.
    double sixths;
    // Orange (1, 0.5, 0) has gc 0.5 and blue as its minimum, so sixths is 0.5 and the hue 1/12.
    if (red == max)
        sixths = green == min ? 5 + bc : 1 - gc;
    else if (green == max)
        sixths = blue == min ? 1 + rc : 3 - bc;
    else
        sixths = red == min ? 3 + gc : 5 - rc;
    *hue = sixths / 6;
}

void hls_to_rgb(double hue, double saturation, double lightness, double* red, double* green, double* blue) {
    // v is the largest component and m the smallest: hue 1/12, lightness 0.5 and saturation 1 give
    // v 1, m 0, mid1 0.5, hence orange again.
    const double v =
        lightness <= 0.5 ? lightness * saturation + lightness : lightness + saturation - lightness * saturation;
    // Black must return before the division by v.
    if (v <= 0) {
        *red = *green = *blue = 0;
        return;
    }
    if (hue == 1.0) hue = 0.0;
    const double m = lightness + lightness - v;
    const double sv = (v - m) / v;
    const double sixths = 6 * hue;
    // Truncation toward zero: hues a little below 0 still land in sextant 0.
    // Sextants outside 0..5 (and NaN) write nothing.
    if (!(sixths > -1.0 && sixths < 6.0)) return;
    const int sextant = static_cast<int>(sixths);
    const double fract = sixths - sextant;
    const double vsf = v * sv * fract;
    const double mid1 = m + vsf;
    const double mid2 = v - vsf;
    switch (sextant) {
        case 0:
            *red = v, *green = mid1, *blue = m;
            break;
        case 1:
            *red = mid2, *green = v, *blue = m;
            break;
        case 2:
            *red = m, *green = v, *blue = mid1;
            break;
        case 3:
            *red = m, *green = mid2, *blue = v;
            break;
        case 4:
            *red = mid1, *green = m, *blue = v;
            break;
        case 5:
            *red = v, *green = m, *blue = mid2;
            break;
        default:
            break;
    }
}

}  // namespace zeb
