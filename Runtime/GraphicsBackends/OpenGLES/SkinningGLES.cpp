/*
 * Skins meshes on the GPU: a generated vertex shader transforms each vertex by its bones, and
 * transform feedback captures the results in a destination vertex buffer. UpdateSkinPoseBuffer
 * packs the bone matrices and hands them to one of three upload methods, chosen by bone capacity.
 * SkinOnGPU finds or builds the program that fits the job and queues it, and a call with the flush
 * flag runs the whole queue. Limits, programs, queue and fragment shader are shared by all pose
 * buffers. DetectSkinningLimitsGLES must run before poses are created, and a pose must be updated
 * before a job can use it.
 */
#include "Runtime/GraphicsBackends/OpenGLES/SkinningGLES.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/BufferBindingGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// A channel's mask bit is its channel index: the tangent has bit 7 and is channel 7 in
// RunSkinJobs. kSkinTargetUniform is the wrapper's own index for the uniform buffer target, not a
// GL enum.
enum
{
    kChannelPosition = 1u << 0,
    kSkinChannelNormal = 1u << 1,
    kSkinChannelTangent = 1u << 7,
    kSkinTargetUniform = 10,
};

SkinningLimitsGLES s_Limits;

struct SkinningProgram
{
    uint32_t program = 0;
    uint32_t vertexShader = 0;
    // A uniform block index for the uniform buffer method, otherwise the location of the "bones"
    // uniform.
    int location = -1;
};

// One queued skinning call. The pointers are not owned, so the vertex buffers and the pose must
// live until the queue is flushed. The pose is bound only at that time, so the job reads its
// latest upload.
struct SkinJob
{
    uint32_t program;
    int location;
    VertexStreamSource source;
    VertexBuffer* destination;
    TransformFeedbackSkinPoseBuffer* pose;
    VertexBuffer* influences;
    int vertexCount;
    int bonesPerVertex;
    uint32_t channelMask;
};

// Keyed by SkinningProgramKey. A std::map never moves its entries, so pointers returned by
// GetOrBuildProgram hold until ReleaseSkinningPrograms.
std::map<uint64_t, SkinningProgram> s_Programs;
uint32_t s_FragmentShader = 0;
// Kept sorted by program name, so jobs that share a program run back to back.
std::vector<SkinJob> s_Jobs;

// Keeps the matrices in CPU memory and sends them as plain uniforms at each Bind. glUniform4fv
// writes to the current program, so the job's program must be set first. There is no GL object,
// hence no Release.
class UniformTFMethod : public TFMethod
{
public:
    UniformTFMethod() : TFMethod(kTFMethodUniform) {}
    float* GetUploadBuffer(ApiWrapperGLES&, int n) override
    {
        // Sized to exactly n because Bind derives the vector count from it: 8 bones give 96
        // floats, sent as 24 vec4.
        m_Floats.resize(size_t(n), 0.0f);
        return m_Floats.data();
    }
    void FinishUpload(ApiWrapperGLES&) override {}
    void Bind(ApiWrapperGLES& api, int location) override
    {
        GLES_CALL(api, glUniform4fv, location, GLsizei(m_Floats.size() / 4), m_Floats.data());
    }
    void AfterDraw(ApiWrapperGLES&) override {}
    bool CanHandle(int bones) const override { return UniformMethodCanHandle(bones); }

private:
    std::vector<float> m_Floats;
};

// Keeps the matrices in a GL uniform buffer that is mapped for writing. GetUploadBuffer leaves it
// mapped and FinishUpload must unmap it before a draw reads it.
class UniformBufferTFMethod : public TFMethod
{
public:
    UniformBufferTFMethod() : TFMethod(kTFMethodUniformBuffer) {}
    float* GetUploadBuffer(ApiWrapperGLES& api, int n) override
    {
        if (m_Buffer == 0)
            m_Buffer = api.GenBufferGL();
        const size_t bytes = size_t(n) * 4;
        // Giving the buffer new storage on each upload lets draws still in flight keep the old
        // contents, so the mapping need not wait for them.
        api.BufferDataGL(kSkinTargetUniform, m_Buffer, bytes, nullptr, GL_DYNAMIC_DRAW);
        void* mapped = GLES_CALL(api, glMapBufferRange, GLenum(GL_UNIFORM_BUFFER), GLintptr(0), GLsizeiptr(bytes),
                                 GLbitfield(GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
        // Null when the mapping fails; Update then stops and does not call FinishUpload.
        return static_cast<float*>(mapped);
    }
    void FinishUpload(ApiWrapperGLES& api) override
    {
        // glUnmapBuffer acts on the bound buffer, so this one is bound again in case another took
        // its place since the mapping.
        api.BindBufferGL(kSkinTargetUniform, m_Buffer);
        GLES_CALL(api, glUnmapBuffer, GLenum(GL_UNIFORM_BUFFER));
    }
    void Bind(ApiWrapperGLES& api, int) override
    {
        // Binding point 0 is the one GetOrBuildProgram assigns to MtxBlock, so the location is not
        // needed.
        GLES_CALL(api, glBindBufferBase, GLenum(GL_UNIFORM_BUFFER), GLuint(0), GLuint(m_Buffer));
    }
    void AfterDraw(ApiWrapperGLES&) override {}
    bool CanHandle(int bones) const override { return UniformBufferMethodCanHandle(bones); }
    void Release(ApiWrapperGLES& api) override { api.DeleteBufferGL(m_Buffer); }

private:
    uint32_t m_Buffer = 0;
};

// Keeps the matrices in a float texture three texels wide: each bone is a row, and each texel
// holds one row of its 3x4 matrix.
class TextureTFMethod : public TFMethod
{
public:
    TextureTFMethod() : TFMethod(kTFMethodTexture) {}
    float* GetUploadBuffer(ApiWrapperGLES& api, int n) override
    {
        // The three names are made together, so testing the first is enough.
        if (m_Textures[0] == 0)
            for (uint32_t& texture : m_Textures)
                texture = api.GenTextureGL();
        // Twelve floats make one bone, so 96 floats fill 8 texture rows.
        m_Bones = n / 12;
        if (m_Floats.size() < size_t(n))
            m_Floats.resize(size_t(n), 0.0f);
        return m_Floats.data();
    }
    // Each upload goes to the next texture of the ring, so draws still in
    // flight keep theirs, and every queued job of this upload reads this one.
    void FinishUpload(ApiWrapperGLES& api) override
    {
        // Advances before use: the first upload goes to texture 1, then 2, then 0. Bind uses the
        // same index and so finds the newest upload.
        m_Ring = (m_Ring + 1) % 3;
        uint32_t& texture = m_Textures[m_Ring];
        api.ActivateTextureUnitGL(0);
        if (m_Heights[m_Ring] < m_Bones)
        {
            api.DeleteTextureGL(texture);
            texture = api.GenTextureGL();
            api.BindTextureOnActiveUnit(texture, 2);
            GLES_CALL(api, glTexImage2D, GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA32F), GLsizei(3),
                      GLsizei(m_Bones), GLint(0), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(nullptr));
            // Float textures are not filterable on ES; the shader reads texel centres.
            GLES_CALL(api, glTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
            GLES_CALL(api, glTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
            m_Heights[m_Ring] = m_Bones;
        }
        else
            api.BindTextureOnActiveUnit(texture, 2);
        GLES_CALL(api, glTexSubImage2D, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(3),
                  GLsizei(m_Bones), GLenum(GL_RGBA), GLenum(GL_FLOAT), m_Floats.data());
    }
    void Bind(ApiWrapperGLES& api, int) override
    {
        // Unit 0 matches the sampler value that GetOrBuildProgram stores in the program.
        api.ActivateTextureUnitGL(0);
        api.BindTextureOnActiveUnit(m_Textures[m_Ring], 2);
    }
    void AfterDraw(ApiWrapperGLES& api) override { api.BindTextureOnActiveUnit(0, 2); }
    bool CanHandle(int bones) const override { return TextureMethodCanHandle(bones); }
    void Release(ApiWrapperGLES& api) override
    {
        for (uint32_t& texture : m_Textures)
            api.DeleteTextureGL(texture);
    }

private:
    std::vector<float> m_Floats;
    uint32_t m_Textures[3] = {};
    int m_Ring = 0;
    int m_Bones = 0;
    // Rows allocated for each texture; the initial 0 makes the first upload to each one create its
    // storage.
    int m_Heights[3] = {};
};

bool IsESContext() { return !IsDesktopLevel(GetCurrentApiWrapperGLES()->GetLevel()); }

// Gives the one fragment shader linked into all skinning programs. Its colour is never seen,
// because RunSkinJobs discards rasterization. Returns 0 on failure.
uint32_t SharedFragmentShader(ApiWrapperGLES& api)
{
    if (s_FragmentShader != 0 && s_FragmentShader != ~0u)
        return s_FragmentShader;
    const bool es = IsESContext();
    std::string text = std::string("#version ") + (es ? "300 es" : "150") + "\n" + "\n";
    if (es)
        text += "precision lowp float;\n";
    text += "out vec4 outcol;\n";
    text += "void main(void) { outcol = vec4(1.0, 1.0, 1.0, 1.0); }\n";
    s_FragmentShader = CreateShaderGLES(api, kGlslFragment, text.c_str());
    if (!CheckShaderGLES(api, s_FragmentShader))
    {
        PrintfConsole("ERROR: Unable to compile Transform Feedback fragment shader!\n");
        // Back to 0, so the caller sees the failure and the next request compiles again.
        s_FragmentShader = 0;
    }
    return s_FragmentShader;
}

// Returns null when a shader or the link fails. Failures are not cached, so the next job with the
// same key tries again.
const SkinningProgram* GetOrBuildProgram(GfxDeviceGLES& device, int bonesPerVertex, uint32_t channelMask, int kind,
                                         int capacity)
{
    const uint64_t key = SkinningProgramKey(bonesPerVertex, channelMask, kind, capacity);
    auto found = s_Programs.find(key);
    if (found != s_Programs.end())
        return &found->second;
    ApiWrapperGLES& api = device.Api();
    const uint32_t fragment = SharedFragmentShader(api);
    if (fragment == 0)
        return nullptr;
    const std::string text = BuildSkinningVertexShader(IsESContext(), bonesPerVertex, channelMask, kind, capacity);
    uint32_t vertex = CreateShaderGLES(api, kGlslVertex, text.c_str());
    if (!CheckShaderGLES(api, vertex))
    {
        PrintfConsole("ERROR: Unable to compile Transform Feedback vertex shader!\n");
        return nullptr;
    }
    uint32_t program = CreateGraphicsProgramGLES(api, vertex, 0, 0, 0, fragment);
    // Their order is the order of the interleaved output, and RunSkinJobs computes its stride from
    // the same sequence: position, normal, tangent.
    const char* varyings[3];
    int count = 0;
    if (channelMask & kChannelPosition)
        varyings[count++] = "out_pos";
    if (channelMask & kSkinChannelNormal)
        varyings[count++] = "out_normal";
    if (channelMask & kSkinChannelTangent)
        varyings[count++] = "out_tangent";
    // Has to precede the link, since GL fixes the captured outputs when the program is linked.
    GLES_CALL(api, glTransformFeedbackVaryings, GLuint(program), GLsizei(count), varyings, GLenum(GL_INTERLEAVED_ATTRIBS));
    LinkProgramGLES(api, program);
    if (!CheckProgramGLES(api, program))
    {
        PrintfConsole("ERROR: Unable to link Transform Feedback shader!\n");
        api.DeleteShaderGL(vertex);
        return nullptr;
    }
    SkinningProgram entry;
    entry.program = program;
    entry.vertexShader = vertex;
    if (kind == kTFMethodUniformBuffer)
    {
        entry.location = int(GLES_CALL(api, glGetUniformBlockIndex, GLuint(program), "MtxBlock"));
        GLES_CALL(api, glUniformBlockBinding, GLuint(program), GLuint(entry.location), GLuint(0));
    }
    else
    {
        entry.location = GLES_CALL(api, glGetUniformLocation, GLuint(program), "bones");
        if (kind == kTFMethodTexture)
        {
            // glUniform1i writes to the current program, so this one is made current first. The
            // sampler value stays with the program and is set just once.
            device.SetProgram(program, false, 0);
            GLES_CALL(api, glUniform1i, GLint(entry.location), GLint(0));
        }
    }
    return &s_Programs.emplace(key, entry).first->second;
}

// Runs the queued jobs in order and empties the queue. Rasterization is off for the whole loop and
// must be turned back on afterwards, or later draws would produce no pixels.
void RunSkinJobs(GfxDeviceGLES& device)
{
    ApiWrapperGLES& api = device.Api();
    GLES_CALL(api, glEnable, GLenum(GL_RASTERIZER_DISCARD));
    const DefaultStreamProviderGLES defaults = DeviceDefaultStreams(device);
    for (const SkinJob& job : s_Jobs)
    {
        const bool normal = (job.channelMask & kSkinChannelNormal) != 0;
        const bool tangent = (job.channelMask & kSkinChannelTangent) != 0;
        BufferBindingGLES* destination = GetBufferBinding(job.destination);
        // With normal and tangent a vertex takes 12 + 12 + 16 = 40 bytes, with the position alone
        // 12.
        const size_t outStride = 12 + (normal ? 12 : 0) + (tangent ? 16 : 0);
        // Storage for all output vertices has to exist before the capture starts, as transform
        // feedback cannot enlarge a buffer.
        destination->EnsureGLStorage(size_t(job.vertexCount) * outStride);
        GLES_CALL(api, glBindBufferBase, GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0),
                  GLuint(destination->GetGLBufferName()));
        // The program goes first because the uniform method's Bind writes into the current
        // program.
        device.SetProgram(job.program, false, 0);
        job.pose->GetMethod()->Bind(api, job.location);

        ProgramVertexInputs inputs;
        inputs.Add(0, 0);
        if (normal)
            inputs.Add(1, 2);
        if (tangent)
            inputs.Add(7, 4);
        inputs.Add(4, 5);
        if (job.bonesPerVertex > 1)
            inputs.Add(5, 6);
        VertexChannelsLayout layout;
        layout.channels[0] = {0, 0, 0, 3};
        if (normal)
            layout.channels[1] = {0, 12, 0, 3};
        // The tangent follows the position and, if present, the normal: offset 24 with a normal,
        // 12 without.
        if (tangent)
            layout.channels[7] = {0, uint8_t(normal ? 24 : 12), 0, 4};
        const int b = job.bonesPerVertex;
        // An influence stores its weights first, then its bone indices. Two bones take 8 bytes of
        // weights and 8 of indices, so the indices start at 8 and the stride is 16; four bones
        // give 16 and 32. A single bone has no weights, just a 4-byte index.
        layout.channels[4] = {1, uint8_t(b == 1 ? 0 : b == 2 ? 8 : 16), 4, uint8_t(b)};
        if (b > 1)
            layout.channels[5] = {1, 0, 0, uint8_t(b)};
        VertexStreamSource streams[2];
        streams[0] = job.source;
        streams[1].buffer = job.influences;
        streams[1].stride = b == 1 ? 4 : b == 2 ? 16 : 32;
        SetVertexAttribsGLES(api, defaults, inputs, layout, streams, 0, 2, job.vertexCount);

        // Points give one output per input vertex in the same order, so destination vertex i is
        // source vertex i. The draw mode must match the mode named here.
        GLES_CALL(api, glBeginTransformFeedback, GLenum(GL_POINTS));
        api.DrawArraysGL(kPrimitivePoints, 0, job.vertexCount, 1);
        GLES_CALL(api, glEndTransformFeedback);
        job.pose->GetMethod()->AfterDraw(api);
        destination->MarkUpdated();
    }
    s_Jobs.clear();
    GLES_CALL(api, glDisable, GLenum(GL_RASTERIZER_DISCARD));
    if (GetGraphicsCapsGLES().hasUniformBuffers)
        GLES_CALL(api, glBindBufferBase, GLenum(GL_UNIFORM_BUFFER), GLuint(0), GLuint(0));
    // Detaches the last destination, because a buffer must not stay bound for capture while later
    // draws read it as a vertex buffer.
    GLES_CALL(api, glBindBufferBase, GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), GLuint(0));
}
}

SkinningLimitsGLES& GetSkinningLimitsGLES() { return s_Limits; }

void DetectSkinningLimitsGLES(ApiWrapperGLES& api)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    // Starts from defaults, so values found for an earlier context do not linger when the early
    // return below is taken.
    s_Limits = SkinningLimitsGLES();
    s_Limits.hasTransformFeedback = caps.hasTransformFeedback;
    s_Limits.useUniformBuffers = caps.useUniformBuffers;
    if (!caps.hasTransformFeedback)
        return;
    s_Limits.maxVertexUniformComponents = api.GetInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    // With 0 here, UniformBufferMethodCanHandle refuses every positive bone count.
    s_Limits.maxUniformBlockSize = caps.hasUniformBuffers ? api.GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE) : 0;
    s_Limits.maxTextureSize = api.GetInteger(GL_MAX_TEXTURE_SIZE);
}

// Four components make a vec4 and a bone takes three; ten vec4 are held back. For 1024 components:
// 256 - 10 = 246, a third is 82, so at most 81 bones pass. Capacities are multiples of 8, which
// makes 80 the largest one used.
bool UniformMethodCanHandle(int bones) { return bones < (s_Limits.maxVertexUniformComponents / 4 - 10) / 3; }
bool UniformBufferMethodCanHandle(int bones)
{
    // A bone takes three vec4 of 16 bytes, so 48 bytes. A block limit of 16384 gives 341 bones,
    // and 336 is the largest multiple of 8 below it.
    return s_Limits.useUniformBuffers && s_Limits.maxUniformBlockSize / 48 >= bones;
}
bool TextureMethodCanHandle(int bones) { return s_Limits.maxTextureSize >= bones; }

// Frees no GL objects, since that needs the API wrapper; Release has to be called first.
TransformFeedbackSkinPoseBuffer::~TransformFeedbackSkinPoseBuffer() = default;

void TransformFeedbackSkinPoseBuffer::Release(ApiWrapperGLES& api)
{
    if (m_Method != nullptr)
        m_Method->Release(api);
    m_Method.reset();
}

// Packs the matrices and uploads them, choosing the method on the first call: plain uniforms if
// they fit, then a uniform buffer, otherwise a texture. A chosen method is kept as long as it can
// hold the capacity, even if a smaller pose would suit another one.
void TransformFeedbackSkinPoseBuffer::Update(ApiWrapperGLES& api, const float* matrices, int count)
{
    // Rounds up to a multiple of 8: 13 bones give 16, and 16 stays 16. The capacity is part of the
    // program key, so poses of similar size can share a program.
    const int capacity = (count + 7) / 8 * 8;
    if (capacity != m_Capacity && m_Method != nullptr && !m_Method->CanHandle(capacity))
    {
        m_Method->Release(api);
        m_Method.reset();
    }
    m_Capacity = capacity;
    if (m_Method == nullptr)
    {
        if (UniformMethodCanHandle(capacity))
            m_Method = std::make_unique<UniformTFMethod>();
        else if (UniformBufferMethodCanHandle(capacity))
            m_Method = std::make_unique<UniformBufferTFMethod>();
        else
            m_Method = std::make_unique<TextureTFMethod>();
    }
    float* out = m_Method->GetUploadBuffer(api, capacity * 12);
    if (out == nullptr)
        return;
    const int bones = std::min(capacity, count);
    for (int bone = 0; bone < bones; ++bone)
    {
        const float* m = matrices + bone * 16;
        // Transposes the column-major source into three rows of four, so the translation in m[12],
        // m[13], m[14] lands in out[3], out[7], out[11]. The fourth row is left out, and the
        // shader puts it back as 0, 0, 0, 1.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                out[bone * 12 + row * 4 + column] = m[row + column * 4];
    }
    m_Method->FinishUpload(api);
}

// Packs what the shader text depends on: channel mask in the low 16 bits, bones per vertex from
// bit 16, method kind from 19, capacity from 25. The parts stay apart while bones per vertex is
// below 8 and the kind below 64. Four bones with capacity 16 set bits 18 and 29.
uint64_t SkinningProgramKey(int bonesPerVertex, uint32_t channelMask, int methodKind, int capacity)
{
    return (uint64_t(bonesPerVertex) << 16) + (channelMask & 0xFFFF) + (uint64_t(methodKind) << 19) +
           (uint64_t(capacity) << 25);
}

// Writes the vertex shader for one program key; es is the only other input. A new argument that
// changes the text must also go into SkinningProgramKey, or the cache would return a program built
// for another variant.
std::string BuildSkinningVertexShader(bool es, int bones, uint32_t channelMask, int kind, int capacity)
{
    const bool normal = (channelMask & kSkinChannelNormal) != 0;
    const bool tangent = (channelMask & kSkinChannelTangent) != 0;
    const char* hp = es ? " highp " : " ";
    std::string s = std::string("#version ") + (es ? "300 es\n" : "150\n") + "\n";
    // Desktop GLSL 1.50 has no layout(location) for vertex inputs without this extension, while ES
    // 3.00 has it built in.
    if (!es)
        s += "#extension GL_ARB_explicit_attrib_location : enable\n";
    // half_texel moves the lookup to the centre of a row. In a texture of 8 rows, bone 3 reads at
    // 3/8 + 1/16 = 0.4375, the middle of row 3.
    s += "const int max_bone_count = " + std::to_string(capacity) + ";\nconst" + hp +
         "float max_bone_count_inv = 1.0 / float(max_bone_count); \nconst" + hp +
         "float half_texel = 0.5 * max_bone_count_inv; \nlayout(location=0) in vec3 in_vertex;\n";
    if (normal)
        s += "layout(location=2) in vec3 in_normal;\n";
    if (tangent)
        s += "layout(location=3) in vec4 in_tangent;\n";
    if (bones == 2)
        s += "layout(location=4) in ivec2 in_boneIndices;\nlayout(location=5) in vec2  in_boneWeights;\n";
    else if (bones == 4)
        s += "layout(location=4) in ivec4 in_boneIndices;\nlayout(location=5) in vec4  in_boneWeights;\n";
    else
        s += "layout(location=4) in int in_boneIndices;\n";
    s += "out vec3 out_pos;\n";
    if (normal)
        s += "out vec3 out_normal;\n";
    if (tangent)
        s += "out vec4 out_tangent;\n";
    s += "\n";
    if (kind == kTFMethodUniformBuffer)
        s += "uniform MtxBlock { vec4 bones[max_bone_count*3]; } Matrices;\n";
    else if (kind == kTFMethodTexture)
        // ES vertex samplers default to low precision, too coarse for matrices.
        s += es ? "uniform highp sampler2D bones;\n" : "uniform sampler2D bones;\n";
    else
        s += "uniform vec4 bones[max_bone_count*3];\n";
    // Each branch leaves the mat4 call open after three vectors, and the text after the branches
    // adds the fourth and closes it. In the texture branch 0.166, 0.5 and 0.833 are the centres of
    // the three texels.
    s += "#define GET_MATRIX(idx) ";
    if (kind == kTFMethodUniformBuffer)
        s += "mat4( Matrices.bones[int(idx)*3 + 0], Matrices.bones[int(idx)*3 + 1], Matrices.bones[int(idx)*3 + 2]";
    else if (kind == kTFMethodTexture)
        s += "mat4(textureLod(bones, vec2(0.166, (float(idx) * max_bone_count_inv) + half_texel), 0.0), "
             "textureLod(bones, vec2(0.5, (float(idx) * max_bone_count_inv) + half_texel), 0.0), "
             "textureLod(bones, vec2(0.833, (float(idx) * max_bone_count_inv) + half_texel), 0.0) ";
    else
        s += "mat4( bones[int(idx)*3 + 0], bones[int(idx)*3 + 1], bones[int(idx)*3 + 2]";
    s += ", vec4(0.0, 0.0, 0.0, 1.0))\n\nvoid main(void)\n{\n\tvec4 inpos = vec4(in_vertex.xyz, 1.0);\n";
    if (bones == 1)
        s += " mat4 localToWorldMatrix = GET_MATRIX(in_boneIndices);\n";
    else
    {
        // The first weight is always applied, while the others skip their matrix fetch when they
        // are zero. The weights are not normalized here, so the influence data must make them add
        // up to 1.
        s += " mat4 localToWorldMatrix = GET_MATRIX(in_boneIndices.x) * in_boneWeights[0];\n";
        s += "\tif(in_boneWeights[1] > 0.0)\n";
        s += "\t\tlocalToWorldMatrix += GET_MATRIX(in_boneIndices.y) * in_boneWeights[1] ;\n ";
        if (bones == 4)
        {
            s += "\tif(in_boneWeights[2] > 0.0)\n";
            s += "\t\tlocalToWorldMatrix += GET_MATRIX(in_boneIndices.z) * in_boneWeights[2] ;\n ";
            s += "\tif(in_boneWeights[3] > 0.0)\n";
            s += "\t\tlocalToWorldMatrix += GET_MATRIX(in_boneIndices.w) * in_boneWeights[3] ;\n ";
        }
    }
    // The mat4 constructor takes columns but is given matrix rows, so the vector stands on the
    // left of the product. Swapping the operands would apply the transposed matrix.
    s += "\tout_pos = (inpos * localToWorldMatrix).xyz;\n\tgl_Position = vec4(out_pos.xyz, 1.0);\n";
    // A w of 0 keeps the translation out of directions, and w stays 0 in the product, so normalize
    // sees just the xyz length.
    if (normal)
        s += "\tout_normal = normalize( ( vec4(in_normal.xyz, 0.0) * localToWorldMatrix)).xyz;\n";
    if (tangent)
        s += "\tout_tangent = vec4( normalize( ( vec4(in_tangent.xyz, 0.0) * localToWorldMatrix)).xyz, in_tangent.w);\n";
    s += "}\n";
    return s;
}

size_t GetPendingSkinJobCount() { return s_Jobs.size(); }

// Drops the queue as well, because jobs hold the names of the programs deleted here. Poses are not
// touched; each is released by its own delete call.
void ReleaseSkinningPrograms(ApiWrapperGLES& api)
{
    api.DeleteShaderGL(s_FragmentShader);
    s_FragmentShader = 0;
    for (auto& entry : s_Programs)
    {
        DeleteProgramGLES(api, entry.second.program);
        api.DeleteShaderGL(entry.second.vertexShader);
    }
    s_Programs.clear();
    s_Jobs.clear();
}

// --- Device operations.

GPUSkinPoseBuffer GfxDeviceGLES::CreateGPUSkinningPoseBuffer()
{
    if (!GetSkinningLimitsGLES().hasTransformFeedback)
        return nullptr;
    return new TransformFeedbackSkinPoseBuffer();
}

void GfxDeviceGLES::DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer)
{
    TransformFeedbackSkinPoseBuffer* pose = static_cast<TransformFeedbackSkinPoseBuffer*>(poseBuffer);
    // Queued jobs must not outlive the buffer they read.
    s_Jobs.erase(std::remove_if(s_Jobs.begin(), s_Jobs.end(), [pose](const SkinJob& job) { return job.pose == pose; }),
                 s_Jobs.end());
    if (pose != nullptr)
        pose->Release(m_Api);
    delete pose;
}

// Passes the matrices on as one run of floats, 16 per bone, so Matrix4x4f must hold nothing
// besides its m_Data.
void GfxDeviceGLES::UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount)
{
    if (poseBuffer == nullptr || poses == nullptr || boneCount <= 0)
        return;
    static_cast<TransformFeedbackSkinPoseBuffer*>(poseBuffer)->Update(m_Api, poses[0].m_Data, boneCount);
}

// Queues one job, or reports why it is dropped. A null argument returns before the flush test, so
// jobs already queued then wait for a later call.
void GfxDeviceGLES::SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination)
{
    TransformFeedbackSkinPoseBuffer* pose = static_cast<TransformFeedbackSkinPoseBuffer*>(poseBuffer);
    if (pose == nullptr || destination == nullptr || info.sourceBuffer == nullptr || info.boneInfluences == nullptr)
        return;
    if (pose->GetMethod() == nullptr)
        ErrorString("GPU skinning: the pose buffer holds no bone matrices yet; the skinning job is dropped.");
    else if (GetBufferBinding(destination) == nullptr || GetBufferBinding(info.sourceBuffer) == nullptr ||
             GetBufferBinding(info.boneInfluences) == nullptr)
        ErrorString("GPU skinning: a buffer of the job is not a device buffer; the skinning job is dropped.");
    else if (const SkinningProgram* program = GetOrBuildProgram(*this, info.bonesPerVertex, info.channelMask,
                                                                 pose->GetMethod()->GetKind(), pose->GetBoneCapacity()))
    {
        SkinJob job = {program->program, program->location, {info.sourceBuffer, info.sourceStride}, destination, pose,
                       info.boneInfluences, info.vertexCount, info.bonesPerVertex, info.channelMask};
        // upper_bound puts the job behind those with the same program, so they keep their call
        // order: with 3, 5, 7 queued, another 5 goes between 5 and 7.
        auto at = std::upper_bound(s_Jobs.begin(), s_Jobs.end(), job,
                                   [](const SkinJob& a, const SkinJob& b) { return a.program < b.program; });
        s_Jobs.insert(at, job);
    }
    else
        ErrorString("GPU skinning: the skinning program could not be built; the skinning job is dropped.");
    // Also reached when this job was dropped, so the earlier jobs still run when the caller asks
    // for a flush.
    if (info.flush && !s_Jobs.empty())
        RunSkinJobs(*this);
}
