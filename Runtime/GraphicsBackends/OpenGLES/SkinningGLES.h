#pragma once
// GPU skinning by transform feedback: a generated vertex shader blends up to
// four bone matrices per vertex and writes position, normal and tangent into
// the destination buffer with rasterisation off. The matrices reach the
// shader as uniforms, a uniform block or a float texture, whichever the
// bone count and the limits allow. Jobs queue until a flush.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ApiWrapperGLES;

// The limits the method choice reads; filled from GL when the device starts
// (tests lower them to force a method).
struct SkinningLimitsGLES
{
    int maxVertexUniformComponents = 0;
    int maxUniformBlockSize = 0;
    int maxTextureSize = 0;
    bool useUniformBuffers = false;
    bool hasTransformFeedback = false;
};
SkinningLimitsGLES& GetSkinningLimitsGLES();
void DetectSkinningLimitsGLES(ApiWrapperGLES& api);

enum TFMethodKind
{
    kTFMethodUniform = 0,
    kTFMethodUniformBuffer = 1,
    kTFMethodTexture = 2,
};

class TFMethod
{
public:
    explicit TFMethod(TFMethodKind kind) : m_Kind(kind) {}
    virtual ~TFMethod() {}
    virtual float* GetUploadBuffer(ApiWrapperGLES& api, int floatCount) = 0;
    virtual void FinishUpload(ApiWrapperGLES& api) = 0;
    virtual void Bind(ApiWrapperGLES& api, int location) = 0;
    virtual void AfterDraw(ApiWrapperGLES& api) = 0;
    virtual bool CanHandle(int bones) const = 0;
    virtual void Release(ApiWrapperGLES&) {}
    TFMethodKind GetKind() const { return m_Kind; }

private:
    TFMethodKind m_Kind;
};

bool UniformMethodCanHandle(int bones);
bool UniformBufferMethodCanHandle(int bones);
bool TextureMethodCanHandle(int bones);

// The pose buffer behind the device's GPUSkinPoseBuffer handle.
class TransformFeedbackSkinPoseBuffer
{
public:
    ~TransformFeedbackSkinPoseBuffer();
    int GetBoneCapacity() const { return m_Capacity; }
    TFMethod* GetMethod() const { return m_Method.get(); }
    // Stores count matrices (three rows each) through the fitting method.
    void Update(ApiWrapperGLES& api, const float* matrices, int count);
    // Deletes the method's GL objects (the device does it before freeing the buffer).
    void Release(ApiWrapperGLES& api);

private:
    int m_Capacity = 0;
    std::unique_ptr<TFMethod> m_Method;
};

// Program key of a job: bones per vertex, channels, method kind and capacity.
uint64_t SkinningProgramKey(int bonesPerVertex, uint32_t channelMask, int methodKind, int capacity);
// The generated vertex text of a key's program (ES or desktop GLSL).
std::string BuildSkinningVertexShader(bool esLevel, int bonesPerVertex, uint32_t channelMask, int methodKind,
                                      int capacity);
size_t GetPendingSkinJobCount();
// Deletes every cached program and the shared fragment shader.
void ReleaseSkinningPrograms(ApiWrapperGLES& api);
