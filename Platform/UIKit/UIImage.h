#pragma once
// Pictures of the stand-in platform: PNG or JPEG bytes decoded into RGBA8
// pixels, top row first. The layer decodes nothing itself: the shell installs
// the engine's decoders (one decoding path for the whole program); without
// one every image fails to load. Images are immutable and shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/UIView.h"

// Bounds on one picture: its encoded bytes (a file or a download), and the
// pixels on a side of the decoded picture (so at most 256 MiB of RGBA8). A
// decoder refuses a larger header before it allocates any pixels. A use that
// needs less (a picture from outside) passes its own lower side bound. The
// engine's decoders bound the rest of a picture's cost as they read it: a
// JPEG of at most kMaxJpegScans (100) scans, a PNG's text chunks skipped.
const size_t kUIImageMaxBytes = 64 * 1024 * 1024;
const int kUIImageMaxDimension = 8192;

// The encoded bytes a picture of at most maxDimension on a side can need:
// its raw pixels (incompressible PNG rows, a JPEG of noise at full quality)
// and room for the container, at most kUIImageMaxBytes.
size_t UIImageMaxBytesForDimension(int maxDimension);

struct UIImageDecoded
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4 bytes, top row first
    // Why a decoder answered false, as a phrase to follow "the file is" ("a
    // CMYK JPEG, ..."); a decoder may leave it empty.
    std::string failure;
};
// False for bytes that are no picture it decodes, or a picture over
// maxDimension (at most kUIImageMaxDimension) on a side. Called on any
// thread: it keeps no state.
typedef bool (*UIImageDecoder)(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage);
void SetUIImageDecoder(UIImageDecoder decoder); // null: none
UIImageDecoder GetUIImageDecoder();
// RGBA8 pixels, top row first, into PNG bytes; false when it cannot.
typedef bool (*UIImagePNGEncoder)(const UIImageDecoded& image, std::vector<uint8_t>& outPNG);
void SetUIImagePNGEncoder(UIImagePNGEncoder encoder); // null: none

class UIImage;
typedef std::shared_ptr<const UIImage> UIImageRef;

class UIImage
{
public:
    // Null for bytes the decoder refuses (or without a decoder), for more
    // than kUIImageMaxBytes, and for a picture over maxDimension on a side
    // (refused from its header, before its pixels are allocated); outReason
    // (when given) then says why, as a phrase to follow "the file is". Any
    // thread.
    static UIImageRef ImageWithData(const uint8_t* data, size_t size, int maxDimension = kUIImageMaxDimension,
                                    std::string* outReason = nullptr);
    // Null for a missing or unreadable file, one that is no regular file and
    // one over kUIImageMaxBytes.
    static UIImageRef ImageWithContentsOfFile(const std::string& path);
    // The main bundle's picture of that name: the name as given when it has an
    // extension, else "<name>.png", then "<name>.jpg". Null when none loads.
    static UIImageRef ImageNamed(const std::string& name);

    // In points; the pixels at scale 1.
    CGSize Size() const { return CGSize{float(m_Pixels.width), float(m_Pixels.height)}; }
    int PixelWidth() const { return m_Pixels.width; }
    int PixelHeight() const { return m_Pixels.height; }
    const std::vector<uint8_t>& RGBA() const { return m_Pixels.rgba; }

    explicit UIImage(UIImageDecoded pixels) : m_Pixels(std::move(pixels)) {}

private:
    UIImageDecoded m_Pixels;
};

// The image as PNG bytes through the installed encoder; empty without one.
std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image);
