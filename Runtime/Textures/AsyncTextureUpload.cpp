/*
 * Brings a texture's pixels in from separate stream data, through an asynchronous uploader when
 * one is set and by a direct read otherwise. QueueStreamedTextureUpload resolves the stored path,
 * describes the texture in a request and keeps the returned handle on the texture.
 * WaitForStreamedTextureUpload later waits on that handle, or reads the pixels itself when the
 * handle or the uploader is absent. Both ways resolve the path by the same rules.
 */
#include "Runtime/Textures/AsyncTextureUpload.h"

#include <algorithm>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
IAsyncTextureUploader* s_Uploader = nullptr;

// Compares whole steps between slashes: "a/../b" and "a/.." match, "a..b" does not.
bool HasParentStep(const core_string& path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == core_string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}
}

void SetAsyncTextureUploader(IAsyncTextureUploader* uploader)
{
    s_Uploader = uploader;
}

IAsyncTextureUploader* GetAsyncTextureUploader()
{
    return s_Uploader;
}

bool ResolveTextureStreamPath(const core_string& stored, core_string& resolved)
{
    static const char kArchivePrefix[] = "archive:/";
    if (stored.empty() || HasParentStep(stored) || stored.find('\\') != core_string::npos)
        return false;
    // Tested before the colon rule below, since the prefix itself has a colon. The size less one
    // leaves out the terminator, which makes 9 characters. The bare prefix names no file and
    // fails.
    if (stored.compare(0, sizeof(kArchivePrefix) - 1, kArchivePrefix) == 0)
    {
        resolved = stored;
        return stored.size() > sizeof(kArchivePrefix) - 1;
    }
    // Rooted paths and those with a colon, such as a drive letter, are refused: what remains is
    // relative.
    if (stored[0] == '/' || stored.find(':') != core_string::npos)
        return false;
    // Relative to the data folder, the file system's current directory (where
    // the serialized files holding the texture were opened).
    resolved = GetFileSystem().ToAbsolute(stored.c_str());
    return true;
}

bool GetTexture2DPendingUpload(Object* object, uint64_t& handle)
{
    Texture2D* texture = ObjectCast<Texture2D>(object);
    if (texture == nullptr || !texture->HasAsyncUploadHandle())
    {
        // An object of another class gives the same answer as a texture with nothing queued.
        handle = 0;
        return false;
    }
    handle = texture->GetAsyncUploadHandle();
    return true;
}

void FillTexture2DUploadRequest(const Texture2D& texture, AsyncUploadRequestInfo& request)
{
    const SharedTextureData* data = texture.GetSharedData();
    // Without shared data the request keeps the values it came with.
    if (data == nullptr)
        return;
    request.format = data->m_Format;
    request.imageSize = data->m_ImageSize;
    request.imageCount = data->m_ImageCount;
    request.totalSize = data->m_ImageSize * data->m_ImageCount;
    request.wrapMode = texture.GetWrapMode();
    request.glWidth = texture.GetGLWidth();
    request.glHeight = texture.GetGLHeight();
    const bool mips = texture.HasMipMap();
    const int glMips = mips ? CalculateMipMapCount(request.glWidth, request.glHeight, 1) : 1;
    // Compressed blocks cannot be resampled texel by texel, so the scaled format becomes RGBA32
    // for them.
    request.scaledFormat = IsCompressedTextureFormat(data->m_Format) ? kTexFormatRGBA32 : data->m_Format;
    request.scaledMipCount = glMips;
    request.paddedMipCount = glMips;
    // The prepared copy is asked for when the GL size differs from the data size, as with data of
    // 100 by 60 and a GL size of 128 by 64.
    if ((request.glWidth != texture.GetDataWidth() || request.glHeight != texture.GetDataHeight()) &&
        texture.GetLightmapFormat() != 6)
    {
        request.flags |= kAsyncUploadPreparedCopy;
        request.secondaryTextureID = texture.GetSecondaryTextureID();
    }
}

void QueueStreamedTextureUpload(Texture2D& texture)
{
    if (s_Uploader == nullptr)
        return; // read and uploaded on the main thread (WaitForStreamedTextureUpload)
    AsyncUploadRequestInfo request;
    // No new handle is set on failure. A texture without one then takes the direct read in
    // WaitForStreamedTextureUpload, which reports the path.
    if (!ResolveTextureStreamPath(texture.GetStreamData().path, request.path))
        return;
    request.offset = texture.GetStreamData().offset;
    request.size = texture.GetStreamData().size;
    request.name = texture.GetName();
    request.dataWidth = texture.GetDataWidth();
    request.dataHeight = texture.GetDataHeight();
    request.mipCount = texture.GetMipmapCount();
    request.lightmapFormat = texture.GetLightmapFormat();
    request.colorSpace = texture.GetActiveTextureColorSpace();
    request.dimension = texture.GetDimension();
    request.mipmapped = texture.HasMipMap();
    request.uploadMode = texture.IsUploaded() ? 1 : 3;
    request.texture = &texture;
    texture.FillAsyncUploadRequest(request);
    // Set after FillAsyncUploadRequest, so the values from here on stand whatever that call
    // writes.
    request.filterMode = texture.GetFilterMode();
    request.anisoLevel = texture.GetSettings().EffectiveAniso();
    request.mipBias = texture.GetSettings().m_MipBias;
    request.textureID = texture.GetTextureID();
    texture.SetAsyncUploadHandle(s_Uploader->QueueRequest(request));
}

void WaitForStreamedTextureUpload(Texture2D& texture)
{
    // A handle alone is not enough: if the uploader was removed meanwhile, the pixels are read
    // directly.
    if (texture.HasAsyncUploadHandle() && s_Uploader != nullptr)
    {
        s_Uploader->WaitForUpload(texture.GetTextureID(), texture.GetAsyncUploadHandle(), 2);
        texture.MarkStreamUploaded();
        return;
    }
    // No manager: the pixels are read here, checked against the description,
    // and uploaded at once.
    const StreamingInfo& stream = texture.GetStreamData();
    core_string path;
    if (!ResolveTextureStreamPath(stream.path, path))
    {
        ErrorStringObjectFormat(texture.GetInstanceID(), "Texture '%s' refers to stream data outside its data: '%s'",
                                texture.GetName(), stream.path.c_str());
        return;
    }
    texture.LoadStreamedPixels(path.c_str(), stream.offset, stream.size);
}
