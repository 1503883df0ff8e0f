/*
 * Counts and writes a strip's non-degenerate triangles, using one shared test so that a buffer
 * sized from the count is filled exactly.
 */
#include "Runtime/Meshes/TriangleStrip.h"

namespace
{
bool IsDegenerate(uint16_t a, uint16_t b, uint16_t c)
{
    return a == b || b == c || a == c;
}

template<class Out>
void WriteTriangles(const uint16_t* p, size_t count, Out* out)
{
    // Adding to j avoids the unsigned wrap of count - 2 for short strips. Strip 0 1 2 2 3 4 gives
    // (0, 1, 2) and (3, 2, 4).
    for (size_t j = 0; j + 2 < count; ++j)
    {
        if (IsDegenerate(p[j], p[j + 1], p[j + 2]))
            continue;
        // Winding follows the position in the strip, not the triangles written.
        const bool odd = (j & 1) != 0;
        *out++ = odd ? p[j + 1] : p[j];
        *out++ = odd ? p[j] : p[j + 1];
        *out++ = p[j + 2];
    }
}
}

size_t CountStripTriangles(const uint16_t* indices, size_t count)
{
    size_t triangles = 0;
    for (size_t j = 0; j + 2 < count; ++j)
        triangles += IsDegenerate(indices[j], indices[j + 1], indices[j + 2]) ? 0 : 1;
    return triangles;
}

void StripToTriangles(const uint16_t* indices, size_t count, uint16_t* out)
{
    WriteTriangles(indices, count, out);
}

void StripToTriangles32(const uint16_t* indices, size_t count, uint32_t* out)
{
    WriteTriangles(indices, count, out);
}
