/*
 * Turns texture calls into commands for the graphics worker, or passes them straight to the real
 * device when nothing has to be written to the stream. Calls that test IsOtherThreadCall first
 * queue a closure which repeats the same call later, with copies of whatever the caller's pointers
 * refer to. A written command is its id, a fixed payload and then any variable-length data. The
 * worker's handlers read those parts back in the same order, with the same types and alignment, so
 * a change to a layout here needs the same change there.
 */
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"

using namespace ThreadedStream;
namespace P = ThreadedPayload;

namespace
{
// A queued call's copy of the caller's pixels: the caller may free or change
// them as soon as the call returns.
class PixelCopy
{
public:
    // Null input is remembered on its own, so the repeated call sees what the first one saw:
    // PixelCopy(nullptr, 4096) copies nothing, and Data() gives null while the closure still holds
    // the size 4096.
    PixelCopy(const uint8_t* data, size_t size) : m_Present(data != nullptr)
    {
        if (data != nullptr)
            m_Bytes.assign(data, data + size);
    }
    const uint8_t* Data() const { return m_Present ? m_Bytes.data() : nullptr; }

private:
    // Owning the bytes in a vector means that copying or moving the closure carries the pixels
    // along.
    std::vector<uint8_t> m_Bytes;
    bool m_Present;
};
}

// --- Texture bindings and parameters.

void GfxDeviceClient::SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings)
{
    if (!Records())
    {
        Real().SetTextures(stage, count, bindings);
        return;
    }
    // The count sizes the block below and tells the worker how much to read. Without this clamp,
    // -1 would travel as 4294967295.
    if (count < 0)
        count = 0;
    WriteCommand(kGfxCmd_SetTextures);
    const uint32_t header[2] = {uint32_t(stage), uint32_t(count)};
    Put(S(), header);
    // RunSetTextures multiplies the count by the same record size, so the header and this block
    // have to agree.
    PutBytes(S(), bindings, uint32_t(count) * sizeof(GfxTextureBinding));
}

void GfxDeviceClient::SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode,
                                       int anisoLevel, bool hasMipMap, TextureColorSpace colorSpace, float mipBias)
{
    if (IsOtherThreadCall())
    {
        // The closure calls this same method again. It has to run where IsOtherThreadCall is
        // false, or it would only queue itself once more.
        QueueOtherThreadCall([=, this] {
            SetTextureParams(texture, dim, filterMode, wrapMode, anisoLevel, hasMipMap, colorSpace, mipBias);
        });
        return;
    }
    if (!m_Threaded && !Records())
    {
        Real().SetTextureParams(texture, dim, filterMode, wrapMode, anisoLevel, hasMipMap, colorSpace, mipBias);
        return;
    }
    WriteCommand(kGfxCmd_SetTextureParams);
    // The fields are filled by position, so their order has to follow the struct: mipBias comes
    // before the mip-map flag here, unlike in the parameter list.
    const P::TextureParams payload = {texture, dim, filterMode, wrapMode, anisoLevel, mipBias,
                                      hasMipMap ? 1u : 0u, uint32_t(colorSpace), 0};
    Put(S(), payload);
    Submit();
}

// --- Texture data.

void GfxDeviceClient::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim)
{
    // The worker has no handler of its own for this command; Replay reads the arguments back
    // through the command table's field layout and makes the call.
    Send<kGfxCmd_RegisterNativeTexture>(texture, nativeTexture, dim);
}

void GfxDeviceClient::UnregisterNativeTexture(TextureID texture) { Send<kGfxCmd_UnregisterNativeTexture>(texture); }

void GfxDeviceClient::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size,
                                      int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                      TextureUsageMode usage, TextureColorSpace colorSpace)
{
    if (IsOtherThreadCall())
    {
        // The body names pixels and not data, so the default capture leaves the caller's raw
        // pointer out of the closure. The size is captured by value beside the copy.
        QueueOtherThreadCall([=, this, pixels = PixelCopy(data, size)] {
            UploadTexture2D(texture, dim, pixels.Data(), size, width, height, format, mipCount, uploadFlags, usage,
                            colorSpace);
        });
        return;
    }
    // Placed after the other-thread test, so a queued call gets here only when it is repeated, and
    // before the branch, so both the direct and the written path pass through it.
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTexture2D(texture, dim, data, size, width, height, format, mipCount, uploadFlags, usage,
                               colorSpace);
        return;
    }
    WriteCommand(kGfxCmd_UploadTexture2D);
    const P::Upload2D header = {texture, uint32_t(dim), uint32_t(size), uint32_t(width), uint32_t(height),
                                uint32_t(format), uint32_t(mipCount), uploadFlags, uint32_t(usage),
                                uint32_t(colorSpace)};
    Put(S(), header);
    // The last argument settles how the bytes travel. RunUploadTexture2D passes the same constant
    // to ReadDataBlock; if the two differed, the worker would misread the rest of the stream.
    WriteBufferData(data, uint32_t(size), kTextureDataByPointer);
    Submit();
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x,
                                             int y, int width, int height, TextureFormat format,
                                             TextureColorSpace colorSpace)
{
    if (IsOtherThreadCall())
    {
        QueueOtherThreadCall([=, this, pixels = PixelCopy(data, size)] {
            UploadTextureSubData2D(texture, pixels.Data(), size, mipLevel, x, y, width, height, format, colorSpace);
        });
        return;
    }
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTextureSubData2D(texture, data, size, mipLevel, x, y, width, height, format, colorSpace);
        return;
    }
    WriteCommand(kGfxCmd_UploadTextureSubData2D);
    const P::UploadSub2D header = {texture, uint32_t(size), uint32_t(mipLevel), uint32_t(x), uint32_t(y),
                                   uint32_t(width), uint32_t(height), uint32_t(format), uint32_t(colorSpace)};
    Put(S(), header);
    // Passes false where the whole-texture uploads pass kTextureDataByPointer;
    // RunUploadTextureSubData2D reads with false to match.
    WriteBufferData(data, uint32_t(size), false);
    Submit();
}

void GfxDeviceClient::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize, int side,
                                        TextureFormat format, int mipCount, uint32_t uploadFlags,
                                        TextureColorSpace colorSpace)
{
    if (IsOtherThreadCall())
    {
        QueueOtherThreadCall([=, this, pixels = PixelCopy(data, size)] {
            UploadTextureCube(texture, pixels.Data(), size, faceDataSize, side, format, mipCount, uploadFlags,
                              colorSpace);
        });
        return;
    }
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTextureCube(texture, data, size, faceDataSize, side, format, mipCount, uploadFlags, colorSpace);
        return;
    }
    WriteCommand(kGfxCmd_UploadTextureCube);
    // The total size and the size of one face travel separately, as the worker needs the first to
    // read the block and hands both to the device.
    const P::UploadCube header = {texture, uint32_t(size), uint32_t(faceDataSize), uint32_t(side), uint32_t(format),
                                  uint32_t(mipCount), uploadFlags, uint32_t(colorSpace)};
    Put(S(), header);
    WriteBufferData(data, uint32_t(size), kTextureDataByPointer);
    Submit();
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height,
                                      int depth, TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    if (IsOtherThreadCall())
    {
        QueueOtherThreadCall([=, this, pixels = PixelCopy(data, size)] {
            UploadTexture3D(texture, pixels.Data(), size, width, height, depth, format, mipCount, uploadFlags);
        });
        return;
    }
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTexture3D(texture, data, size, width, height, depth, format, mipCount, uploadFlags);
        return;
    }
    WriteCommand(kGfxCmd_UploadTexture3D);
    const P::Upload3D header = {texture, uint32_t(size), uint32_t(width), uint32_t(height), uint32_t(depth),
                                uint32_t(format), uint32_t(mipCount), uploadFlags};
    Put(S(), header);
    WriteBufferData(data, uint32_t(size), kTextureDataByPointer);
    Submit();
}

void GfxDeviceClient::DeleteTexture(TextureID texture)
{
    if (IsOtherThreadCall())
    {
        // Only the id is captured, so nothing has to be copied for the later call.
        QueueOtherThreadCall([=, this] { DeleteTexture(texture); });
        return;
    }
    Send<kGfxCmd_DeleteTexture>(texture);
}

SparseTextureInfo GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                                       int mipCount, TextureColorSpace colorSpace)
{
    MarkUnrecordable();
    if (!Records())
        return Real().CreateSparseTexture(texture, width, height, format, mipCount, colorSpace);
    SparseTextureInfo result = {1, 1};
    WriteCommand(kGfxCmd_CreateSparseTexture);
    // The payload carries the address of a local variable, and is written 8-aligned because the
    // worker reads it with GetA8.
    PutA8(S(), P::SparseTexture{texture, uint32_t(width), uint32_t(height), uint32_t(format), uint32_t(mipCount),
                                uint32_t(colorSpace), &result});
    // The wait is required: the worker writes through &result, which stops existing when this
    // method returns, and the value returned is the one it wrote.
    SubmitAndWait();
    return result;
}

void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                              size_t size, int rowBytes)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().UploadSparseTextureTile(texture, tileX, tileY, mip, data, size, rowBytes);
        return;
    }
    WriteCommand(kGfxCmd_UploadSparseTextureTile);
    // Null data sends a size of 0 whatever the caller passed, so (nullptr, 65536) writes no block.
    // The worker tests this same number to decide whether a block follows.
    const uint32_t sent = data != nullptr ? uint32_t(size) : 0;
    Put(S(), P::SparseTile{texture, uint32_t(tileX), uint32_t(tileY), uint32_t(mip), sent, uint32_t(rowBytes)});
    if (sent != 0)
        WriteBufferData(data, sent, false);
}

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    if (IsOtherThreadCall())
    {
        // A std::string must not be built from a null pointer, hence the empty text. The closure
        // owns the copy, so c_str() stays valid during the repeated call.
        QueueOtherThreadCall([=, this, copy = std::string(name != nullptr ? name : "")] {
            SetTextureName(texture, copy.c_str());
        });
        return;
    }
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetTextureName(texture, name);
        return;
    }
    if (name == nullptr)
        name = "";
    WriteCommand(kGfxCmd_SetTextureName);
    // The terminator is counted and sent, so "Rock" travels as 5 bytes and the worker can use the
    // block directly as a C string.
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    Put(S(), P::NamedTexture{texture, length});
    PutBytes(S(), name, length);
}
