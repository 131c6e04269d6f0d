#include "fieldio/gd_image.h"

#include "fieldio/report.h"

gd_image decode_gif(FILE* file) { return gd_image(gdImageCreateFromGif(file)); }

gd_image new_gray_ramp_image(int width, int height) {
    gd_image image(gdImageCreate(width, height));
    if (!image) return image;
    for (int i = 0; i < 256; ++i) gdImageColorAllocate(image.get(), i > 2 ? i - 2 : 0, i, i > 3 ? i - 3 : 0);
    return image;
}

void save_gif(gdImagePtr image, const char* name) {
    file_ptr file = create_output(name, "wb");
    // gdImageGif reports nothing; a failed write shows in the stream.
    gdImageGif(image, file.get());
    finish_output(file);
}
