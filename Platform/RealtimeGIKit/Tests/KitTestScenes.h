/*
 * Gives the tests a stream over a plain byte vector and two quads to build scenes from. A test
 * writes, sets position to 0 and reads the same bytes, or edits them first to make damaged input.
 * The quads are appended to a triangle list, so a floor and a wall can share one system.
 */
#pragma once
// Small scenes and an in-memory stream for the kit's tests.
#include <cstring>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

namespace kittest
{
const float kWhite[3] = {1, 1, 1};
const float kRed[3] = {1, 0, 0};
const float kGrey[3] = {0.5f, 0.5f, 0.5f};
const float kWholeUv[4] = {0, 0, 1, 1};

class MemoryStream : public Geo::IGeoStream
{
public:
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool ok = true;

    size_t Write(const void* source, size_t size, size_t count) override
    {
        size_t len = size * count;
        if (bytes.size() < position + len)
            bytes.resize(position + len);
        if (len != 0)
            std::memcpy(bytes.data() + position, source, len);
        position += len;
        return count;
    }
    size_t Read(void* destination, size_t size, size_t count) override
    {
        // Returns before the division by size below.
        if (size == 0)
            return 0;
        // Whole items only: with 10 bytes left, three items of 4 give 2, move position by 8 and
        // clear ok. The inner min stops the subtraction wrapping when position is past the end.
        size_t whole = std::min(count, (bytes.size() - std::min(position, bytes.size())) / size);
        if (whole != 0)
            std::memcpy(destination, bytes.data() + position, whole * size);
        position += whole * size;
        if (whole != count)
            ok = false;
        return whole;
    }
    int64_t Tell() override { return int64_t(position); }
    bool Seek(int64_t p) override
    {
        position = size_t(p);
        return true;
    }
    bool IsEof() override { return false; }
    bool IsOk() override { return ok; }
};

using Enlighten::AddPrecomputeQuad;

// A floor of size s at y = 0 facing up over the given uv rectangle.
inline void AddFloor(std::vector<Enlighten::PrecomputeTriangle>& out, float s, const float uv[4], const float albedo[3])
{
    // u runs along z and v along x; z cross x is +y, so swapping the edges would turn the floor
    // over.
    const float o[3] = {0, 0, 0}, eu[3] = {0, 0, s}, ev[3] = {s, 0, 0};
    AddPrecomputeQuad(out, o, eu, ev, uv, albedo, 1);
}

// A wall at x = 0 facing +x, standing on the floor.
inline void AddWall(std::vector<Enlighten::PrecomputeTriangle>& out, float s, const float uv[4], const float albedo[3])
{
    // u runs up and v along z, giving y cross z = +x.
    const float o[3] = {0, 0, 0}, eu[3] = {0, s, 0}, ev[3] = {0, 0, s};
    AddPrecomputeQuad(out, o, eu, ev, uv, albedo, 2);
}
} // namespace kittest
