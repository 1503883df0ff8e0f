/*
 * Models the Metal API in ordinary memory: textures and buffers are byte arrays, and encoders
 * append commands to lists that can be read back later, with no drawing done. A device creates the
 * objects, a queue hands out command buffers, and a command buffer opens one encoder at a time,
 * which must be ended before the next is opened or the buffer is committed. Committing passes the
 * buffer to a background thread that runs its completion handlers and then marks it completed.
 * Misuse does not throw; it adds a message to a mutex-guarded list shared by the whole process,
 * and the offending call has no other effect or returns null or false.
 */
#include "Platform/Metal/Metal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <thread>

namespace
{
// Guards s_ValidationErrors, because completion handlers run on another thread and may report
// errors while the main thread collects them.
std::mutex s_ValidationMutex;
std::vector<std::string> s_ValidationErrors;

// Size of one dimension at a mip level, halved per level and rounded down, but never below 1. A
// width of 10 gives 10, 5, 2, 1 and then stays at 1, which non-square textures need once their
// shorter side runs out.
size_t LevelExtent(int size, int level)
{
    const int shifted = size >> level;
    return size_t(shifted < 1 ? 1 : shifted);
}

// Rounds up, so a partly covered block still counts as a whole one: 10 texels in blocks of 4 make
// (10 + 3) / 4 = 3 blocks.
size_t BlocksOf(size_t texels, int block)
{
    return (texels + size_t(block) - 1) / size_t(block);
}
}

// The triple is block width, block height and bytes per block. Uncompressed formats use 1x1
// blocks, so the same size arithmetic serves them and the compressed ones.
MTLPixelFormatInfo MTLGetPixelFormatInfo(int format)
{
    switch (format)
    {
        case MTLPixelFormatA8Unorm:
        case MTLPixelFormatR8Unorm:
        case MTLPixelFormatR8Unorm_sRGB:
        case MTLPixelFormatStencil8:
            return {1, 1, 1};
        case MTLPixelFormatR16Unorm:
        case MTLPixelFormatR16Float:
        case MTLPixelFormatB5G6R5Unorm:
        case MTLPixelFormatA1BGR5Unorm:
        case MTLPixelFormatABGR4Unorm:
            return {1, 1, 2};
        case MTLPixelFormatR32Sint:
        case MTLPixelFormatR32Float:
        case MTLPixelFormatRG16Float:
        case MTLPixelFormatRGBA8Unorm:
        case MTLPixelFormatRGBA8Unorm_sRGB:
        case MTLPixelFormatBGRA8Unorm:
        case MTLPixelFormatBGRA8Unorm_sRGB:
        case MTLPixelFormatRGB10A2Unorm:
        case MTLPixelFormatRG11B10Float:
        case MTLPixelFormatDepth32Float:
            return {1, 1, 4};
        case MTLPixelFormatRG32Sint:
        case MTLPixelFormatRG32Float:
        case MTLPixelFormatRGBA16Float:
            return {1, 1, 8};
        case MTLPixelFormatRGBA32Sint:
        case MTLPixelFormatRGBA32Float:
            return {1, 1, 16};
        case MTLPixelFormatPVRTC_RGB_2BPP:
        case MTLPixelFormatPVRTC_RGB_2BPP_sRGB:
        case MTLPixelFormatPVRTC_RGBA_2BPP:
        case MTLPixelFormatPVRTC_RGBA_2BPP_sRGB:
            // 8x4 texels at 2 bits each make 64 bits, hence 8 bytes per block.
            return {8, 4, 8};
        case MTLPixelFormatPVRTC_RGB_4BPP:
        case MTLPixelFormatPVRTC_RGB_4BPP_sRGB:
        case MTLPixelFormatPVRTC_RGBA_4BPP:
        case MTLPixelFormatPVRTC_RGBA_4BPP_sRGB:
        case MTLPixelFormatEAC_R11Unorm:
        case MTLPixelFormatEAC_R11Snorm:
        case MTLPixelFormatETC2_RGB8:
        case MTLPixelFormatETC2_RGB8_sRGB:
        case MTLPixelFormatETC2_RGB8A1:
        case MTLPixelFormatETC2_RGB8A1_sRGB:
            return {4, 4, 8};
        case MTLPixelFormatEAC_RG11Unorm:
        case MTLPixelFormatEAC_RG11Snorm:
        case MTLPixelFormatEAC_RGBA8:
        case MTLPixelFormatEAC_RGBA8_sRGB:
        case MTLPixelFormatASTC_4x4_LDR:
        case MTLPixelFormatASTC_4x4_sRGB:
            return {4, 4, 16};
        case MTLPixelFormatASTC_5x5_LDR:
        case MTLPixelFormatASTC_5x5_sRGB:
            return {5, 5, 16};
        case MTLPixelFormatASTC_6x6_LDR:
        case MTLPixelFormatASTC_6x6_sRGB:
            return {6, 6, 16};
        case MTLPixelFormatASTC_8x8_LDR:
        case MTLPixelFormatASTC_8x8_sRGB:
            return {8, 8, 16};
        case MTLPixelFormatASTC_10x10_LDR:
        case MTLPixelFormatASTC_10x10_sRGB:
            return {10, 10, 16};
        case MTLPixelFormatASTC_12x12_LDR:
        case MTLPixelFormatASTC_12x12_sRGB:
            return {12, 12, 16};
        default:
            // Unlisted formats get zero bytes per block, so every size computed from them is 0.
            // The block dimensions stay at 1 because BlocksOf divides by them.
            return {1, 1, 0};
    }
}

void MTLReportValidationError(const std::string& message)
{
    std::lock_guard<std::mutex> lock(s_ValidationMutex);
    s_ValidationErrors.push_back(message);
}

// Swapping under the lock empties the shared list and takes its contents in one step, so a message
// is handed out once and none is lost between reading and clearing.
std::vector<std::string> MTLTakeValidationErrors()
{
    std::lock_guard<std::mutex> lock(s_ValidationMutex);
    std::vector<std::string> errors;
    errors.swap(s_ValidationErrors);
    return errors;
}

// Drops one counted reference, held as a shared_ptr in the object's own retains list. The object
// may be destroyed here, so the caller must not touch the pointer afterwards unless it holds
// another reference. Null is ignored, while a release without a matching retain is reported.
void MTLRelease(MTLObject* object)
{
    if (object == nullptr)
        return;
    if (object->retains.empty())
    {
        MTLReportValidationError("release of an object with no reference taken");
        return;
    }
    // The last reference may be the object's own: move it out before it goes.
    std::shared_ptr<MTLObject> last = std::move(object->retains.back());
    object->retains.pop_back();
    last.reset();
}

// --- Descriptor classes.
namespace
{
// The known descriptor class names. ClassNamed returns pointers into this table, so the entries
// must keep their addresses for the life of the program.
MTLClass s_Classes[] = {
    {"MTLDepthStencilDescriptor"},
    {"MTLStencilDescriptor"},
    {"MTLRenderPipelineDescriptor"},
    {"MTLRenderPipelineColorAttachmentDescriptor"},
    {"MTLRenderPassDescriptor"},
    {"MTLRenderPassAttachmentDescriptor"},
    {"MTLRenderPassColorAttachmentDescriptor"},
    {"MTLRenderPassDepthAttachmentDescriptor"},
    {"MTLRenderPassStencilAttachmentDescriptor"},
    {"MTLSamplerDescriptor"},
    {"MTLVertexDescriptor"},
    {"MTLVertexAttributeDescriptor"},
    {"MTLVertexBufferLayoutDescriptor"},
    {"MTLTextureDescriptor"},
};
}

// Linear search by exact, case-sensitive name. An unknown or null name gives null without a
// validation error, so a caller can probe whether a class exists.
MTLClass* MTLBundle::ClassNamed(const char* name)
{
    for (MTLClass& c : s_Classes)
        if (name != nullptr && std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

MTLBundle* MTLFrameworkBundle()
{
    static MTLBundle bundle;
    return &bundle;
}

// --- Textures.
int MTLTexture::Slices() const
{
    if (descriptor.textureType == MTLTextureTypeCube)
        return 6 * std::max(descriptor.arrayLength, 1);
    return std::max(descriptor.arrayLength, 1);
}

// Bytes in one row of blocks, not one row of texels. With 4x4 blocks of 8 bytes, a width of 10
// gives 3 blocks and 24 bytes at level 0; at level 3 the width is 1, which still takes a full
// block of 8 bytes.
size_t MTLTexture::RowBytes(int level) const
{
    const MTLPixelFormatInfo info = MTLGetPixelFormatInfo(descriptor.pixelFormat);
    return BlocksOf(LevelExtent(descriptor.width, level), info.blockWidth) * size_t(info.bytesPerBlock);
}

// Bytes of a single depth image at this level. For 3D textures LevelBytes multiplies this by the
// depth of the level.
size_t MTLTexture::ImageBytes(int level) const
{
    const MTLPixelFormatInfo info = MTLGetPixelFormatInfo(descriptor.pixelFormat);
    return RowBytes(level) * BlocksOf(LevelExtent(descriptor.height, level), info.blockHeight);
}

// Gate for CPU reads and writes. It reports at most one error per call, prefixed with the name of
// the calling operation, and the callers rely on it before doing any pointer arithmetic. Zero
// width or height passes, but depth must be at least 1.
bool MTLTexture::CheckRegion(const char* call, const MTLRegion& region, int level, int slice) const
{
    const bool is3D = descriptor.textureType == MTLTextureType3D;
    const size_t depth = is3D ? LevelExtent(descriptor.depth, level) : 1;
    bool ok = level >= 0 && level < descriptor.mipmapLevelCount && slice >= 0 && slice < Slices();
    if (ok)
    {
        const size_t w = LevelExtent(descriptor.width, level), h = LevelExtent(descriptor.height, level);
        // The sign tests come first so that the casts to size_t below cannot turn a negative
        // number into a huge one. Adding as size_t also keeps origin plus size from overflowing
        // int.
        ok = region.origin.x >= 0 && region.origin.y >= 0 && region.origin.z >= 0 && region.size.width >= 0 &&
             region.size.height >= 0 && region.size.depth >= 1 && size_t(region.origin.x) + size_t(region.size.width) <= w &&
             size_t(region.origin.y) + size_t(region.size.height) <= h &&
             size_t(region.origin.z) + size_t(region.size.depth) <= depth;
    }
    if (!ok)
        MTLReportValidationError(std::string(call) + ": region, level or slice outside the texture '" + label + "'");
    // Checked only for a region that passed, so one call never reports both problems.
    if (ok && descriptor.sampleCount > 1)
    {
        MTLReportValidationError(std::string(call) + ": multisampled texture '" + label + "' has no CPU access");
        ok = false;
    }
    return ok;
}

// Gives the storage of one level of one slice, allocating it on first use. The depth images of a
// 3D level lie one after another in the same block. Out-of-range arguments give null without a
// report, unlike CheckRegion.
const uint8_t* MTLTexture::LevelBytes(int level, int slice)
{
    if (level < 0 || level >= descriptor.mipmapLevelCount || slice < 0 || slice >= Slices())
        return nullptr;
    // Images are ordered by slice, then by level: with 3 levels, slice 2 level 1 is at 2 * 3 + 1 =
    // 7.
    const size_t index = size_t(slice) * size_t(descriptor.mipmapLevelCount) + size_t(level);
    // The table grows straight to its full size, so later calls for other levels find their entry
    // already there, still empty.
    if (m_Images.size() <= index)
        m_Images.resize(size_t(Slices()) * size_t(descriptor.mipmapLevelCount));
    std::vector<uint8_t>& image = m_Images[index];
    const size_t depth = descriptor.textureType == MTLTextureType3D ? LevelExtent(descriptor.depth, level) : 1;
    // Filled with zeros when first touched, so a level that was never written reads back as zeros
    // and untouched levels cost no pixel memory.
    if (image.empty())
        image.assign(ImageBytes(level) * depth, 0);
    return image.data();
}

// Copies caller memory into the texture row by row. A stride of 0 means tightly packed data.
// Nothing is written and no counter changes unless all the checks pass; null bytes make it return
// false without a report.
bool MTLTexture::ReplaceRegion(const MTLRegion& region, int level, int slice, const void* bytes, size_t bytesPerRow,
                               size_t bytesPerImage)
{
    if (!CheckRegion("replaceRegion", region, level, slice) || bytes == nullptr)
        return false;
    uint8_t* image = const_cast<uint8_t*>(LevelBytes(level, slice));
    const MTLPixelFormatInfo info = MTLGetPixelFormatInfo(descriptor.pixelFormat);
    // Source rows are counted in blocks too. An 8x8 region of 4x4 blocks with 8 bytes each is 2
    // rows of 16 bytes, not 8 rows.
    const size_t rowBytes = BlocksOf(size_t(region.size.width), info.blockWidth) * size_t(info.bytesPerBlock);
    const size_t rows = BlocksOf(size_t(region.size.height), info.blockHeight);
    const size_t sourceRow = bytesPerRow != 0 ? bytesPerRow : rowBytes;
    const size_t sourceImage = bytesPerImage != 0 ? bytesPerImage : sourceRow * rows;
    // A smaller stride would make consecutive rows overlap in the source, so it is refused before
    // any copying.
    if (sourceRow < rowBytes)
    {
        MTLReportValidationError("replaceRegion: bytesPerRow smaller than a row of the region");
        return false;
    }
    // The division must come before the multiplication so that the offset lands on the start of a
    // block: x = 8 with 4-wide blocks of 8 bytes gives 2 * 8 = 16.
    const size_t x = size_t(region.origin.x) / size_t(info.blockWidth) * size_t(info.bytesPerBlock);
    const size_t firstRow = size_t(region.origin.y) / size_t(info.blockHeight);
    for (int z = 0; z < region.size.depth; ++z)
    {
        // The destination steps by the texture's own image size and the source by the caller's,
        // because the region may be smaller than the level and the source may be padded.
        uint8_t* destinationImage = image + size_t(region.origin.z + z) * ImageBytes(level);
        const uint8_t* sourceBytes = static_cast<const uint8_t*>(bytes) + size_t(z) * sourceImage;
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(destinationImage + (firstRow + row) * RowBytes(level) + x, sourceBytes + row * sourceRow, rowBytes);
    }
    ++replaceCount;
    // The strides are kept as passed, so a 0 stays 0 here instead of becoming the computed stride.
    lastBytesPerRow = bytesPerRow;
    lastBytesPerImage = bytesPerImage;
    return true;
}

// The reverse of ReplaceRegion, with the same block arithmetic. Here bytesPerRow is used as given
// and 0 has no special meaning, so the caller must pass a stride of at least one row of blocks and
// a buffer large enough for all rows.
bool MTLTexture::GetBytes(void* out, size_t bytesPerRow, const MTLRegion& region, int level, int slice)
{
    if (!CheckRegion("getBytes", region, level, slice) || out == nullptr)
        return false;
    const uint8_t* image = LevelBytes(level, slice);
    const MTLPixelFormatInfo info = MTLGetPixelFormatInfo(descriptor.pixelFormat);
    const size_t rowBytes = BlocksOf(size_t(region.size.width), info.blockWidth) * size_t(info.bytesPerBlock);
    const size_t rows = BlocksOf(size_t(region.size.height), info.blockHeight);
    const size_t x = size_t(region.origin.x) / size_t(info.blockWidth) * size_t(info.bytesPerBlock);
    const size_t firstRow = size_t(region.origin.y) / size_t(info.blockHeight);
    for (size_t row = 0; row < rows; ++row)
        std::memcpy(static_cast<uint8_t*>(out) + row * bytesPerRow, image + (firstRow + row) * RowBytes(level) + x, rowBytes);
    return true;
}

// --- Libraries.
MTLFunctionRef MTLLibrary::NewFunction(const char* name)
{
    if (name == nullptr || std::find(functionNames.begin(), functionNames.end(), name) == functionNames.end())
        return nullptr;
    auto function = std::make_shared<MTLFunction>();
    function->name = name;
    function->failsPipeline = failsPipeline;
    return function;
}

// --- Encoders.
bool MTLCommandEncoder::CheckOpen(const char* call) const
{
    if (ended)
        MTLReportValidationError(std::string(call) + ": encoder used after endEncoding");
    return !ended;
}

// Ending twice is itself an error, because the second call finds the encoder already closed.
void MTLCommandEncoder::EndEncoding()
{
    if (CheckOpen("endEncoding"))
        ended = true;
}

namespace
{
// Builds a command with the common fields; callers fill in floats, viewport or start when the kind
// needs them. The shared_ptr in the command keeps the bound object alive as long as the recording
// does.
MTLRenderCommand Command(MTLRenderCommand::Kind kind, int index = 0, int64_t value = 0,
                         std::shared_ptr<MTLObject> object = nullptr)
{
    MTLRenderCommand command;
    command.kind = kind;
    command.index = index;
    command.value = value;
    command.object = std::move(object);
    return command;
}
}

void MTLRenderCommandEncoder::SetRenderPipelineState(const MTLRenderPipelineStateRef& state)
{
    if (!CheckOpen("setRenderPipelineState"))
        return;
    // Remembered besides being recorded, because CheckDraw needs the current pipeline to know
    // which vertex buffers must be bound. Setting null makes later draws fail.
    m_Pipeline = state;
    commands.push_back(Command(MTLRenderCommand::kSetPipeline, 0, 0, state));
}

void MTLRenderCommandEncoder::SetDepthStencilState(const MTLDepthStencilStateRef& state)
{
    if (CheckOpen("setDepthStencilState"))
        commands.push_back(Command(MTLRenderCommand::kSetDepthStencil, 0, 0, state));
}

void MTLRenderCommandEncoder::SetStencilReferenceValue(uint32_t value)
{
    if (CheckOpen("setStencilReferenceValue"))
        commands.push_back(Command(MTLRenderCommand::kSetStencilReference, 0, value));
}

void MTLRenderCommandEncoder::SetCullMode(int mode)
{
    if (CheckOpen("setCullMode"))
        commands.push_back(Command(MTLRenderCommand::kSetCullMode, 0, mode));
}

void MTLRenderCommandEncoder::SetFrontFacingWinding(int winding)
{
    if (CheckOpen("setFrontFacingWinding"))
        commands.push_back(Command(MTLRenderCommand::kSetFrontFacing, 0, winding));
}

// The three values go into floats in the order bias, slope scale, clamp; readers of the command
// depend on that order.
void MTLRenderCommandEncoder::SetDepthBias(float bias, float slopeScale, float clamp)
{
    if (!CheckOpen("setDepthBias"))
        return;
    MTLRenderCommand command = Command(MTLRenderCommand::kSetDepthBias);
    command.floats[0] = bias;
    command.floats[1] = slopeScale;
    command.floats[2] = clamp;
    commands.push_back(command);
}

void MTLRenderCommandEncoder::SetTriangleFillMode(int mode)
{
    if (CheckOpen("setTriangleFillMode"))
        commands.push_back(Command(MTLRenderCommand::kSetFillMode, 0, mode));
}

void MTLRenderCommandEncoder::SetVertexBuffer(const MTLBufferRef& buffer, size_t offset, int index)
{
    if (!CheckOpen("setVertexBuffer"))
        return;
    // There are 31 buffer slots, 0 to 30. An offset equal to the length is accepted, and with a
    // null buffer the offset is not checked, since null just clears the slot.
    if (index < 0 || index >= 31 || (buffer != nullptr && offset > buffer->Length()))
    {
        MTLReportValidationError("setVertexBuffer: index or offset out of range");
        return;
    }
    // Updated only after validation, so a rejected call leaves the earlier binding in force for
    // CheckDraw.
    m_VertexBuffers[index] = buffer;
    commands.push_back(Command(MTLRenderCommand::kSetVertexBuffer, index, int64_t(offset), buffer));
}

void MTLRenderCommandEncoder::SetFragmentBuffer(const MTLBufferRef& buffer, size_t offset, int index)
{
    if (!CheckOpen("setFragmentBuffer"))
        return;
    if (index < 0 || index >= 31 || (buffer != nullptr && offset > buffer->Length()))
    {
        MTLReportValidationError("setFragmentBuffer: index or offset out of range");
        return;
    }
    // Recorded only: draws are checked against vertex buffers, so no table of fragment buffers is
    // kept.
    commands.push_back(Command(MTLRenderCommand::kSetFragmentBuffer, index, int64_t(offset), buffer));
}

void MTLRenderCommandEncoder::SetVertexTexture(const MTLTextureRef& texture, int index)
{
    if (CheckOpen("setVertexTexture"))
        commands.push_back(Command(MTLRenderCommand::kSetVertexTexture, index, 0, texture));
}

void MTLRenderCommandEncoder::SetFragmentTexture(const MTLTextureRef& texture, int index)
{
    if (CheckOpen("setFragmentTexture"))
        commands.push_back(Command(MTLRenderCommand::kSetFragmentTexture, index, 0, texture));
}

void MTLRenderCommandEncoder::SetVertexSamplerState(const MTLSamplerStateRef& sampler, int index)
{
    if (CheckOpen("setVertexSamplerState"))
        commands.push_back(Command(MTLRenderCommand::kSetVertexSampler, index, 0, sampler));
}

void MTLRenderCommandEncoder::SetFragmentSamplerState(const MTLSamplerStateRef& sampler, int index)
{
    if (CheckOpen("setFragmentSamplerState"))
        commands.push_back(Command(MTLRenderCommand::kSetFragmentSampler, index, 0, sampler));
}

void MTLRenderCommandEncoder::SetViewport(const MTLViewport& viewport)
{
    if (!CheckOpen("setViewport"))
        return;
    MTLRenderCommand command = Command(MTLRenderCommand::kSetViewport);
    command.viewport = viewport;
    commands.push_back(command);
}

void MTLRenderCommandEncoder::SetScissorRect(int x, int y, int width, int height)
{
    if (!CheckOpen("setScissorRect"))
        return;
    MTLRenderCommand command = Command(MTLRenderCommand::kSetScissor);
    // The rectangle borrows the viewport field, so the command kind must be looked at before
    // reading it. The doubles hold any int exactly.
    command.viewport = MTLViewport{double(x), double(y), double(width), double(height), 0, 1};
    commands.push_back(command);
}

// Common precondition of both draw calls: an open encoder, a pipeline, and a buffer in each slot
// that the pipeline's vertex attributes read from. It stops at the first failure, so a rejected
// draw yields one message and no command.
bool MTLRenderCommandEncoder::CheckDraw(const char* call)
{
    if (!CheckOpen(call))
        return false;
    if (m_Pipeline == nullptr)
    {
        MTLReportValidationError(std::string(call) + ": no render pipeline state set");
        return false;
    }
    // Visits the set bits from lowest to highest, since mask & (mask - 1) clears the lowest one. A
    // mask of binary 101 checks slot 0, then slot 2. The loop also keeps __builtin_ctz from being
    // called with 0, for which its result is undefined.
    for (uint32_t mask = m_Pipeline->requiredVertexBuffers; mask != 0; mask &= mask - 1)
    {
        const int index = __builtin_ctz(mask);
        if (m_VertexBuffers[index] == nullptr)
        {
            MTLReportValidationError(std::string(call) + ": no vertex buffer at index " + std::to_string(index) +
                                     " for the pipeline's vertex attributes");
            return false;
        }
    }
    return true;
}

void MTLRenderCommandEncoder::DrawPrimitives(int primitive, int vertexStart, int vertexCount)
{
    if (!CheckDraw("drawPrimitives"))
        return;
    // For draws, index holds the primitive type, value the count and start the first vertex.
    MTLRenderCommand command = Command(MTLRenderCommand::kDraw, primitive, vertexCount);
    command.start = vertexStart;
    commands.push_back(command);
}

void MTLRenderCommandEncoder::DrawIndexedPrimitives(int primitive, int indexCount, int indexType,
                                                    const MTLBufferRef& indexBuffer, size_t indexBufferOffset)
{
    if (!CheckDraw("drawIndexedPrimitives"))
        return;
    // Any type other than UInt16 is treated as 4 bytes per index. The offset must be a multiple of
    // this size, and the whole range must fit: 6 short indices at offset 4 need a buffer of at
    // least 16 bytes.
    const size_t indexBytes = indexType == MTLIndexTypeUInt16 ? 2 : 4;
    if (indexBuffer == nullptr || indexBufferOffset % indexBytes != 0 ||
        indexBufferOffset + size_t(indexCount) * indexBytes > indexBuffer->Length())
    {
        MTLReportValidationError("drawIndexedPrimitives: index range outside the index buffer");
        return;
    }
    MTLRenderCommand command = Command(MTLRenderCommand::kDrawIndexed, primitive, indexCount, indexBuffer);
    // Here start is a byte offset into the index buffer, unlike in DrawPrimitives, where it counts
    // vertices.
    command.start = int64_t(indexBufferOffset);
    commands.push_back(command);
}

int MTLRenderCommandEncoder::DrawCount() const
{
    int count = 0;
    for (const MTLRenderCommand& command : commands)
        count += command.kind == MTLRenderCommand::kDraw || command.kind == MTLRenderCommand::kDrawIndexed;
    return count;
}

// The pointers refer to entries of the encoder's own list, in recording order. Use them only while
// the encoder lives and its list is unchanged.
std::vector<const MTLRenderCommand*> MTLRenderCommandEncoder::Commands(MTLRenderCommand::Kind kind) const
{
    std::vector<const MTLRenderCommand*> found;
    for (const MTLRenderCommand& command : commands)
        if (command.kind == kind)
            found.push_back(&command);
    return found;
}

// The pixels are copied at once, while encoding, and not when the command buffer is committed.
// Source contents written after this call therefore do not reach the destination.
void MTLBlitCommandEncoder::CopyFromTexture(const MTLTextureRef& source, int sourceSlice, int sourceLevel,
                                            MTLOrigin sourceOrigin, MTLSize size, const MTLTextureRef& destination,
                                            int destinationSlice, int destinationLevel, MTLOrigin destinationOrigin)
{
    if (!CheckOpen("copyFromTexture"))
        return;
    if (source == nullptr || destination == nullptr ||
        source->descriptor.pixelFormat != destination->descriptor.pixelFormat)
    {
        MTLReportValidationError("copyFromTexture: missing texture or different pixel formats");
        return;
    }
    const MTLRegion from{sourceOrigin, size}, to{destinationOrigin, size};
    // The stride allows one block per texel, which is more than a compressed row needs. That does
    // no harm, because the read and the write below use the same stride. Going through a temporary
    // buffer also lets source and destination be the same texture.
    const size_t row = size_t(size.width) * size_t(MTLGetPixelFormatInfo(source->descriptor.pixelFormat).bytesPerBlock);
    std::vector<uint8_t> bytes(row * size_t(std::max(size.height, 0)));
    // Both calls report their own range errors, so nothing is added here. The command is recorded
    // only when the copy took place.
    if (!source->GetBytes(bytes.data(), row, from, sourceLevel, sourceSlice) ||
        !destination->ReplaceRegion(to, destinationLevel, destinationSlice, bytes.data(), row, 0))
        return;
    MTLBlitCommand command;
    command.kind = MTLBlitCommand::kCopyTexture;
    command.source = source;
    command.destination = destination;
    command.sourceSlice = sourceSlice;
    command.sourceLevel = sourceLevel;
    command.destinationSlice = destinationSlice;
    command.destinationLevel = destinationLevel;
    command.sourceOrigin = sourceOrigin;
    command.destinationOrigin = destinationOrigin;
    command.size = size;
    commands.push_back(command);
}

// Counts and records the request; the bytes of the smaller levels are left as they are. A null
// texture is ignored without a report.
void MTLBlitCommandEncoder::GenerateMipmapsForTexture(const MTLTextureRef& texture)
{
    if (!CheckOpen("generateMipmapsForTexture") || texture == nullptr)
        return;
    ++texture->mipmapsGenerated;
    MTLBlitCommand command;
    command.kind = MTLBlitCommand::kGenerateMipmaps;
    command.destination = texture;
    commands.push_back(command);
}

// --- Command buffers and the completion thread.
struct MTLCompletionThread
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MTLCommandBufferRef> pending;
    bool stopping = false;
    std::thread thread;

    // The thread starts in the constructor body, after all the members are initialised, because
    // Run uses them immediately.
    MTLCompletionThread() { thread = std::thread([this] { Run(); }); }
    // Sets the flag under the lock, so the worker cannot miss it between testing its condition and
    // going to sleep. The join then waits until buffers still queued have been finished.
    ~MTLCompletionThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
    void Push(MTLCommandBufferRef buffer)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(std::move(buffer));
        }
        wake.notify_one();
    }
    void Run()
    {
        for (;;)
        {
            MTLCommandBufferRef buffer;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !pending.empty(); });
                // Empty after the wait means stopping was set. With work still queued the loop
                // carries on even when stopping, so no committed buffer is left uncompleted.
                if (pending.empty())
                    return;
                buffer = std::move(pending.front());
                pending.pop_front();
            }
            // Handlers run without the queue lock, so they may commit further buffers. They also
            // run before the status changes, so a thread returning from WaitUntilCompleted knows
            // that they have finished. A handler must not wait on its own buffer, as that wait
            // would never end.
            for (auto& handler : buffer->m_Handlers)
                handler(buffer.get());
            {
                // Storing under the lock closes the gap in which a waiter has tested the status
                // but is not yet asleep; without it the notification could be missed.
                std::lock_guard<std::mutex> lock(buffer->m_Mutex);
                buffer->m_Status.store(MTLCommandBufferStatusCompleted, std::memory_order_release);
            }
            buffer->m_Completed.notify_all();
        }
    }
};

namespace
{
// Started on first use, so a program that never commits has no extra thread. The static is
// destroyed at program exit, which drains the queue and joins the thread.
MTLCompletionThread& CompletionThread()
{
    static MTLCompletionThread thread;
    return thread;
}
}

// Shared check for opening an encoder and for committing. Looking at the last encoder is enough,
// because a new one is added only after its predecessor has ended.
bool MTLCommandBuffer::CheckNoOpenEncoder(const char* call) const
{
    if (committed)
    {
        MTLReportValidationError(std::string(call) + ": command buffer already committed");
        return false;
    }
    if (!encoders.empty() && !encoders.back()->ended)
    {
        MTLReportValidationError(std::string(call) + ": previous encoder has not ended");
        return false;
    }
    return true;
}

MTLRenderCommandEncoderRef MTLCommandBuffer::RenderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor& pass)
{
    if (!CheckNoOpenEncoder("renderCommandEncoderWithDescriptor"))
        return nullptr;
    auto encoder = std::make_shared<MTLRenderCommandEncoder>();
    // A plain pointer back to the owner, while the buffer holds the encoder by shared_ptr; two
    // owning pointers would keep each other alive for ever. It is valid only as long as the
    // command buffer exists.
    encoder->commandBuffer = this;
    encoder->pass = pass;
    encoders.push_back(encoder);
    return encoder;
}

MTLBlitCommandEncoderRef MTLCommandBuffer::BlitCommandEncoder()
{
    if (!CheckNoOpenEncoder("blitCommandEncoder"))
        return nullptr;
    auto encoder = std::make_shared<MTLBlitCommandEncoder>();
    encoder->commandBuffer = this;
    encoders.push_back(encoder);
    return encoder;
}

void MTLCommandBuffer::PresentDrawable(const MTLDrawableRef& drawable)
{
    if (committed)
    {
        MTLReportValidationError("presentDrawable: command buffer already committed");
        return;
    }
    presentedDrawables.push_back(drawable);
}

void MTLCommandBuffer::AddCompletedHandler(std::function<void(MTLCommandBuffer*)> handler)
{
    if (committed)
    {
        MTLReportValidationError("addCompletedHandler: command buffer already committed");
        return;
    }
    // Handlers can be added only before commit, because the completion thread walks this list
    // without a lock.
    m_Handlers.push_back(std::move(handler));
}

// One-way step: a second commit is reported by the check and does nothing. The buffer must be
// owned by a shared_ptr, since shared_from_this supplies the reference that keeps it alive on the
// completion thread.
void MTLCommandBuffer::Commit()
{
    if (!CheckNoOpenEncoder("commit"))
        return;
    committed = true;
    // Must come before Push. Once queued, the worker may complete the buffer at any moment, and a
    // later store of Committed would overwrite Completed and leave waiters blocked.
    m_Status.store(MTLCommandBufferStatusCommitted, std::memory_order_release);
    CompletionThread().Push(std::static_pointer_cast<MTLCommandBuffer>(shared_from_this()));
}

void MTLCommandBuffer::WaitUntilCompleted()
{
    // Without a commit nothing would ever complete the buffer, so the call reports the error and
    // returns instead of blocking.
    if (!committed)
    {
        MTLReportValidationError("waitUntilCompleted: command buffer not committed");
        return;
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is tested before sleeping, so waiting on a buffer that has already completed
    // returns at once.
    m_Completed.wait(lock, [this] { return m_Status.load(std::memory_order_acquire) == MTLCommandBufferStatusCompleted; });
}

std::vector<MTLRenderCommandEncoder*> MTLCommandBuffer::RenderEncoders() const
{
    std::vector<MTLRenderCommandEncoder*> found;
    for (const auto& encoder : encoders)
        if (auto* render = dynamic_cast<MTLRenderCommandEncoder*>(encoder.get()))
            found.push_back(render);
    return found;
}

MTLCommandBufferRef MTLCommandQueue::NewCommandBuffer()
{
    ++buffersMade;
    buffers.push_back(std::make_shared<MTLCommandBuffer>());
    // Keeps the 8 newest buffers for inspection; the ninth pushes out the first. A dropped buffer
    // lives on while the caller or the completion thread still refers to it, and buffersMade keeps
    // the full count.
    if (buffers.size() > 8)
        buffers.erase(buffers.begin());
    return buffers.back();
}

// --- Device.
std::shared_ptr<MTLCommandQueue> MTLDevice::NewCommandQueue()
{
    auto queue = std::make_shared<MTLCommandQueue>();
    queue->device = this;
    return queue;
}

// Rejects sizes, level counts and sample counts below 1 before counting the texture. Array length
// is not tested here, since Slices treats anything below 1 as 1. No pixel memory is taken until
// LevelBytes is first called.
MTLTextureRef MTLDevice::NewTexture(const MTLTextureDescriptor& descriptor)
{
    if (descriptor.width < 1 || descriptor.height < 1 || descriptor.depth < 1 || descriptor.mipmapLevelCount < 1 ||
        descriptor.sampleCount < 1 || descriptor.pixelFormat == MTLPixelFormatInvalid)
    {
        MTLReportValidationError("newTextureWithDescriptor: invalid size, level count, sample count or pixel format");
        return nullptr;
    }
    ++texturesMade;
    auto texture = std::make_shared<MTLTexture>();
    texture->descriptor = descriptor;
    return texture;
}

MTLBufferRef MTLDevice::NewBuffer(size_t length)
{
    ++buffersMade;
    auto buffer = std::make_shared<MTLBuffer>();
    buffer->bytes.assign(length, 0);
    return buffer;
}

MTLBufferRef MTLDevice::NewBuffer(const void* bytes, size_t length)
{
    // The other overload counts the buffer, so buffersMade goes up once. With null bytes the
    // contents stay zero.
    MTLBufferRef buffer = NewBuffer(length);
    if (bytes != nullptr && length != 0)
        std::memcpy(buffer->Contents(), bytes, length);
    return buffer;
}

namespace
{
// The name after "vertex", "fragment" or "kernel" and a return type.
void CollectFunctionNames(const std::string& source, std::vector<std::string>& names)
{
    static const char* const kQualifiers[] = {"vertex ", "fragment ", "kernel "};
    for (const char* qualifier : kQualifiers)
    {
        for (size_t at = source.find(qualifier); at != std::string::npos; at = source.find(qualifier, at + 1))
        {
            // Skips a match that is the tail of a longer identifier, such as "myvertex ". The cast
            // matters because isalnum is undefined for negative char values.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
                continue;
            const size_t paren = source.find('(', at);
            if (paren == std::string::npos)
                continue;
            // Walks back from the parenthesis over spaces and then over identifier characters. For
            // "vertex VSOut vs_main(" this yields "vs_main", whatever the return type is.
            size_t end = paren;
            while (end > at && source[end - 1] == ' ')
                --end;
            size_t begin = end;
            while (begin > at && (std::isalnum(static_cast<unsigned char>(source[begin - 1])) || source[begin - 1] == '_'))
                --begin;
            // The name must start on the same line as the qualifier. Otherwise the word "vertex "
            // in a comment would pick up the first call or function on a later line. If no newline
            // follows, find gives npos, which is larger than any position.
            if (begin < end && source.find('\n', at) > begin)
                names.push_back(source.substr(begin, end - begin));
        }
    }
}

std::string LineAfter(const std::string& source, size_t at)
{
    const size_t end = source.find('\n', at);
    return source.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
}

// Stands for compilation by searching the text. "#error" anywhere, even in a comment or a disabled
// branch, fails and gives null, with the rest of that line as the message. The error output is
// cleared first, so an old value never remains.
MTLLibraryRef MTLDevice::NewLibraryWithSource(const std::string& source, std::shared_ptr<MTLError>* error)
{
    if (error != nullptr)
        *error = nullptr;
    const size_t failure = source.find("#error");
    if (failure != std::string::npos)
    {
        if (error != nullptr)
        {
            *error = std::make_shared<MTLError>();
            (*error)->localizedDescription = "Compilation failed: ";
            (*error)->localizedDescription += LineAfter(source, failure);
            (*error)->localizedFailureReason = "program_source: error";
        }
        return nullptr;
    }
    const size_t warning = source.find("#warning");
    // A warning fills the error object although a library is returned. Callers must therefore
    // judge success by the library and not by the error being null.
    if (warning != std::string::npos && error != nullptr)
    {
        *error = std::make_shared<MTLError>();
        (*error)->localizedDescription = "Compilation succeeded with: " + LineAfter(source, warning);
    }
    auto library = std::make_shared<MTLLibrary>();
    library->source = source;
    // The marker lets a source compile and still fail later: the flag passes from library to
    // function and makes NewRenderPipelineState refuse it.
    library->failsPipeline = source.find("[[velmo_pipeline_error]]") != std::string::npos;
    CollectFunctionNames(source, library->functionNames);
    return library;
}

// Collects the first reason for refusal and, if there is one, returns null with it in the error,
// adding nothing to the validation list. A missing fragment function is allowed; a missing vertex
// function is not.
MTLRenderPipelineStateRef MTLDevice::NewRenderPipelineState(const MTLRenderPipelineDescriptor& descriptor,
                                                            std::shared_ptr<MTLError>* error)
{
    std::string reason;
    if (descriptor.vertexFunction == nullptr)
        reason = "No vertex function was set.";
    else if (descriptor.vertexFunction->failsPipeline ||
             (descriptor.fragmentFunction != nullptr && descriptor.fragmentFunction->failsPipeline))
        reason = "Vertex attribute layout does not match the function.";
    for (int i = 0; i < 8 && reason.empty(); ++i)
    {
        const MTLRenderPipelineColorAttachmentDescriptor& color = descriptor.colorAttachments[i];
        if (color.blendingEnabled && color.pixelFormat == MTLPixelFormatInvalid)
            reason = "Blending enabled on an attachment without a pixel format.";
    }
    if (!reason.empty())
    {
        if (error != nullptr)
        {
            *error = std::make_shared<MTLError>();
            (*error)->localizedDescription = "Render pipeline creation failed";
            (*error)->localizedFailureReason = reason;
        }
        return nullptr;
    }
    // Success clears the error, so a caller reusing the same variable does not see an earlier
    // failure.
    if (error != nullptr)
        *error = nullptr;
    ++pipelinesMade;
    auto state = std::make_shared<MTLRenderPipelineState>();
    state->descriptor = descriptor;
    state->label = descriptor.label;
    // Sets one bit per buffer slot that a used attribute reads from, which CheckDraw later tests.
    // Attributes on slots 0, 0 and 2 give binary 101. The limit of 31 matches the slots
    // SetVertexBuffer accepts and fits in 32 bits.
    if (descriptor.hasVertexDescriptor)
        for (const MTLVertexAttributeDescriptor& attribute : descriptor.vertexDescriptor.attributes)
            if (attribute.format != MTLVertexFormatInvalid && attribute.bufferIndex >= 0 && attribute.bufferIndex < 31)
                state->requiredVertexBuffers |= 1u << attribute.bufferIndex;
    return state;
}

MTLDepthStencilStateRef MTLDevice::NewDepthStencilState(const MTLDepthStencilDescriptor& descriptor)
{
    ++depthStencilStatesMade;
    auto state = std::make_shared<MTLDepthStencilState>();
    state->descriptor = descriptor;
    state->label = descriptor.label;
    return state;
}

MTLSamplerStateRef MTLDevice::NewSamplerState(const MTLSamplerDescriptor& descriptor)
{
    ++samplersMade;
    auto state = std::make_shared<MTLSamplerState>();
    state->descriptor = descriptor;
    state->label = descriptor.label;
    return state;
}

// Hands out a new drawable each time, or null when the layer is set to have none. The drawable may
// also come without a texture, so callers have to check both.
MTLDrawableRef CAMetalLayer::NextDrawable()
{
    if (!drawablesAvailable)
        return nullptr;
    ++drawablesHandedOut;
    auto drawable = std::make_shared<MTLDrawable>();
    if (drawablesHaveTexture)
    {
        // Built directly and not through the device, so it skips NewTexture's checks and does not
        // add to texturesMade.
        drawable->texture = std::make_shared<MTLTexture>();
        drawable->texture->descriptor.pixelFormat = pixelFormat;
        drawable->texture->descriptor.width = drawableWidth;
        drawable->texture->descriptor.height = drawableHeight;
    }
    return drawable;
}

// The same device is returned on every call, so its creation counters add up over all users in the
// process.
MTLDeviceRef MTLCreateSystemDefaultDevice()
{
    static MTLDeviceRef device = std::make_shared<MTLDevice>();
    return device;
}
