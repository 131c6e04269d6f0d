// Conversion of single colours between RGB and HLS (the double-hexcone
// model). All components are in [0, 1]; hue is a fraction of the full
// colour circle, red at 0, yellow 1/6, green 1/3, cyan 1/2, blue 2/3,
// magenta 5/6.
#pragma once

namespace zeb {

// rgb_to_hls writes the lightness always, the saturation unless the colour
// is black, and the hue only for chromatic colours. Reds whose green and
// blue are equal get hue 1.0, not 0.
void rgb_to_hls(double red, double green, double blue, double* hue, double* saturation, double* lightness);

// hls_to_rgb takes hues in [0, 1); a hue of exactly 1.0 is taken as 0, so
// the 1.0 that rgb_to_hls gives reds converts back. For any other hue whose
// sextant falls outside 0 to 5 nothing is written.
void hls_to_rgb(double hue, double saturation, double lightness, double* red, double* green, double* blue);

}  // namespace zeb
