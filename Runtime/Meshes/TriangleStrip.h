#pragma once
// Triangle strips to triangle lists. Triangle j of a strip is (p[j], p[j+1],
// p[j+2]), with the first two swapped when j is odd; triangles with two equal
// indices join strips and are dropped, without changing the parity.
#include <cstddef>
#include <cstdint>

// Non-degenerate triangles of the strip; 0 for fewer than 3 indices.
size_t CountStripTriangles(const uint16_t* indices, size_t count);
// Writes 3 * CountStripTriangles indices.
void StripToTriangles(const uint16_t* indices, size_t count, uint16_t* out);
void StripToTriangles32(const uint16_t* indices, size_t count, uint32_t* out);

// Appends the strip's triangles to a growable array of 32-bit indices.
template<class IndexArray>
void AppendStripAsTriangles(const uint16_t* indices, size_t count, IndexArray& out)
{
    const size_t triangles = CountStripTriangles(indices, count);
    if (triangles == 0)
        return;
    const size_t start = out.size();
    out.resize(start + 3 * triangles);
    StripToTriangles32(indices, count, out.data() + start);
}
