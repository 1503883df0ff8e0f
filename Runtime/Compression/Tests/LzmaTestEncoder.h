#pragma once
// Test-only LZMA encoder over liblzma: produces the 5-byte-properties form that
// the engine's LZMA decoder reads. The engine itself has no LZMA encoder.
#include <lzma.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

inline std::vector<uint8_t> EncodeLzmaWithProps(const void* data, size_t size, uint32_t preset = 1, uint32_t dictSize = 1u << 20)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        throw std::runtime_error("lzma preset");
    options.dict_size = dictSize;
    lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };

    std::vector<uint8_t> out(5 + size + size / 2 + 4096);
    if (lzma_properties_encode(&filters[0], out.data()) != LZMA_OK)
        throw std::runtime_error("lzma properties");
    // lzma_properties_encode writes the 1-byte lc/lp/pb code and the 4-byte dictionary size.
    size_t position = 5;
    if (lzma_raw_buffer_encode(filters, nullptr, static_cast<const uint8_t*>(data), size, out.data(), &position, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma encode");
    out.resize(position);
    return out;
}

inline std::vector<uint8_t> EncodeLzmaWithProps(const std::vector<uint8_t>& data, uint32_t preset = 1)
{
    return EncodeLzmaWithProps(data.data(), data.size(), preset);
}
