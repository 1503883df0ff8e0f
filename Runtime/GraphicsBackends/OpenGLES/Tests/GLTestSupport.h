#pragma once
// Test doubles for the GL layer: a recording stub that answers like a driver
// of a given profile (strings, extensions, limits), a pass-through that
// counts the calls reaching the real driver, a host over no context for the
// stub, and a PNG writer for failing pixel tests.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"

struct DriverProfile
{
    std::string vendor = "Stub Vendor";
    std::string renderer = "Stub Renderer";
    std::string version = "OpenGL ES 3.2 Stub";
    std::vector<std::string> extensions;
    std::map<uint32_t, int> integers; // glGetIntegerv (and glGetInternalformativ, glGetTexParameteriv) answers; unlisted ones are 0 except a few defaults
    std::set<std::string> exportedSuffixed; // suffixed names (…EXT, …OES) the library exports
    std::set<std::string> missing;          // core names that do not resolve
};

struct RecordedGLCall
{
    int slot;
    int variant; // 0 core name, 1 a suffixed name
    std::vector<double> args;
};

class RecordingGLStub : public GLEntryPointResolver
{
public:
    explicit RecordingGLStub(const DriverProfile& profile);
    ~RecordingGLStub() override;

    void* ResolveCore(const char* name) override;
    void* ResolveExtension(const char* name) override;

    static RecordingGLStub* Current();
    DriverProfile profile;
    std::vector<RecordedGLCall> calls;
    std::vector<std::string> resolvedExtensionNames;

    void Clear() { calls.clear(); }
    int Count(const char* name) const;
    // Calls of one slot in order.
    std::vector<RecordedGLCall> Of(const char* name) const;
    // The stub function a name resolves to (variant 1 for suffixed names).
    static void* StubPointer(int slot, int variant);
    // The slot of a core name (as RecordedGLCall::slot), -1 for none.
    static int Slot(const char* name);

    // Answers used by the stub functions.
    void Record(int slot, int variant, std::vector<double> args);
    int Integer(uint32_t pname) const;
    const char* String(uint32_t name);
    const char* StringAt(uint32_t index);
    uint32_t NextName() { return ++m_NextName; }

private:
    std::string m_Joined;
    uint32_t m_NextName = 100;
};

// Counts the calls that reach the driver, per slot.
class CountingGLResolver : public GLEntryPointResolver
{
public:
    CountingGLResolver();
    ~CountingGLResolver() override;
    void* ResolveCore(const char* name) override;
    void* ResolveExtension(const char* name) override;
    static CountingGLResolver* Current();
    uint64_t counts[kGLEntryPointCount] = {};
    void* real[kGLEntryPointCount] = {};
    uint64_t Count(const char* name) const;
    uint64_t Total() const;
    void Clear();
};

// A host with no context for stub runs.
void InstallStubGLESHost();

// Writes RGBA8 rows (bottom first) to a PNG in a fresh temporary folder;
// returns the path, empty when PNG support is missing.
std::string WriteFramePNG(const std::vector<uint8_t>& rgba, int width, int height, const char* name);
