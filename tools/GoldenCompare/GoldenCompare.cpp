/*
 * Reads PNG files into RGBA buffers, compares two of them pixel by pixel, and reports the outcome
 * with a message. The file-level comparison runs its checks from cheapest to most detailed:
 * existence, decoding, size, stored channel count, then pixels. Each check relies on the ones
 * before it, as the pixel loop does no bounds checks of its own. Failures travel as text, through
 * an error string or the result's message.
 */
#include "tools/GoldenCompare/GoldenCompare.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

bool ReadGoldenPNG(const std::string& path, GoldenImage& out, std::string& error)
{
    if (!std::filesystem::exists(path))
    {
        error = "no such file: " + path;
        return false;
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        error = "unreadable PNG " + path + ": " + image.message;
        return false;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    // Taken before the format is overwritten below: here it still describes the file, while
    // afterwards it would give 4 for every image.
    out.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    image.format = PNG_FORMAT_RGBA;
    // The size macro depends on the format, so it follows the switch to RGBA: an 8x6 image needs 8
    // * 6 * 4 = 192 bytes.
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    {
        error = "unreadable PNG " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool WriteGoldenPNG(const std::string& path, const GoldenImage& source, std::string& error)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(source.width);
    image.height = png_uint_32(source.height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows, so the buffer must hold width * height * 4
    // bytes.
    if (!png_image_write_to_file(&image, path.c_str(), 0, source.rgba.data(), 0, nullptr))
    {
        error = "could not write " + path + ": " + image.message;
        return false;
    }
    return true;
}

GoldenComparison CompareGoldenImages(const GoldenImage& reference, const GoldenImage& frame, int tolerance,
                                     GoldenImage& difference)
{
    GoldenComparison result;
    difference.width = frame.width;
    difference.height = frame.height;
    difference.channels = 4;
    difference.rgba.assign(frame.rgba.size(), 0);
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    for (size_t i = 0; i < pixels; ++i)
    {
        // A pixel is judged by its worst channel, alpha included, so it counts once however many
        // channels differ.
        int largest = 0;
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(int(reference.rgba[i * 4 + c]) - int(frame.rgba[i * 4 + c])));
        // Alpha is set before the tolerance test, so matching pixels come out opaque black and not
        // transparent.
        difference.rgba[i * 4 + 3] = 255;
        if (largest <= tolerance)
            continue;
        // True only for the first pixel over. With a width of 8, index 21 gives (21 % 8, 21 / 8) =
        // (5, 2).
        if (result.pixelsOver++ == 0)
        {
            result.firstX = int(i % size_t(frame.width));
            result.firstY = int(i / size_t(frame.width));
        }
        // A difference of 3 is drawn as red 64 + 3 * 191 / 255 = 66, and 255 as exactly 255.
        result.largest = std::max(result.largest, largest);
        // Red scaled so that the smallest failing difference still shows.
        difference.rgba[i * 4] = uint8_t(std::min(255, 64 + largest * 191 / 255));
    }
    result.passed = result.pixelsOver == 0;
    if (result.passed)
    {
        result.message = "match";
        return result;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "%d pixels over tolerance %d, largest difference %d, first at (%d, %d)",
                  result.pixelsOver, tolerance, result.largest, result.firstX, result.firstY);
    result.message = text;
    return result;
}

// The result starts as not passed, so each early return below is a failure that only needs its
// message.
GoldenComparison CompareGoldenFrames(const std::string& referencePath, const std::string& framePath, int tolerance,
                                     const std::string& differencePath)
{
    GoldenComparison result;
    GoldenImage reference, frame;
    std::string error;
    if (!std::filesystem::exists(referencePath))
    {
        result.message = "missing reference " + referencePath;
        return result;
    }
    if (!std::filesystem::exists(framePath))
    {
        result.message = "the player wrote no frame " + framePath;
        return result;
    }
    if (!ReadGoldenPNG(referencePath, reference, error) || !ReadGoldenPNG(framePath, frame, error))
    {
        result.message = error;
        return result;
    }
    if (reference.width != frame.width || reference.height != frame.height)
    {
        result.message = "size mismatch: reference " + std::to_string(reference.width) + "x" +
                         std::to_string(reference.height) + ", frame " + std::to_string(frame.width) + "x" +
                         std::to_string(frame.height);
        return result;
    }
    // Both buffers are RGBA by now, so the pixel loop could not tell an RGB file from an opaque
    // RGBA one.
    if (reference.channels != frame.channels)
    {
        result.message = "format mismatch: reference has " + std::to_string(reference.channels) +
                         " channels, frame " + std::to_string(frame.channels);
        return result;
    }
    GoldenImage difference;
    result = CompareGoldenImages(reference, frame, tolerance, difference);
    if (result.passed)
        return result;
    // A difference image that can't be written adds its reason to the message; the pixel counts
    // stay as they were.
    if (!differencePath.empty() && !WriteGoldenPNG(differencePath, difference, error))
        result.message += "; " + error;
    return result;
}
