// Writes the program's icon as a PNG file for the desktop's icon themes.
//   icon_png SIZE FILE.png
#include "programs/desktop/icon.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

static int UsageError()
{
    std::fprintf(stderr, "usage: icon_png SIZE FILE.png   (SIZE 16..1024)\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc != 3) return UsageError();
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 1024) return UsageError();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(size);
    image.height = unsigned(size);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    DrawProgramIcon(pixels.data(), size);
    if (!png_image_write_to_file(&image, argv[2], false, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: cannot write the icon (%s)\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
