#pragma once
// The kit's text coder: a 16-bit big-endian byte count, then the UTF-8 bytes
// without terminator. Every peer of this engine uses it, so the form only has
// to match itself.
#include <cstddef>
#include <cstdint>

namespace netkit
{
class BitStream;

constexpr uint32_t kMaxTextLength = 4096;

// Writes at most maxCharacters - 1 bytes of text, cut before an incomplete
// UTF-8 sequence.
void EncodeText(const char* text, uint32_t maxCharacters, BitStream& output);
// Reads into output (capacity bytes, NUL-terminated). False when the count
// does not fit the capacity or the bytes are missing; the read position then
// stays where it was and output holds the empty text.
bool DecodeText(char* output, uint32_t capacity, BitStream& input);
} // namespace netkit
