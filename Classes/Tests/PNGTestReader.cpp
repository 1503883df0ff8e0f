/*
 * Decodes a PNG row by row through libpng into one tightly packed buffer, whose size comes from
 * the header before the rows are read.
 */
#include "Classes/Tests/PNGTestReader.h"

#include <csetjmp>
#include <cstdio>

bool ReadPNG(const std::string& path, PNGFile& out)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to this point, so a failure in the calls below
    // ends here, where structs and file are released.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.colorType = png_get_color_type(png, info);
    out.rows.resize(size_t(out.width) * out.height * out.Channels());
    for (int y = 0; y < out.height; ++y)
        png_read_row(png, out.rows.data() + size_t(y) * out.width * out.Channels(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}
