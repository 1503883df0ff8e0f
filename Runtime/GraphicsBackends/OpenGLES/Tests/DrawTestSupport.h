#pragma once
// Device buffers for draw tests: a vertex or index buffer over one raw GL
// buffer, read by the draw path through BufferBindingGLES.
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/BufferBindingGLES.h"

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
    size_t GetGLBufferSize() const override { return m_Size; }
    void EnsureGLStorage(size_t size) override
    {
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

    int usedMarks = 0;
    int updatedMarks = 0;

private:
    ApiWrapperGLES& m_Api;
    uint32_t m_Name = 0;
    size_t m_Size = 0;
};

typedef TestBufferGLES<VertexBuffer, 1> TestVertexBufferGLES;
typedef TestBufferGLES<IndexBuffer, 0> TestIndexBufferGLES;
