#pragma once
// OpenGL ES 3 context through EGL without a window: Mesa's surfaceless
// platform (or a pbuffer on the default display), rendering into an
// offscreen framebuffer object of the requested size.
#include <cstdint>
#include <string>
#include <vector>

class HeadlessGLContext
{
public:
    HeadlessGLContext() = default;
    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    // False and a message naming the missing piece when no context can be made.
    bool Create(int width, int height, std::string* error);
    void Destroy();
    bool IsCreated() const { return m_Context != nullptr; }

    // Binds the offscreen target and makes the context current.
    bool MakeCurrent();
    // RGBA8 rows, bottom row first, as the device reads them back.
    std::vector<uint8_t> ReadPixels() const;

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    const char* GetRenderer() const;

private:
    void* m_Display = nullptr;
    void* m_Context = nullptr;
    void* m_Surface = nullptr;
    bool m_OwnsDisplay = false;
    unsigned m_Framebuffer = 0;
    unsigned m_ColorBuffer = 0;
    int m_Width = 0;
    int m_Height = 0;
};
