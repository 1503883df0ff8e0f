#pragma once
// The platform's pictures decode through the engine's PNG and JPEG decoders:
// one decoding path for textures and UIKit images.
#include <cstddef>
#include <cstdint>
#include <vector>

struct UIImageDecoded;

// PNG or JPEG bytes (sniffed as the texture loader does) into RGBA8, top row
// first; false, with the decoder's reason in outImage.failure, for bytes that
// do not decode, and for a header over maxDimension (at most
// kUIImageMaxDimension) on a side, refused before any pixels are allocated.
// Any thread.
bool DecodePlatformImage(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage);
// RGBA8, top row first, into PNG bytes.
bool EncodePlatformImagePNG(const UIImageDecoded& image, std::vector<uint8_t>& outPNG);
// Makes them the UIKit layer's decoder and encoder (the shell's start-up does).
void InstallPlatformImageDecoder();
