/*
 * Works out what an OpenGL or OpenGL ES context can do and writes it to two records, the backend's
 * own caps and the engine-wide common capabilities. DetectCapabilitiesGLES settles the API level
 * first, since most later answers follow from it, and then runs the capability groups over one
 * shared detection object. The groups depend on their order: later ones read vendor flags, the
 * parsed driver version and caps set by earlier ones. DetectRenderTextureFormatsGLES is a second
 * pass that needs the finished caps and, beyond extension checks, tries formats out by building
 * small framebuffers on the live context.
 */
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/Logging/LogAssert.h"

// The single instance is constructed on the first call and lives until the program exits, so the
// returned reference can be kept. A new detection into it replaces its contents in place.
GraphicsCapsGLES& GetGraphicsCapsGLES()
{
    static GraphicsCapsGLES caps;
    return caps;
}

namespace
{
// Rounds up by doubling from 1, so 3000 gives 4096, an exact power such as 4096 stays as it is,
// and zero or a negative value gives 1. The value must not exceed 2^30, the largest power of two
// an int holds.
int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// ES version of a context from "OpenGL ES M.m ..."; 0 when the text is not an ES version.
void ParseESVersion(const char* text, int& major, int& minor)
{
    // Both start at zero because sscanf leaves an output alone when its field does not match.
    // "OpenGL ES 3.1 ..." gives 3 and 1, while a desktop text such as "4.5.0 ..." fails at the
    // first word and leaves 0 and 0.
    major = minor = 0;
    if (text != nullptr)
        sscanf(text, "OpenGL ES %d.%d", &major, &minor);
}
}

namespace
{
// One detection: the chosen level, what it implies, and the extension checks
// every capability group shares.
struct CapabilityDetection
{
    // The fields are filled by position in DetectCapabilitiesGLES, so their order here must match
    // the initializer there. The references point at the caller's records, so each group writes
    // its results straight into them.
    ApiWrapperGLES& api;
    GraphicsCapsGLES& caps;
    GraphicsCapabilities& common;
    const char* version;
    // The level after ChooseLevel, which on desktop can be lower than the one asked for. In this
    // code 1 stands for ES 2.0, 2 for ES 3.0, 3 and 4 for ES 3.1, 6 and 7 for GL 3.2 and 3.3, and
    // 8 to 13 for GL 4.0 to 4.5.
    int level;
    bool clamped;
    bool desktop;
    bool es3;
    bool es31;
    // The extension packs a clamped context keeps (only its ES 3.1 level does).
    bool packLevel;

    // A clamped context stands for the bare level: it reports no extensions.
    bool ext(const char* name) const { return !clamped && api.QueryExtension(name); }
    // Asks the driver even when the context is clamped, for facts that should not vanish with the
    // clamp, such as debug labels.
    bool extAlways(const char* name) const { return api.QueryExtension(name); }

    // The shader level and what the level alone decides.
    void ShaderLevel();
    // The driver's strings and versions, and the vendor it names.
    void DriverStrings();
    // Draw calls, compute and the debug labels.
    void DrawAndCompute();
    // Multisampled render targets and their most samples.
    void Multisampling();
    // Texture kinds, sampling and sizes.
    void Textures();
    // Depth, stencil, framebuffers and render target counts.
    void RenderTargets();
    // Buffers, fences and the shader stages past vertex and fragment.
    void BuffersAndShaderStages();
    // Blending, polygon mode and timer queries.
    void BlendingAndQueries();
    // The driver and its extensions, into the console.
    void LogDriver();
    // Which texture formats sample.
    void TextureFormats();
    // The render textures' default format.
    void DefaultRenderTextureFormat();
};

// Settles the level against the context's version; false (with the reason
// in error) when the context cannot run it.
bool ChooseLevel(ApiWrapperGLES& api, GraphicsCapsGLES& caps, int& level, const char* version, std::string* error)
{
    // May lower a desktop level to what the context supports, but never lowers an ES level: a
    // context that is too old fails instead. On failure level keeps its value, and error is
    // written only when the caller passed one.
    if (level == 1)
    {
        // GL_MAJOR_VERSION and GL_MINOR_VERSION do not exist in ES 2.0, where querying them raises
        // a GL error, so the version is filled in by hand.
        caps.glMajorVersion = 2;
        caps.glMinorVersion = 0;
    }
    else
    {
        caps.glMajorVersion = api.GetInteger(GL_MAJOR_VERSION);
        caps.glMinorVersion = api.GetInteger(GL_MINOR_VERSION);
    }

    if (IsDesktopLevel(level))
    {
        // Turns the context version into the highest level it can run: 3.2 gives 6, 3.3 gives 7
        // and 4.1 gives 8 + 1 = 9. Asking for 13 on a 4.1 context therefore ends at 9, while
        // asking for 7 on a 4.5 context stays at 7.
        int supported = 13;
        if (caps.glMajorVersion == 4)
            supported = 8 + caps.glMinorVersion;
        else if (caps.glMajorVersion == 3)
            supported = caps.glMinorVersion <= 2 ? 6 : 7;
        level = level < supported ? level : supported;
    }
    else if (IsESLevel(level))
    {
        // A context below the asked ES version cannot run the level's calls.
        int major = 0, minor = 0;
        ParseESVersion(version, major, minor);
        const int wantMajor = level == 1 ? 2 : 3;
        const int wantMinor = level >= 3 ? 1 : 0;
        // A major of 0 means the version text could not be read as ES, and the context is then
        // accepted unchecked. Otherwise level 3 on an "OpenGL ES 3.0" context is refused, because
        // the majors match but minor 0 is below 1.
        if (major != 0 && (major < wantMajor || (major == wantMajor && minor < wantMinor)))
        {
            if (error)
            {
                // snprintf cuts the message at the buffer's size and always terminates it, so the
                // copy into the string is well formed.
                char text[160];
                snprintf(text, sizeof(text), "the OpenGL ES %d.%d context is below the requested OpenGL ES %d.%d", major,
                         minor, wantMajor, wantMinor);
                *error = text;
            }
            return false;
        }
    }
    else
    {
        if (error)
            *error = "no OpenGL level for this renderer";
        return false;
    }
    return true;
}

void CapabilityDetection::ShaderLevel()
{
    // These common flags follow from the level alone. The caps fields for instancing and indirect
    // draws, set in DrawAndCompute, also accept extensions and can be true where these are false.
    common.hasInstancing = desktop || es3;
    common.hasIndirectDraw = desktop || es31;

    // Both ES 3.1 levels and GL 4.3 and up reach the default of 50. GL 4.1 and 4.2 get 41, and ES
    // 3.0 shares 40 with GL 3.2 to 4.0.
    switch (level)
    {
    case 1: caps.shaderCapsLevel = 30; break;
    case 2: case 6: case 7: case 8: caps.shaderCapsLevel = 40; break;
    case 9: case 10: caps.shaderCapsLevel = 41; break;
    default: caps.shaderCapsLevel = 50; break;
    }
    common.shaderLevel = caps.shaderCapsLevel;
    common.defaultStreamChannels = 134;
}

void CapabilityDetection::DriverStrings()
{
    common.vendorString = api.GetDriverString(0);
    common.rendererString = api.GetDriverString(1);
    common.versionString = version;
    caps.forceClamped = clamped;
    caps.driverVersionString = "n/a";
    {
        // Splits the version text at whitespace. "OpenGL ES 3.2 build7" yields the parts OpenGL,
        // ES, 3.2 and build7, so glesMajorVersion becomes 3, as atoi stops at the dot, and the
        // driver version becomes build7. A desktop text does not match, so its driver version
        // stays "n/a".
        std::istringstream words(version);
        std::vector<std::string> parts;
        std::string word;
        while (words >> word)
            parts.push_back(word);
        if (parts.size() >= 3 && parts[0] == "OpenGL" && parts[1] == "ES")
        {
            caps.glesMajorVersion = atoi(parts[2].c_str());
            if (parts.size() >= 4)
                caps.driverVersionString = parts[3];
        }
        // Desktop drivers start the text with the bare number, so "4.5.0 Core" becomes "OpenGL
        // 4.5.0 Core". ES texts already begin with OpenGL and are kept whole.
        caps.fullVersionString = (!parts.empty() && parts[0] == "OpenGL") ? version : std::string("OpenGL ") + version;
    }
    common.driverVersionString = caps.driverVersionString.c_str();
    common.apiNameAndVersion = caps.fullVersionString.c_str();
    common.majorVersion = caps.glMajorVersion;
    common.minorVersion = caps.glMinorVersion;

    // The vendor flags are case-sensitive substring matches, on the renderer name for most and on
    // the vendor name for Vivante and NVIDIA. They must be set before the later groups, which use
    // them to withhold stencil, uniform buffers and ETC2 or to pick a framebuffer target.
    const std::string renderer = common.rendererString.c_str();
    const std::string vendor = common.vendorString.c_str();
    caps.isMali = renderer.find("Mali") != std::string::npos;
    caps.isAdreno = renderer.find("Adreno") != std::string::npos;
    caps.isTegra = renderer.find("Tegra") != std::string::npos;
    caps.isIntel = renderer.find("Intel") != std::string::npos;
    caps.isAMD = renderer.find("AMD") != std::string::npos || renderer.find("ATI") != std::string::npos;
    caps.isVivante = vendor.find("Vivante") != std::string::npos;
    caps.isNVIDIA = vendor.find("NVIDIA") != std::string::npos;
    caps.isPowerVR = true; // the tile-based clear road is this platform's
    // An estimate, not a driver query: a quarter of the physical memory after rounding up to a
    // power of two. A host reporting 3000 MB counts as 4096 and gives 1024 MB.
    common.videoMemoryMB = float(NextPowerOfTwo(GetGfxHostServices().getPhysicalMemoryMB())) / 4.0f;
}

void CapabilityDetection::DrawAndCompute()
{
    caps.hasStereo = desktop && api.GetInteger(0x0C33 /*STEREO*/) == 1;
    caps.hasDebugLabels = extAlways("GL_EXT_debug_label");
    caps.hasNVDepthNonlinear = ext("GL_NV_depth_nonlinear");
    caps.hasNVCoverageSample = ext("GL_NV_coverage_sample");

    // Compute is core from GL 4.3 (level 11) and ES 3.1. Below that all three extensions are
    // needed together, because image access and storage buffers come separately from compute
    // itself.
    caps.hasComputeShaders = level >= 11 || es31 ||
                             (ext("GL_ARB_compute_shader") && ext("GL_ARB_shader_image_load_store") &&
                              ext("GL_ARB_shader_storage_buffer_object"));
    // The two limits are queried only with compute present, since a context without these features
    // rejects the enums. The results are capped at 24 and 8, however many bindings the driver
    // offers.
    if (caps.hasComputeShaders)
    {
        caps.maxStorageBufferBindings = std::min(api.GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
        caps.maxAtomicCounterBufferBindings = std::min(api.GetInteger(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8);
    }
    caps.hasDrawIndirect = (level >= 8 && level <= 13) || es31 || ext("GL_ARB_draw_indirect");
    caps.hasBaseVertex = desktop || ext("GL_EXT_draw_elements_base_vertex") || ext("GL_OES_draw_elements_base_vertex") ||
                         ext("GL_ARB_draw_elements_base_vertex");
    caps.hasMultiDrawIndirect = level >= 11 || ext("GL_EXT_multi_draw_indirect") || ext("GL_ARB_multi_draw_indirect");
    caps.hasInstancing = desktop || es3 || ext("GL_NV_draw_instanced") || ext("GL_EXT_draw_instanced") ||
                         ext("GL_ARB_draw_instanced");
    caps.hasDirectStateAccess = level == 13 || ext("GL_ARB_direct_state_access");
    // Packs the version into one number, so 4.5 gives 45 and passes, while 4.4 gives 44 and does
    // not. It relies on isAMD from DriverStrings.
    caps.needsAMDBlitWorkaround = caps.glMajorVersion * 10 + caps.glMinorVersion >= 45 && caps.isAMD;
    caps.bufferCopyTarget = (desktop || es3 || ext("GL_ARB_copy_buffer")) ? 2 : 1;
}

void CapabilityDetection::Multisampling()
{
    const bool imgMSAA = ext("GL_IMG_multisampled_render_to_texture");
    caps.hasMultisampledRenderToTexture = ext("GL_EXT_multisampled_render_to_texture") || imgMSAA;
    // ES 2.0 has no multisampled renderbuffers of its own, so level 1 needs an extension. The NV
    // pair counts only together, because samples that cannot be blitted out could never be
    // resolved. Higher levels have the feature in core.
    if (level == 1)
        caps.hasMultisampleRenderTargets = caps.hasMultisampledRenderToTexture || ext("GL_ARB_framebuffer_object") ||
                                           ext("GL_APPLE_framebuffer_multisample") ||
                                           (ext("GL_NV_framebuffer_multisample") && ext("GL_NV_framebuffer_blit"));
    else
        caps.hasMultisampleRenderTargets = true;
    caps.maxAASamples = 1;
    if (caps.hasMultisampledRenderToTexture || caps.hasMultisampleRenderTargets)
    {
        // The IMG extension defines its own enum for the limit, so the query has to match the
        // extension found. A driver answering 0 turns both features off and leaves maxAASamples at
        // 1, which keeps it usable as a sample count.
        const int samples = api.GetInteger(imgMSAA ? GL_MAX_SAMPLES_IMG : GL_MAX_SAMPLES);
        if (samples == 0)
            caps.hasMultisampledRenderToTexture = caps.hasMultisampleRenderTargets = false;
        else
            caps.maxAASamples = samples;
    }
}

void CapabilityDetection::Textures()
{
    caps.hasS3TC = ext("GL_EXT_texture_compression_s3tc") || ext("WEBGL_compressed_texture_s3tc") ||
                   ext("WEBKIT_WEBGL_compressed_texture_s3tc");
    caps.hasSRGBTextures = desktop || es3 || ext("GL_EXT_sRGB") || ext("GL_EXT_texture_sRGB");
    caps.hasSRGBDecode = ext("GL_EXT_texture_sRGB_decode");
    // On desktop, sRGB textures are core, so plain S3TC support is enough for the sRGB variants.
    // ES needs an extension that names them.
    caps.hasSRGBCompressedDXT = desktop ? caps.hasS3TC : ext("GL_NV_sRGB_formats");
    caps.hasSRGBPVRTC = IsESLevel(level) && ext("GL_EXT_pvrtc_sRGB");
    caps.isDesktopGL = desktop;
    caps.hasMipLevelControl = level != 1 || ext("GL_APPLE_texture_max_level");
    caps.hasNonES2Textures = level != 1;
    common.npotSupport = (desktop || es3 || ext("GL_OES_texture_npot") || ext("GL_ARB_texture_non_power_of_two")) ? 2 : 1;
    common.npotRenderTextureLevel = common.npotSupport;
    // The EXT form counts at level 1 only when the mip range can be limited, or when the driver
    // itself is newer than ES 2. The test reads glesMajorVersion, parsed from the driver's text,
    // because glMajorVersion is fixed at 2 on this level.
    caps.hasTextureStorage = (level >= 10 && level <= 13) || es3 || ext("GL_ARB_texture_storage") ||
                             (ext("GL_EXT_texture_storage") &&
                              (level != 1 || ext("GL_APPLE_texture_max_level") || caps.glesMajorVersion > 2));
    caps.hasMultisampleTextures = desktop || es31 || ext("GL_ARB_texture_multisample");
    caps.hasSparseTextures = ext("GL_ARB_sparse_texture") || ext("GL_EXT_sparse_texture");
    // The first match decides. 2 stands for real swizzle support, core in GL 3.3 and ES 3.0, and 1
    // is the lesser answer, also given when only a BGRA format extension exists. TextureFormats
    // later tells the two apart.
    if (es3 || (level >= 7 && level <= 13))
        caps.textureSwizzleSupport = 2;
    else if (level == 6)
        caps.textureSwizzleSupport = 1;
    else if (ext("GL_ARB_texture_swizzle") || ext("GL_EXT_texture_swizzle"))
        caps.textureSwizzleSupport = 2;
    else if (ext("GL_APPLE_texture_format_BGRA8888") || ext("GL_EXT_texture_format_BGRA8888") ||
             ext("GL_IMG_texture_format_BGRA8888"))
        caps.textureSwizzleSupport = 1;
    caps.has3DTextures = level != 1 || ext("GL_OES_texture_3D");
    common.has3DTextures = caps.has3DTextures;
    caps.hasHalfFloatFiltering = level != 1 || ext("GL_OES_texture_half_float_linear") || ext("GL_ARB_texture_float");
    caps.hasFloatFiltering = desktop || ext("GL_OES_texture_float_linear") || ext("GL_ARB_texture_float");
    caps.useDesktopContext = desktop || GetGLESOptions().forceDesktopContext;
    caps.hasStencilTexturing = level >= 11 || es31 || ext("GL_ARB_stencil_texturing");
    caps.hasSamplerObjects = level >= 7 || es3 || ext("GL_ARB_sampler_objects");
    // Capped at 32 even when the driver reports more, so a combined limit of 96 is stored as 32.
    // The compute limit takes the same capped value, while the vertex limit is the driver's own
    // number.
    caps.maxTextureImageUnits = std::min(api.GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
    common.maxTextureUnits = caps.maxTextureImageUnits;
    common.maxTextureUnitsCompute = caps.maxTextureImageUnits;
    common.maxTextureUnitsVertex = api.GetInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
    caps.hasVertexTextures = common.maxTextureUnitsVertex > 0;
    common.maxTextureSize = api.GetInteger(GL_MAX_TEXTURE_SIZE);
    common.maxCubeMapSize = api.GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    // The anisotropy enum belongs to the extension, so it is queried only when the extension is
    // reported. A clamped context reports none and stays at 1, which makes hasAnisotropicFiltering
    // false.
    common.maxAnisotropy = 1;
    if (ext("GL_EXT_texture_filter_anisotropic") || ext("WEBKIT_EXT_texture_filter_anisotropic"))
        common.maxAnisotropy = api.GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    caps.hasAnisotropicFiltering = common.maxAnisotropy > 1;
    common.supportsRenderTextures = true;
    // Every GL sub-image upload is a driver round trip; one whole-texture
    // upload per glyph request costs less than one per glyph.
    common.cpuFontTextures = true;
}

void CapabilityDetection::RenderTargets()
{
    // Only at level 1 can the stencil attachment be missing: there an Adreno must also report the
    // cube map depth extension. The answer carries on into the depth-stencil textures and both
    // common stencil flags below.
    caps.hasStencilAttachment = level == 1 ? (!caps.isAdreno || ext("GL_OES_depth_texture_cube_map")) : true;
    caps.hasDepthTextures = level != 1 || ext("GL_OES_depth_texture") || ext("GL_GOOGLE_depth_texture") ||
                            ext("WEBGL_depth_texture") || ext("GL_WEBGL_depth_texture") || ext("GL_ARB_depth_texture");
    caps.hasPackedDepthStencil = level != 1 || ext("GL_OES_packed_depth_stencil") || ext("GL_EXT_packed_depth_stencil");
    // Needs all three parts, so it must come after them. One missing piece, such as packed
    // depth-stencil at level 1, rules the combined texture out.
    caps.hasDepthStencilTextures = caps.hasDepthTextures && caps.hasStencilAttachment && caps.hasPackedDepthStencil;
    common.hasStencil = caps.hasStencilAttachment;
    common.hasRenderTargetStencil = caps.hasStencilAttachment;
    caps.hasInvalidateFramebuffer = level >= 11 || es3 || ext("GL_ARB_invalidate_subdata") ||
                                    ext("GL_EXT_discard_framebuffer");
    caps.hasBlitFramebuffer = desktop || es3 || (ext("GL_NV_framebuffer_blit") && ext("GL_NV_read_buffer")) ||
                              ext("GL_ARB_framebuffer_blit");
    caps.hasBlitOrAppleResolve = desktop || caps.hasBlitFramebuffer || ext("GL_APPLE_framebuffer_multisample");
    caps.hasBlitScaled = ext("GL_EXT_framebuffer_multisample_blit_scaled");
    // At level 1 the NV route needs both extensions, one for choosing several outputs and one for
    // the extra attachment points.
    caps.hasDrawBuffers = level == 1 ? (ext("WEBGL_draw_buffers") ||
                                        (ext("GL_NV_draw_buffers") && ext("GL_NV_fbo_color_attachments")))
                                     : level != 5;
    caps.hasDepth24 = level != 1 || ext("GL_OES_depth24");
    caps.hasRenderToCubemap = level != 1;
    // Without draw buffers the count stays 1. With them the driver's attachment limit is held
    // between 1 and 8, so 0 becomes 1 and 16 becomes 8.
    common.maxMRTs = 1;
    if (caps.hasDrawBuffers)
    {
        const int attachments = api.GetInteger(GL_MAX_COLOR_ATTACHMENTS);
        common.maxMRTs = attachments < 1 ? 1 : attachments > 8 ? 8 : attachments;
    }
    caps.hasSRGBWriteControl = desktop || ext("GL_EXT_sRGB_write_control") || ext("GL_ARB_framebuffer_sRGB");
    // The separate draw target is used only on Vivante, and only where a blit or resolve path
    // exists. Both inputs must already be set, one by DriverStrings and the other a few lines
    // above.
    caps.drawFramebufferTarget = (caps.hasBlitOrAppleResolve && caps.isVivante) ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    caps.linearRendering = false;
    caps.hasClearDepthf = (level >= 9 && level <= 13) || IsESLevel(level) || ext("GL_ARB_ES2_compatibility");
    common.maxRenderTextureSize = api.GetInteger(GL_MAX_RENDERBUFFER_SIZE);
}

void CapabilityDetection::BuffersAndShaderStages()
{
    caps.hasShadowSamplers = level != 1 || ext("GL_EXT_shadow_samplers");
    caps.hasMapBufferRange = desktop || es3 || ext("GL_EXT_map_buffer_range") || ext("GL_ARB_map_buffer_range");
    caps.hasCopyBuffer = desktop || es3 || ext("GL_ARB_copy_buffer");
    caps.hasVertexArrayObjects = desktop || es3;
    caps.hasIndirectParameters = ext("GL_ARB_indirect_parameters");
    caps.hasQueryBufferObject = level >= 12 || ext("GL_ARB_query_buffer_object") || ext("GL_AMD_query_buffer_object");
    caps.hasClearBufferObject = level >= 12 || ext("GL_ARB_clear_buffer_object");
    // Written on desktop levels only. On ES these two keep what common held before, because
    // detection resets caps but not common.
    if (desktop)
    {
        common.hasES3Compatibility = ext("GL_ARB_ES3_compatibility");
        common.hasES31Compatibility = ext("GL_ARB_ES3_1_compatibility");
    }
    caps.hasFences = desktop || es3;
    // Asks the driver directly instead of through ext, which would answer no on a clamped context.
    // packLevel lets a clamped level 4 through and holds back the other clamped ES levels.
    // Tessellation below uses the same gate.
    caps.hasGeometryShaders = desktop || (packLevel && (api.QueryExtension("GL_ARB_geometry_shader4") ||
                                                        api.QueryExtension("GL_OES_geometry_shader") ||
                                                        api.QueryExtension("GL_EXT_geometry_shader")));
    caps.hasProgramPointSize = desktop || es3;
    caps.hasTessellation = (level >= 8 && level <= 13) ||
                           (packLevel && (api.QueryExtension("GL_ARB_tessellation_shader") ||
                                          api.QueryExtension("GL_OES_tessellation_shader") ||
                                          api.QueryExtension("GL_EXT_tessellation_shader")));
    // Level 1 has no transform feedback. From GL 4.0 the driver's limit counts, up to 4. The
    // levels between get 1 buffer unless GL_ARB_transform_feedback3 is reported. GPU skinning
    // follows directly, so any count above 0 enables it.
    if (level == 1)
        caps.maxTransformFeedbackBuffers = 0;
    else if (level >= 8)
        caps.maxTransformFeedbackBuffers = std::min(api.GetInteger(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS), 4);
    else
        caps.maxTransformFeedbackBuffers =
            ext("GL_ARB_transform_feedback3") ? std::min(api.GetInteger(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS), 4) : 1;
    caps.hasTransformFeedback = caps.maxTransformFeedbackBuffers > 0;
    common.hasGPUSkinning = caps.hasTransformFeedback;
    caps.hasUniformBuffers = desktop || es3 || ext("GL_ARB_uniform_buffer_object");
    // The binding limit is recorded even on Adreno, where useUniformBuffers then stays false. Code
    // choosing a path must test useUniformBuffers, not hasUniformBuffers.
    if (caps.hasUniformBuffers)
        caps.maxUniformBufferBindings = std::min(api.GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64);
    caps.useUniformBuffers = caps.hasUniformBuffers && !caps.isAdreno;
    caps.maxVertexAttributes = std::min(api.GetInteger(GL_MAX_VERTEX_ATTRIBS), 11);
}

void CapabilityDetection::BlendingAndQueries()
{
    caps.hasBlendMinMax = level != 1 || ext("GL_EXT_blend_minmax");
    common.hasBlendMinMax = caps.hasBlendMinMax;
    common.hasSeparateAlphaBlend = true;
    common.hasBlendSub = true;
    common.hasBlendSquare = true;
    // A clamped context reports advanced blending only at level 4, where the driver is asked
    // directly. Unclamped contexts ask at every level.
    caps.hasAdvancedBlend = (clamped && level != 4) ? false
                                                     : (api.QueryExtension("GL_KHR_blend_equation_advanced") ||
                                                        api.QueryExtension("GL_NV_blend_equation_advanced"));
    caps.hasAdvancedBlendCoherent = ext("GL_KHR_blend_equation_advanced_coherent") ||
                                    ext("GL_NV_blend_equation_advanced_coherent");
    common.hasAdvancedBlendOps = caps.hasAdvancedBlend;
    common.hasAdvancedBlendCoherent = caps.hasAdvancedBlendCoherent;
    caps.hasPolygonMode = desktop;
    caps.hasTimerQuery = level >= 7 || ext("GL_ARB_timer_query") || ext("GL_NV_timer_query") ||
                         ext("GL_EXT_disjoint_timer_query") || ext("GL_INTEL_timer_query");
}

void CapabilityDetection::LogDriver()
{
    PrintfConsole("Renderer: %s\n", common.rendererString.c_str());
    PrintfConsole("Vendor:   %s\n", common.vendorString.c_str());
    PrintfConsole("Version:  %s\n", version);
    PrintfConsole("GLES:     %d\n", caps.glesMajorVersion);
    const std::string extensions = api.GetExtensionsString();
    // An empty list is logged as a failed query. It affects only this log, as the capability
    // checks use QueryExtension.
    if (extensions.empty())
        PrintfConsole("glGetString(GL_EXTENSIONS) - failure\n");
    else
    {
        // A hundred and more names in every log bury what matters: their
        // count, the names on request.
        std::istringstream list(extensions);
        std::string name;
        int count = 0;
        while (list >> name)
        {
            ++count;
            if (GetGLESOptions().listExtensions)
                PrintfConsole("%s\n", name.c_str());
        }
        if (!GetGLESOptions().listExtensions)
            PrintfConsole("Extensions: %d (-verbose lists them)\n", count);
    }
}

void CapabilityDetection::TextureFormats()
{
    // The indices are the engine's texture format numbers. Only the entries assigned in this
    // function change, so any other keeps its earlier value.
    bool* tf = common.supportsTextureFormat;
    tf[2] = tf[5] = tf[6] = false;
    tf[7] = true;
    tf[8] = desktop;
    // Needs full swizzle support, the value 2, and on ES also the 16-bit normalized extension.
    // Entry 14 below accepts either kind of swizzle support.
    tf[9] = caps.textureSwizzleSupport == 2 && (IsESLevel(level) ? ext("GL_EXT_texture_norm16") : true);
    // Each narrow extension enables one format, while S3TC enables all three. A driver with only
    // GL_EXT_texture_compression_dxt1 gets entry 10 but not 11 or 12.
    tf[10] = ext("GL_EXT_texture_compression_dxt1") || ext("GL_ANGLE_texture_compression_dxt1") || caps.hasS3TC;
    tf[11] = ext("GL_CHROMIUM_texture_compression_dxt3") || ext("GL_ANGLE_texture_compression_dxt3") || caps.hasS3TC;
    tf[12] = ext("GL_CHROMIUM_texture_compression_dxt5") || ext("GL_ANGLE_texture_compression_dxt5") || caps.hasS3TC;
    tf[14] = caps.textureSwizzleSupport != 0;
    const bool rg = desktop || es3 || ext("GL_EXT_texture_rg") || ext("GL_ARB_texture_rg");
    const bool floatTex = desktop || es3 || ext("GL_OES_texture_float") || ext("GL_ARB_texture_float");
    const bool halfTex = desktop || es3 || ext("GL_OES_texture_half_float") || ext("GL_ARB_texture_float");
    // One- and two-channel float formats need both the red-green formats and the float type. The
    // entries after each pair, 17 and 20, need the type alone.
    tf[15] = tf[16] = rg && halfTex;
    tf[17] = halfTex;
    tf[18] = tf[19] = rg && floatTex;
    tf[20] = floatTex;
    caps.hasPVRTC = ext("GL_IMG_texture_compression_pvrtc") || ext("WEBGL_compressed_texture_pvrtc");
    for (int f = 30; f <= 33; ++f)
        tf[f] = caps.hasPVRTC;
    // AMD is excluded even at levels whose core includes ETC2. Since ETC2 decoders also read ETC1
    // data, hasETC2 is enough for entry 34, and an AMD driver has to report an ETC1 extension to
    // get it.
    caps.hasETC2 = !caps.isAMD && (level >= 11 || es3 || ext("GL_ARB_ES3_compatibility") ||
                                   ext("WEBGL_compressed_texture_es3"));
    tf[34] = ext("GL_OES_compressed_ETC1_RGB8_texture") || ext("WEBGL_compressed_texture_etc1") || caps.hasETC2;
    tf[35] = tf[36] = ext("GL_AMD_compressed_ATC_texture") || ext("GL_ATI_texture_compression_atitc") ||
                      ext("WEBGL_compressed_texture_atc");
    for (int f = 41; f <= 47; ++f)
        tf[f] = caps.hasETC2;
    // No level implies ASTC, so an extension is always needed. packLevel allows it on a clamped
    // level 4, and the driver is asked directly because ext would refuse there.
    caps.hasASTC = packLevel && (api.QueryExtension("GL_KHR_texture_compression_astc_ldr") ||
                                 api.QueryExtension("WEBGL_compressed_texture_astc_ldr"));
    for (int f = 48; f <= 59; ++f)
        tf[f] = caps.hasASTC;
}

void CapabilityDetection::DefaultRenderTextureFormat()
{
    common.defaultRTFormat = 0;
    if (!desktop)
    {
        // A 16-bit display makes render textures 16-bit by default too.
        const FramebufferBitsGLES bits = api.GetFramebufferBits();
        // Only an exact 5-6-5 display changes the default, to format 4. An 8-8-8 display keeps 0,
        // and desktop levels never look at the display bits.
        if (bits.red == 5 && bits.green == 6 && bits.blue == 5)
            common.defaultRTFormat = 4;
    }
}
} // namespace

// Needs a current context, as nearly every answer comes from a driver query. When it returns
// false, caps has already been reset and may hold a version, while common is untouched. On success
// level holds the level actually chosen, which the caller must use from then on.
bool DetectCapabilitiesGLES(ApiWrapperGLES& api, GraphicsCapsGLES& caps, GraphicsCapabilities& common, int& level,
                            std::string* error)
{
    caps = GraphicsCapsGLES();
    const bool clamped = GetGLESOptions().forceClamped;
    const char* version = api.GetDriverString(2);
    if (!ChooseLevel(api, caps, level, version, error))
        return false;
    caps.apiLevel = level;
    common.level = level;
    // clamped and level come together here: packLevel is true for any unclamped context and, under
    // the clamp, for level 4 alone.
    CapabilityDetection detection{api, caps, common, version, level, clamped, IsDesktopLevel(level), IsES3Level(level),
                                  level == 3 || level == 4, level == 4 || !clamped};
    detection.ShaderLevel();
    detection.DriverStrings();
    detection.DrawAndCompute();
    detection.Multisampling();
    detection.Textures();
    detection.RenderTargets();
    detection.BuffersAndShaderStages();
    detection.BlendingAndQueries();
    detection.LogDriver();
    detection.TextureFormats();
    detection.DefaultRenderTextureFormat();
    return true;
}

// Finds out by trial: it attaches a 16 by 16 texture of the format to a new framebuffer and asks
// the driver whether that is complete. A format with no table row returns false before any GL
// object is made. After a trial, texture unit 0 is active with nothing bound to it and framebuffer
// 0 is bound, so callers must not count on earlier bindings.
bool IsRenderTextureFormatRenderable(ApiWrapperGLES& api, int renderTextureFormat)
{
    const int row = api.Tables().GetRenderTextureFormatIndex(renderTextureFormat, false);
    if (row == 0)
        return false;
    uint32_t texture = api.GenTextureGL();
    api.ActivateTextureUnitGL(0);
    api.BindTextureOnActiveUnit(texture, 2);
    // The null data pointer allocates storage without uploading pixels, which is enough because
    // completeness depends on format and size, not on contents.
    api.TexImage2DGL(row, 16, 16, nullptr);
    uint32_t framebuffer = api.GenFramebufferGL();
    api.BindFramebufferGL(0, framebuffer);
    api.FramebufferTexture2DGL(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = api.CheckFramebufferGL(framebuffer);
    // Both objects are unbound before they are deleted, so the wrapper is not left with a deleted
    // name as its current binding. The result was read earlier, while the framebuffer still
    // existed.
    api.BindFramebufferGL(0, 0);
    api.BindTextureOnActiveUnit(0, 2);
    api.DeleteTextureGL(texture);
    api.DeleteFramebufferGL(framebuffer, 0);
    return complete;
}

// Must run after DetectCapabilitiesGLES on the same caps, since it reads the level, the clamp
// flag, depth and shadow support and the sample limit from there.
void DetectRenderTextureFormatsGLES(ApiWrapperGLES& api, GraphicsCapsGLES& caps, GraphicsCapabilities& common)
{
    const int level = caps.apiLevel;
    const bool desktop = IsDesktopLevel(level), es3 = IsES3Level(level);
    const bool clamped = caps.forceClamped;
    auto ext = [&](const char* name) { return !clamped && api.QueryExtension(name); };
    const bool rg = desktop || es3 || ext("GL_EXT_texture_rg") || ext("GL_ARB_texture_rg");
    const bool floatCB = desktop || es3 || ext("GL_EXT_color_buffer_float") || ext("GL_ARB_texture_float") ||
                         ext("WEBGL_color_buffer_float");
    // Half-float rendering is asked of the driver even on a clamped context, unlike the full-float
    // check above it.
    const bool halfCB = desktop || es3 || api.QueryExtension("GL_EXT_color_buffer_half_float") ||
                        api.QueryExtension("GL_ARB_texture_float");
    auto renderable = [&](int format) { return IsRenderTextureFormatRenderable(api, format); };
    bool* rt = common.supportsRenderTextureFormat;
    rt[0] = true;
    rt[1] = caps.hasDepthTextures;
    // The order inside each test matters: the extension or level check comes first, and && then
    // skips the trial framebuffer for formats the context does not claim. A claimed format still
    // has to pass the trial.
    rt[2] = halfCB && renderable(2);
    rt[3] = caps.hasShadowSamplers;
    rt[4] = renderable(4);
    rt[5] = renderable(5);
    rt[6] = renderable(6);
    rt[8] = (level != 1 || ext("GL_EXT_texture_type_2_10_10_10_REV")) && renderable(8);
    rt[10] = false;
    rt[11] = floatCB && renderable(11);
    rt[12] = rg && floatCB && renderable(12);
    rt[14] = rg && floatCB && renderable(14);
    rt[13] = rg && halfCB && renderable(13);
    rt[15] = rg && halfCB && renderable(15);
    rt[16] = rg;
    for (int f = 17; f <= 19; ++f)
        rt[f] = level != 1 && renderable(f);
    common.supportsMultisampledRenderTextures = caps.hasMultisampleRenderTargets || caps.hasMultisampledRenderToTexture;
    // Only the render-to-texture extensions resolve samples straight into a texture. With plain
    // multisampled targets this stays false although multisampling itself is supported.
    common.resolvesMultisampledIntoTextures = caps.hasMultisampledRenderToTexture;
    // The condition groups as (rt[f] && supported) ? samples : 1. With a limit of 4, a renderable
    // format gets 4 and an unsupported one gets 1, so the stored count is never 0.
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
        common.renderTextureFormatMaxSamples[f] = rt[f] && common.supportsMultisampledRenderTextures ? caps.maxAASamples : 1;
    // The three depth formats have no per-format check and take the common limit whenever
    // multisampling is supported at all.
    for (int d = 0; d < 3; ++d)
        common.depthFormatMaxSamples[d] = common.supportsMultisampledRenderTextures ? caps.maxAASamples : 1;
    common.hasRenderToCubemap = caps.hasRenderToCubemap;
    common.hasRenderTo3D = false;
    common.hasMipMappedRenderTextures = caps.hasRenderToMipLevels;
    common.canSampleRenderTextureDepth = caps.hasDepthTextures;
}
