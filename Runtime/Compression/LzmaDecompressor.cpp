/*
 * Decodes LZMA data either in one call or piece by piece through a caller-held state. A state
 * starts without decoder memory; the first DecompressStream call reads the 5 property bytes,
 * allocates the tables and dictionary they ask for, and later calls carry on from there.
 * CreateStream on an existing state goes back to that starting point, and DestroyStream ends it.
 */
#include "Runtime/Compression/LzmaDecompressor.h"

#include <lzma/LzmaDec.h>

namespace
{
// The decoder's probability tables and dictionary come from the labelled
// allocator; a dictionary size read from damaged data may be huge, so a
// failed allocation is reported to the decoder instead of ending the process.
void* LzmaAlloc(void*, size_t size)
{
    return MallocWithLabel(size, 16, kMemFile, kAllowNullResult, "", __LINE__);
}

void LzmaFree(void*, void* address)
{
    // The decoder may free a table it never got, so null is let through. The label must match the
    // one used in LzmaAlloc.
    if (address != nullptr)
        FreeWithLabel(address, kMemFile);
}

ISzAlloc g_LzmaAllocator = { LzmaAlloc, LzmaFree };

struct LzmaStreamState
{
    CLzmaDec decoder;
    // True once LzmaDec_Allocate has succeeded: the decoder then owns memory, and the properties
    // are already consumed.
    bool setUp;
};
}

bool LzmaDecompressor::Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize)
{
    if (source == nullptr || sourceSize == nullptr || destinationSize == nullptr || *sourceSize < LZMA_PROPS_SIZE)
        return false;
    const Byte* props = static_cast<const Byte*>(source);
    // Cannot wrap, as at least 5 bytes were required above. With 100 bytes offered, 95 go to the
    // decoder, and 5 are added back to what it consumed.
    SizeT inLength = *sourceSize - LZMA_PROPS_SIZE;
    SizeT outLength = *destinationSize;
    ELzmaStatus status;
    SRes result = LzmaDecode(static_cast<Byte*>(destination), &outLength, props + LZMA_PROPS_SIZE, &inLength,
                             props, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_LzmaAllocator);
    // Input that runs out before the room is full also lands here. Both sizes keep the caller's
    // values on failure.
    if (result != SZ_OK)
        return false;
    *sourceSize = inLength + LZMA_PROPS_SIZE;
    *destinationSize = outLength;
    return true;
}

bool LzmaDecompressor::CreateStream(CompressionStream* stream)
{
    if (stream == nullptr)
        return false;
    LzmaStreamState* state = static_cast<LzmaStreamState*>(*stream);
    if (state == nullptr)
    {
        state = VELMO_NEW(LzmaStreamState, kMemFile)();
        LzmaDec_Construct(&state->decoder);
        *stream = state;
    }
    else if (state->setUp)
    {
        LzmaDec_Free(&state->decoder, &g_LzmaAllocator);
        LzmaDec_Construct(&state->decoder);
    }
    // Makes the next DecompressStream call expect property bytes again.
    state->setUp = false;
    return true;
}

void LzmaDecompressor::DestroyStream(CompressionStream stream)
{
    LzmaStreamState* state = static_cast<LzmaStreamState*>(stream);
    if (state == nullptr)
        return;
    // Must come before the delete, because the decoder's pointers live inside the state.
    if (state->setUp)
        LzmaDec_Free(&state->decoder, &g_LzmaAllocator);
    VELMO_DELETE(state, kMemFile);
}

bool LzmaDecompressor::DecompressStream(CompressionStream stream, const void* source, size_t* sourceSize,
                                        void* destination, size_t* destinationSize, bool lastPiece)
{
    LzmaStreamState* state = static_cast<LzmaStreamState*>(stream);
    if (state == nullptr || sourceSize == nullptr || destinationSize == nullptr)
        return false;
    const Byte* input = static_cast<const Byte*>(source);
    // A null source counts as no input and a null destination as no room, whatever sizes were
    // passed.
    const size_t available = input != nullptr ? *sourceSize : 0;
    Byte* output = static_cast<Byte*>(destination);
    const size_t room = output != nullptr ? *destinationSize : 0;

    size_t consumed = 0;
    if (!state->setUp)
    {
        // The properties must arrive whole in one call; nothing is kept from a shorter piece.
        if (available < LZMA_PROPS_SIZE)
            return false;
        if (LzmaDec_Allocate(&state->decoder, input, LZMA_PROPS_SIZE, &g_LzmaAllocator) != SZ_OK)
            return false;
        LzmaDec_Init(&state->decoder);
        state->setUp = true;
        consumed = LZMA_PROPS_SIZE;
    }

    size_t produced = 0;
    while (produced < room)
    {
        SizeT inLength = available - consumed;
        SizeT outLength = room - produced;
        ELzmaStatus status;
        // The decoder steps its input pointer even when there is no input:
        // hand it a real address.
        static const Byte kNoInput = 0;
        SRes result = LzmaDec_DecodeToBuf(&state->decoder, output + produced, &outLength,
                                          inLength != 0 ? input + consumed : &kNoInput, &inLength,
                                          lastPiece ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        if (result != SZ_OK)
            return false;
        consumed += inLength;
        produced += outLength;
        // Stop at the end mark, when input is used up, or when a pass moves neither side, which
        // would otherwise loop forever.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT ||
            (inLength == 0 && outLength == 0))
            break;
    }
    *sourceSize = consumed;
    *destinationSize = produced;
    return true;
}
