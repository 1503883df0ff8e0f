#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"

#if VELMO_HAVE_PNG
#include <png.h>
#endif

namespace
{
RecordingGLStub* s_Stub = nullptr;
CountingGLResolver* s_Counter = nullptr;

template<class T>
double ToDouble(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return double(reinterpret_cast<uintptr_t>(value));
    else
        return double(value);
}

template<int Slot, int Variant, class F>
struct StubFn;

template<int Slot, int Variant, class R, class... A>
struct StubFn<Slot, Variant, R (*)(A...)>
{
    static R Call(A... a)
    {
        RecordingGLStub& stub = *RecordingGLStub::Current();
        stub.Record(Slot, Variant, {ToDouble(a)...});
        if constexpr (Slot == kGL_glGetIntegerv)
        {
            auto args = std::make_tuple(a...);
            *std::get<1>(args) = stub.Integer(std::get<0>(args));
        }
        else if constexpr (Slot == kGL_glGetString)
            return reinterpret_cast<R>(stub.String(std::get<0>(std::make_tuple(a...))));
        else if constexpr (Slot == kGL_glGetStringi)
            return reinterpret_cast<R>(stub.StringAt(std::get<1>(std::make_tuple(a...))));
        else if constexpr (Slot == kGL_glGenFramebuffers || Slot == kGL_glGenTextures || Slot == kGL_glGenBuffers ||
                           Slot == kGL_glGenRenderbuffers || Slot == kGL_glGenVertexArrays || Slot == kGL_glGenSamplers)
        {
            auto args = std::make_tuple(a...);
            for (int i = 0; i < int(std::get<0>(args)); ++i)
                std::get<1>(args)[i] = stub.NextName();
        }
        else if constexpr (Slot == kGL_glGetInternalformativ)
        {
            auto args = std::make_tuple(a...);
            *std::get<4>(args) = stub.Integer(std::get<2>(args));
        }
        else if constexpr (Slot == kGL_glGetTexParameteriv)
        {
            auto args = std::make_tuple(a...);
            *std::get<2>(args) = stub.Integer(std::get<1>(args));
        }
        else if constexpr (Slot == kGL_glGetShaderiv || Slot == kGL_glGetProgramiv)
            *std::get<2>(std::make_tuple(a...)) = 1;
        else if constexpr (Slot == kGL_glCheckFramebufferStatus)
            return R(GL_FRAMEBUFFER_COMPLETE);
        else if constexpr (Slot == kGL_glCreateShader || Slot == kGL_glCreateProgram)
            return R(stub.NextName());
        else if constexpr (Slot == kGL_glIsVertexArray)
            return R(GL_TRUE);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return R(0);
    }
};

template<int Slot, class F>
struct CountFn;

template<int Slot, class R, class... A>
struct CountFn<Slot, R (*)(A...)>
{
    static R Call(A... a)
    {
        CountingGLResolver& counter = *CountingGLResolver::Current();
        ++counter.counts[Slot];
        return reinterpret_cast<R (*)(A...)>(counter.real[Slot])(a...);
    }
};

struct StubEntry
{
    const char* name;
    void* core;
    void* suffixed;
    void* counting;
};

const StubEntry kStubEntries[] = {
#define VELMO_STUB_ENTRY(name, type)                                                                       \
    {#name, reinterpret_cast<void*>(&StubFn<kGL_##name, 0, type>::Call),                                  \
     reinterpret_cast<void*>(&StubFn<kGL_##name, 1, type>::Call), reinterpret_cast<void*>(&CountFn<kGL_##name, type>::Call)},
    VELMO_GLES_ENTRY_POINTS(VELMO_STUB_ENTRY)
#undef VELMO_STUB_ENTRY
};

int SlotOf(const std::string& name)
{
    for (int i = 0; i < kGLEntryPointCount; ++i)
        if (name == kStubEntries[i].name)
            return i;
    return -1;
}

// The slot a suffixed name stands for, or -1.
int SlotOfSuffixed(const std::string& name)
{
    static const char* const suffixes[] = {"EXT", "OES", "KHR", "NV", "IMG", "APPLE", "ARB"};
    for (const char* suffix : suffixes)
    {
        const size_t n = strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
        {
            std::string base = name.substr(0, name.size() - n);
            if (base == "glDiscardFramebuffer")
                base = "glInvalidateFramebuffer";
            const int slot = SlotOf(base);
            if (slot >= 0)
                return slot;
        }
    }
    return -1;
}

bool NoContextInit(int) { return true; }
void NoContextVoid() {}
void* NoContextHandle() { return reinterpret_cast<void*>(uintptr_t(0x5100)); }
}

RecordingGLStub::RecordingGLStub(const DriverProfile& p) : profile(p)
{
    s_Stub = this;
    SetGLEntryPointResolver(this);
}

RecordingGLStub::~RecordingGLStub()
{
    SetGLEntryPointResolver(nullptr);
    s_Stub = nullptr;
}

RecordingGLStub* RecordingGLStub::Current() { return s_Stub; }

void* RecordingGLStub::ResolveCore(const char* name)
{
    const int slot = SlotOf(name);
    if (slot >= 0)
        return profile.missing.count(name) ? nullptr : kStubEntries[slot].core;
    if (profile.exportedSuffixed.count(name) == 0)
        return nullptr;
    const int suffixed = SlotOfSuffixed(name);
    return suffixed >= 0 ? kStubEntries[suffixed].suffixed : nullptr;
}

void* RecordingGLStub::ResolveExtension(const char* name)
{
    resolvedExtensionNames.push_back(name);
    const int slot = SlotOfSuffixed(name);
    return slot >= 0 ? kStubEntries[slot].suffixed : nullptr;
}

void* RecordingGLStub::StubPointer(int slot, int variant)
{
    return variant == 0 ? kStubEntries[slot].core : kStubEntries[slot].suffixed;
}

int RecordingGLStub::Slot(const char* name) { return SlotOf(name); }

void RecordingGLStub::Record(int slot, int variant, std::vector<double> args)
{
    calls.push_back(RecordedGLCall{slot, variant, std::move(args)});
}

int RecordingGLStub::Count(const char* name) const
{
    const int slot = SlotOf(name);
    int count = 0;
    for (const RecordedGLCall& call : calls)
        count += call.slot == slot;
    return count;
}

std::vector<RecordedGLCall> RecordingGLStub::Of(const char* name) const
{
    const int slot = SlotOf(name);
    std::vector<RecordedGLCall> result;
    for (const RecordedGLCall& call : calls)
        if (call.slot == slot)
            result.push_back(call);
    return result;
}

int RecordingGLStub::Integer(uint32_t pname) const
{
    auto found = profile.integers.find(pname);
    if (found != profile.integers.end())
        return found->second;
    switch (pname)
    {
    case GL_NUM_EXTENSIONS: return int(profile.extensions.size());
    case GL_MAJOR_VERSION: { int major = 3, minor = 2; sscanf(profile.version.c_str(), "OpenGL ES %d.%d", &major, &minor); if (profile.version.rfind("OpenGL ES", 0) != 0) sscanf(profile.version.c_str(), "%d.%d", &major, &minor); return major; }
    case GL_MINOR_VERSION: { int major = 3, minor = 2; if (profile.version.rfind("OpenGL ES", 0) == 0) sscanf(profile.version.c_str(), "OpenGL ES %d.%d", &major, &minor); else sscanf(profile.version.c_str(), "%d.%d", &major, &minor); return minor; }
    case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS: return 16;
    case GL_MAX_VERTEX_ATTRIBS: return 16;
    case GL_MAX_SAMPLES: return 4;
    case GL_MAX_COLOR_ATTACHMENTS: return 4;
    case GL_MAX_TEXTURE_SIZE: return 4096;
    case GL_MAX_UNIFORM_BUFFER_BINDINGS: return 24;
    default: return 0;
    }
}

const char* RecordingGLStub::String(uint32_t name)
{
    switch (name)
    {
    case GL_VENDOR: return profile.vendor.c_str();
    case GL_RENDERER: return profile.renderer.c_str();
    case GL_VERSION: return profile.version.c_str();
    case GL_EXTENSIONS:
        m_Joined.clear();
        for (const std::string& e : profile.extensions)
            m_Joined += (m_Joined.empty() ? "" : " ") + e;
        return m_Joined.c_str();
    default: return nullptr;
    }
}

const char* RecordingGLStub::StringAt(uint32_t index)
{
    return index < profile.extensions.size() ? profile.extensions[index].c_str() : nullptr;
}

CountingGLResolver::CountingGLResolver()
{
    s_Counter = this;
    SetGLEntryPointResolver(this);
}

CountingGLResolver::~CountingGLResolver()
{
    SetGLEntryPointResolver(nullptr);
    s_Counter = nullptr;
}

CountingGLResolver* CountingGLResolver::Current() { return s_Counter; }

void* CountingGLResolver::ResolveCore(const char* name)
{
    void* driver = GetDriverGLResolver().ResolveCore(name);
    const int slot = SlotOf(name);
    if (driver == nullptr || slot < 0)
        return driver;
    real[slot] = driver;
    return kStubEntries[slot].counting;
}

void* CountingGLResolver::ResolveExtension(const char* name) { return GetDriverGLResolver().ResolveExtension(name); }

uint64_t CountingGLResolver::Count(const char* name) const
{
    const int slot = SlotOf(name);
    return slot >= 0 ? counts[slot] : 0;
}

uint64_t CountingGLResolver::Total() const
{
    uint64_t total = 0;
    for (uint64_t c : counts)
        total += c;
    return total;
}

void CountingGLResolver::Clear()
{
    for (uint64_t& c : counts)
        c = 0;
}

void InstallStubGLESHost()
{
    GLESHost host = {&NoContextInit, &NoContextVoid, &NoContextVoid, &NoContextVoid, &NoContextVoid, &NoContextHandle};
    SetGLESHost(&host);
}

std::string WriteFramePNG(const std::vector<uint8_t>& rgba, int width, int height, const char* name)
{
#if VELMO_HAVE_PNG
    char folder[] = "/tmp/velmo-gles-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return std::string();
    const std::string path = std::string(folder) + "/" + name + ".png";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return std::string();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return std::string();
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = height - 1; y >= 0; --y) // GL rows are bottom first
        png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return path;
#else
    (void)rgba; (void)width; (void)height; (void)name;
    return std::string();
#endif
}
