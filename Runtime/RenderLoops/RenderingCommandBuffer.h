#pragma once
// A recorded list of rendering commands (CommandBufferLayout.h) that runs at
// a hook point of a camera or a light, and the lists of them a camera or a
// light keeps per hook point. Buffers are shared by counted reference; one
// entry of a list holds one reference.
//
// Main thread only; a threaded device records the work for its worker.
#include <atomic>
#include <cstdint>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"

class Camera;
class RenderTexture;
class Texture;
struct ShaderPassContext;

class RenderingCommandBuffer
{
public:
    explicit RenderingCommandBuffer(const char* name);
    RenderingCommandBuffer(const RenderingCommandBuffer&) = delete;
    RenderingCommandBuffer& operator=(const RenderingCommandBuffer&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the buffer when the last reference goes.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // The command bytes (replaced as a whole; nothing here records them).
    void SetData(const void* data, size_t size);
    const uint8_t* GetData() const { return m_Data.data(); }
    size_t GetSize() const { return m_Data.size(); }
    const char* GetName() const { return m_Name.c_str(); }

    // Runs every command; the device's matrices and the target bound before
    // are restored afterwards.
    void Execute(ShaderPassContext& context);
    // The texture a command names: built-in types 1 to 14 from the current
    // camera, else (name -1) the command's own texture in 'texture', else
    // one of this buffer's temporaries. False (warned once) when missing.
    bool FindTexture(int builtinType, int32_t nameID, const char* context, Texture*& texture);
    // Every taken temporary back to the pool.
    void ReleaseTemporaries();
    size_t GetTemporaryCount() const { return m_Temporaries.size(); }
    RenderTexture* GetTemporary(int32_t nameID) const;

protected:
    virtual ~RenderingCommandBuffer();

private:
    friend class CommandBufferInterpreter;
    std::atomic<int32_t> m_RefCount{1};
    dynamic_array<uint8_t, kMemRenderer> m_Data;
    dynamic_array<std::pair<int32_t, RenderTexture*>, kMemRenderer> m_Temporaries;
    core_string m_Name;
};

// One list of buffer references per hook point.
class CommandBufferLists
{
public:
    explicit CommandBufferLists(int listCount);
    ~CommandBufferLists();
    CommandBufferLists(const CommandBufferLists&) = delete;
    CommandBufferLists& operator=(const CommandBufferLists&) = delete;

    int GetListCount() const { return m_ListCount; }
    // Appends a reference (taken here) to a list; false for a bad hook.
    bool Add(int hook, RenderingCommandBuffer& buffer);
    size_t GetCount(int hook) const;
    // Runs the hook's buffers in list order.
    void Execute(int hook, ShaderPassContext& context);
    void ReleaseTemporaries();
    // Every reference released, storage freed.
    void Release();

private:
    enum { kMaxLists = 23 };
    int m_ListCount;
    dynamic_array<RenderingCommandBuffer*, kMemDynamicArray> m_Lists[kMaxLists];
};

enum
{
    kCameraCommandBufferListCount = 23,
    kLightCommandBufferListCount = 4,
};

// The lists of a light (by instance ID, made on first use). A camera's lists
// are kept in its render-loop record (so the camera must run the forward
// loop's hooks, GetForwardRenderLoopHooks).
CommandBufferLists& GetLightCommandBuffers(int32_t lightInstanceID);
// Runs a light's list of a light event when the light has lists.
void ExecuteLightCommandBuffers(int32_t lightInstanceID, int lightEvent, ShaderPassContext& context);
// Drops every light's lists (their references released), at shutdown.
void ReleaseAllLightCommandBuffers();
// Every light's buffers give back their temporaries (a camera's end).
void ReleaseLightCommandBufferTemporaries();
// Runs the camera's list of a hook point with the global shader state (the
// render loop's hook service).
void ExecuteCameraCommandBuffers(Camera& camera, int hook);

// The plug-in callbacks a buffer may run: only registered addresses are
// called, anything else is logged and skipped.
typedef void (*RenderPluginEventCallback)(int eventId); // as the device declares it
void RegisterRenderPluginCallback(RenderPluginEventCallback callback);
void UnregisterRenderPluginCallback(RenderPluginEventCallback callback);
bool IsRegisteredRenderPluginCallback(RenderPluginEventCallback callback);
