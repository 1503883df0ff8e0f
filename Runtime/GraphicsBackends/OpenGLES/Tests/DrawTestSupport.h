/*
 * Brings a real GLES device up and down around a test and supplies buffers whose GL contents the
 * test can set and read back. A test calls Open first, which resets options and capabilities,
 * creates the device and makes it the main-thread device; TearDown then checks for GL errors and
 * undoes this. The test buffers need the device's API wrapper both to be built and to be
 * destroyed, so they must go before the device does.
 */
#pragma once
// Draw tests on Mesa: a device made at a chosen level (optionally behind the
// counting resolver), and device buffers over raw GL buffers that the draw
// path reads through BufferBindingGLES.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/BufferBindingGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"

class MesaGLESTest : public ::testing::Test
{
protected:
    // Level 3 is ES 3.1 (compute), 4 ES 3.2 (geometry); the counting
    // resolver must be in place before the entry points load.
    void Open(int level, bool countCalls = false)
    {
        if (!IsFastPropertyNameRegistryCreated())
            InitializeFastPropertyNameRegistry();
        GfxHostServices services = {};
        services.getSelectedRenderingAPI = &NoAPI;
        SetGfxHostServices(&services);
        ResetGraphicsCapabilities();
        // Options and capabilities are process-wide, so they return to their defaults before the
        // device reads them. A setting left by an earlier test cannot then change this one.
        GetGLESOptions() = GLESOptions();
        GetGLESOptions().checkErrors = true;
        SetGLESDisplaySize(64, 64);
        if (countCalls)
            counter = std::make_unique<CountingGLResolver>();
        device = VELMO_NEW(GfxDeviceGLES, kMemGfxDevice)();
        // A failed Init leaves Open here, before the device becomes the main-thread one. The
        // pointer is already set, so TearDown still deletes it.
        ASSERT_TRUE(device->Init(level)) << device->GetInitError();
        SetMainThreadGfxDevice(device);
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            // The error count lives in the device's wrapper and must be read before the deletion.
            // The main-thread pointer is cleared first so that it never refers to a deleted
            // device, and the counting resolver goes last because the device's entry points were
            // loaded through it.
            EXPECT_EQ(device->Api().GetErrorCount(), 0) << "GL reported errors";
            SetMainThreadGfxDevice(nullptr);
            VELMO_DELETE(device, kMemGfxDevice);
            device = nullptr;
        }
        counter.reset();
        GetGLESOptions() = GLESOptions();
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }
    // Valid only after Open was called with countCalls set; otherwise there is no counter.
    uint64_t Calls(const char* name) const { return counter->Count(name); }

    GfxDeviceGLES* device = nullptr;
    std::unique_ptr<CountingGLResolver> counter;

private:
    static int NoAPI() { return 0; }
};

// Target is the wrapper's own buffer target index, not a GL enum: the typedefs below pair 1 with
// vertex buffers and 0 with index buffers.
template<class Base, int Target>
class TestBufferGLES : public Base, public BufferBindingGLES
{
public:
    TestBufferGLES(ApiWrapperGLES& api, const void* data, size_t size) : m_Api(api)
    {
        m_Name = api.GenBufferGL();
        api.BufferDataGL(Target, m_Name, size, data, GL_STATIC_DRAW);
        m_Size = size;
    }
    ~TestBufferGLES() override { m_Api.DeleteBufferGL(m_Name); }
    uint32_t GetGLBufferName() const override { return m_Name; }
    intptr_t GetGLBufferOffset() const override { return 0; }
    void EnsureGLStorage(size_t size) override
    {
        // Storage only grows. A 64-byte buffer asked for 32 stays as it is; asked for 128 it keeps
        // its GL name but gets 128 zero bytes, and its former contents are lost.
        if (size <= m_Size)
            return;
        std::vector<uint8_t> zeros(size, 0);
        m_Api.BufferDataGL(Target, m_Name, size, zeros.data(), GL_STATIC_DRAW);
        m_Size = size;
    }
    void MarkUsedThisFrame() override { ++usedMarks; }
    void MarkUpdated() override { ++updatedMarks; }

    // The first bytes of the GL buffer.
    std::vector<uint8_t> Read(size_t size)
    {
        std::vector<uint8_t> out(size, 0);
        // Index 3 is the wrapper's copy-read target, the one mapped next. Binding there leaves the
        // vertex and index bindings alone. If the mapping fails, the zeroed vector is returned.
        m_Api.BindBufferGL(3, m_Name);
        void* mapped = GLES_CALL(m_Api, glMapBufferRange, GLenum(GL_COPY_READ_BUFFER), GLintptr(0), GLsizeiptr(size),
                                 GLbitfield(GL_MAP_READ_BIT));
        if (mapped != nullptr)
        {
            memcpy(out.data(), mapped, size);
            GLES_CALL(m_Api, glUnmapBuffer, GLenum(GL_COPY_READ_BUFFER));
        }
        return out;
    }

    // Tests compare these counts to see whether the draw path reported a use or a GPU write.
    int usedMarks = 0;
    int updatedMarks = 0;

private:
    ApiWrapperGLES& m_Api;
    uint32_t m_Name = 0;
    size_t m_Size = 0;
};

typedef TestBufferGLES<VertexBuffer, 1> TestVertexBufferGLES;
typedef TestBufferGLES<IndexBuffer, 0> TestIndexBufferGLES;
