/*
 * Keeps the GL functions as one macro list and expands it twice, once into an enum of indices and
 * once into a struct of typed pointers. Both expansions follow the list's order, so index kGL_x
 * and member x name the same slot, and Slots() lets a loader fill by index what callers then use
 * by member name. To add a function, add one X line with its exact pointer type; enum, struct and
 * count follow from it. GL_GLES_PROTOTYPES has to be settled before gl32.h is included, since that
 * header reads it to decide whether to declare linkable functions.
 */
#pragma once
// The GL entry points the OpenGL ES layer calls, one table slot each. No GL
// function is linked: every slot is filled by name at start-up through a
// resolver, so tests can put a recording stub or a counting pass-through in
// front of the driver. Extension fallbacks land in the slot of the function
// they stand for (glDiscardFramebufferEXT in glInvalidateFramebuffer, ...).
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

// Desktop-only functions the ES headers do not declare.
typedef void (*VelmoPFN_glPatchParameterfv)(GLenum, const GLfloat*);
// Takes a single buffer enum, unlike glDrawBuffers, which takes a count and an array; the two
// therefore have separate slots and types.
typedef void (*VelmoPFN_glDrawBuffer)(GLenum);
// The first argument is the face, the second the mode; the core profile of desktop GL accepts
// GL_FRONT_AND_BACK alone as the face.
typedef void (*VelmoPFN_glPolygonMode)(GLenum, GLenum);
// Takes a double where the ES function glClearDepthf takes a float. The two are passed
// differently, so neither pointer may be stored in the other's slot: the depth value would arrive
// garbled.
typedef void (*VelmoPFN_glClearDepth)(double);
// Fills a whole buffer object by repeating one element. The enums are target, internal format,
// format and type, in that order; a null data pointer fills with zeros.
typedef void (*VelmoPFN_glClearBufferData)(GLenum, GLenum, GLenum, GLenum, const void*);
// The ranged form puts a byte offset and a byte size between internal format and format. Both must
// be multiples of the element size: for a four-byte element, offset 8 and size 16 set elements 2
// to 5.
typedef void (*VelmoPFN_glClearBufferSubData)(GLenum, GLenum, GLintptr, GLsizeiptr, GLenum, GLenum, const void*);

// X(slot name, function pointer type), in loading order.
#define VELMO_GLES_ENTRY_POINTS(X) \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC) \
    X(glAttachShader, PFNGLATTACHSHADERPROC) \
    X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC) \
    X(glBindBuffer, PFNGLBINDBUFFERPROC) \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
    X(glBindTexture, PFNGLBINDTEXTUREPROC) \
    X(glBlendEquation, PFNGLBLENDEQUATIONPROC) \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC) \
    X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC) \
    X(glBufferData, PFNGLBUFFERDATAPROC) \
    X(glBufferSubData, PFNGLBUFFERSUBDATAPROC) \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
    X(glClear, PFNGLCLEARPROC) \
    X(glClearColor, PFNGLCLEARCOLORPROC) \
    X(glClearDepthf, PFNGLCLEARDEPTHFPROC) \
    X(glClearStencil, PFNGLCLEARSTENCILPROC) \
    X(glColorMask, PFNGLCOLORMASKPROC) \
    X(glCompileShader, PFNGLCOMPILESHADERPROC) \
    X(glCompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC) \
    X(glCompressedTexSubImage2D, PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC) \
    X(glCopyTexImage2D, PFNGLCOPYTEXIMAGE2DPROC) \
    X(glCopyTexSubImage2D, PFNGLCOPYTEXSUBIMAGE2DPROC) \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC) \
    X(glCreateShader, PFNGLCREATESHADERPROC) \
    X(glCullFace, PFNGLCULLFACEPROC) \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC) \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC) \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC) \
    X(glDeleteShader, PFNGLDELETESHADERPROC) \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC) \
    X(glDepthFunc, PFNGLDEPTHFUNCPROC) \
    X(glDepthMask, PFNGLDEPTHMASKPROC) \
    X(glDisable, PFNGLDISABLEPROC) \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
    X(glDrawArrays, PFNGLDRAWARRAYSPROC) \
    X(glDrawElements, PFNGLDRAWELEMENTSPROC) \
    X(glIsEnabled, PFNGLISENABLEDPROC) \
    X(glEnable, PFNGLENABLEPROC) \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
    X(glFinish, PFNGLFINISHPROC) \
    X(glFlush, PFNGLFLUSHPROC) \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
    X(glFrontFace, PFNGLFRONTFACEPROC) \
    X(glGenBuffers, PFNGLGENBUFFERSPROC) \
    X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC) \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
    X(glGenTextures, PFNGLGENTEXTURESPROC) \
    X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBPROC) \
    X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMPROC) \
    X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC) \
    X(glGetError, PFNGLGETERRORPROC) \
    X(glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC) \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC) \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC) \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
    X(glValidateProgram, PFNGLVALIDATEPROGRAMPROC) \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC) \
    X(glGetShaderSource, PFNGLGETSHADERSOURCEPROC) \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
    X(glGetString, PFNGLGETSTRINGPROC) \
    X(glGetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC) \
    X(glGetUniformiv, PFNGLGETUNIFORMIVPROC) \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
    X(glGetVertexAttribfv, PFNGLGETVERTEXATTRIBFVPROC) \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC) \
    X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC) \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC) \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC) \
    X(glPolygonOffset, PFNGLPOLYGONOFFSETPROC) \
    X(glReadPixels, PFNGLREADPIXELSPROC) \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
    X(glScissor, PFNGLSCISSORPROC) \
    X(glShaderSource, PFNGLSHADERSOURCEPROC) \
    X(glStencilFunc, PFNGLSTENCILFUNCPROC) \
    X(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC) \
    X(glStencilMask, PFNGLSTENCILMASKPROC) \
    X(glStencilOp, PFNGLSTENCILOPPROC) \
    X(glStencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC) \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC) \
    X(glTexParameterf, PFNGLTEXPARAMETERFPROC) \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC) \
    X(glTexParameteriv, PFNGLTEXPARAMETERIVPROC) \
    X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC) \
    X(glUniform1fv, PFNGLUNIFORM1FVPROC) \
    X(glUniform1i, PFNGLUNIFORM1IPROC) \
    X(glUniform1iv, PFNGLUNIFORM1IVPROC) \
    X(glUniform2fv, PFNGLUNIFORM2FVPROC) \
    X(glUniform2iv, PFNGLUNIFORM2IVPROC) \
    X(glUniform3fv, PFNGLUNIFORM3FVPROC) \
    X(glUniform3iv, PFNGLUNIFORM3IVPROC) \
    X(glUniform4fv, PFNGLUNIFORM4FVPROC) \
    X(glUniform4iv, PFNGLUNIFORM4IVPROC) \
    X(glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC) \
    X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC) \
    X(glUseProgram, PFNGLUSEPROGRAMPROC) \
    X(glVertexAttrib4f, PFNGLVERTEXATTRIB4FPROC) \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \
    X(glViewport, PFNGLVIEWPORTPROC) \
    X(glGenQueries, PFNGLGENQUERIESPROC) \
    X(glDeleteQueries, PFNGLDELETEQUERIESPROC) \
    X(glBeginQuery, PFNGLBEGINQUERYPROC) \
    X(glEndQuery, PFNGLENDQUERYPROC) \
    X(glGetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC) \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
    X(glIsVertexArray, PFNGLISVERTEXARRAYPROC) \
    X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
    X(glBeginTransformFeedback, PFNGLBEGINTRANSFORMFEEDBACKPROC) \
    X(glEndTransformFeedback, PFNGLENDTRANSFORMFEEDBACKPROC) \
    X(glTransformFeedbackVaryings, PFNGLTRANSFORMFEEDBACKVARYINGSPROC) \
    X(glBindTransformFeedback, PFNGLBINDTRANSFORMFEEDBACKPROC) \
    X(glDeleteTransformFeedbacks, PFNGLDELETETRANSFORMFEEDBACKSPROC) \
    X(glGenTransformFeedbacks, PFNGLGENTRANSFORMFEEDBACKSPROC) \
    X(glTexImage3D, PFNGLTEXIMAGE3DPROC) \
    X(glTexSubImage3D, PFNGLTEXSUBIMAGE3DPROC) \
    X(glTexStorage2D, PFNGLTEXSTORAGE2DPROC) \
    X(glTexStorage3D, PFNGLTEXSTORAGE3DPROC) \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC) \
    X(glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC) \
    X(glGetStringi, PFNGLGETSTRINGIPROC) \
    X(glGetIntegeri_v, PFNGLGETINTEGERI_VPROC) \
    X(glMapBufferRange, PFNGLMAPBUFFERRANGEPROC) \
    X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC) \
    X(glFlushMappedBufferRange, PFNGLFLUSHMAPPEDBUFFERRANGEPROC) \
    X(glInvalidateFramebuffer, PFNGLINVALIDATEFRAMEBUFFERPROC) \
    X(glDrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC) \
    X(glDrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC) \
    X(glCopyBufferSubData, PFNGLCOPYBUFFERSUBDATAPROC) \
    X(glDrawBuffers, PFNGLDRAWBUFFERSPROC) \
    X(glReadBuffer, PFNGLREADBUFFERPROC) \
    X(glBindBufferBase, PFNGLBINDBUFFERBASEPROC) \
    X(glGetActiveUniformsiv, PFNGLGETACTIVEUNIFORMSIVPROC) \
    X(glGetUniformBlockIndex, PFNGLGETUNIFORMBLOCKINDEXPROC) \
    X(glGetActiveUniformBlockiv, PFNGLGETACTIVEUNIFORMBLOCKIVPROC) \
    X(glGetActiveUniformBlockName, PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC) \
    X(glUniformBlockBinding, PFNGLUNIFORMBLOCKBINDINGPROC) \
    X(glVertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC) \
    X(glGetProgramBinary, PFNGLGETPROGRAMBINARYPROC) \
    X(glProgramBinary, PFNGLPROGRAMBINARYPROC) \
    X(glProgramParameteri, PFNGLPROGRAMPARAMETERIPROC) \
    X(glGenSamplers, PFNGLGENSAMPLERSPROC) \
    X(glDeleteSamplers, PFNGLDELETESAMPLERSPROC) \
    X(glBindSampler, PFNGLBINDSAMPLERPROC) \
    X(glSamplerParameteri, PFNGLSAMPLERPARAMETERIPROC) \
    X(glGetInternalformativ, PFNGLGETINTERNALFORMATIVPROC) \
    X(glFenceSync, PFNGLFENCESYNCPROC) \
    X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC) \
    X(glDeleteSync, PFNGLDELETESYNCPROC) \
    X(glProgramUniform1fv, PFNGLPROGRAMUNIFORM1FVPROC) \
    X(glProgramUniform1iv, PFNGLPROGRAMUNIFORM1IVPROC) \
    X(glProgramUniform2fv, PFNGLPROGRAMUNIFORM2FVPROC) \
    X(glProgramUniform2iv, PFNGLPROGRAMUNIFORM2IVPROC) \
    X(glProgramUniform3fv, PFNGLPROGRAMUNIFORM3FVPROC) \
    X(glProgramUniform3iv, PFNGLPROGRAMUNIFORM3IVPROC) \
    X(glProgramUniform4fv, PFNGLPROGRAMUNIFORM4FVPROC) \
    X(glProgramUniform4iv, PFNGLPROGRAMUNIFORM4IVPROC) \
    X(glProgramUniformMatrix2fv, PFNGLPROGRAMUNIFORMMATRIX2FVPROC) \
    X(glProgramUniformMatrix3fv, PFNGLPROGRAMUNIFORMMATRIX3FVPROC) \
    X(glProgramUniformMatrix4fv, PFNGLPROGRAMUNIFORMMATRIX4FVPROC) \
    X(glProgramUniformMatrix2x3fv, PFNGLPROGRAMUNIFORMMATRIX2X3FVPROC) \
    X(glProgramUniformMatrix3x2fv, PFNGLPROGRAMUNIFORMMATRIX3X2FVPROC) \
    X(glProgramUniformMatrix2x4fv, PFNGLPROGRAMUNIFORMMATRIX2X4FVPROC) \
    X(glProgramUniformMatrix4x2fv, PFNGLPROGRAMUNIFORMMATRIX4X2FVPROC) \
    X(glProgramUniformMatrix3x4fv, PFNGLPROGRAMUNIFORMMATRIX3X4FVPROC) \
    X(glProgramUniformMatrix4x3fv, PFNGLPROGRAMUNIFORMMATRIX4X3FVPROC) \
    X(glProgramUniform1uiv, PFNGLPROGRAMUNIFORM1UIVPROC) \
    X(glProgramUniform2uiv, PFNGLPROGRAMUNIFORM2UIVPROC) \
    X(glProgramUniform3uiv, PFNGLPROGRAMUNIFORM3UIVPROC) \
    X(glProgramUniform4uiv, PFNGLPROGRAMUNIFORM4UIVPROC) \
    X(glBindImageTexture, PFNGLBINDIMAGETEXTUREPROC) \
    X(glDispatchCompute, PFNGLDISPATCHCOMPUTEPROC) \
    X(glGetProgramInterfaceiv, PFNGLGETPROGRAMINTERFACEIVPROC) \
    X(glGetProgramResourceName, PFNGLGETPROGRAMRESOURCENAMEPROC) \
    X(glGetProgramResourceiv, PFNGLGETPROGRAMRESOURCEIVPROC) \
    X(glDrawArraysIndirect, PFNGLDRAWARRAYSINDIRECTPROC) \
    X(glMemoryBarrier, PFNGLMEMORYBARRIERPROC) \
    X(glTexStorage2DMultisample, PFNGLTEXSTORAGE2DMULTISAMPLEPROC) \
    X(glPatchParameteri, PFNGLPATCHPARAMETERIPROC) \
    X(glPatchParameterfv, VelmoPFN_glPatchParameterfv) \
    X(glQueryCounter, PFNGLQUERYCOUNTEREXTPROC) \
    X(glGetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VEXTPROC) \
    X(glDrawBuffer, VelmoPFN_glDrawBuffer) \
    X(glPolygonMode, VelmoPFN_glPolygonMode) \
    X(glClearDepth, VelmoPFN_glClearDepth) \
    X(glDrawElementsBaseVertex, PFNGLDRAWELEMENTSBASEVERTEXPROC) \
    X(glDrawElementsInstancedBaseVertex, PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC) \
    X(glClearBufferData, VelmoPFN_glClearBufferData) \
    X(glClearBufferSubData, VelmoPFN_glClearBufferSubData) \
    X(glBufferStorage, PFNGLBUFFERSTORAGEEXTPROC) \
    X(glFramebufferTexture2DMultisample, PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEEXTPROC) \
    X(glResolveMultisampleFramebufferAPPLE, PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC) \
    X(glDebugMessageControl, PFNGLDEBUGMESSAGECONTROLPROC) \
    X(glDebugMessageCallback, PFNGLDEBUGMESSAGECALLBACKPROC) \
    X(glDebugMessageInsert, PFNGLDEBUGMESSAGEINSERTPROC) \
    X(glObjectLabel, PFNGLOBJECTLABELPROC) \
    X(glGetObjectLabel, PFNGLGETOBJECTLABELPROC) \
    X(glPushDebugGroup, PFNGLPUSHDEBUGGROUPPROC) \
    X(glPopDebugGroup, PFNGLPOPDEBUGGROUPPROC) \
    X(glPushGroupMarkerEXT, PFNGLPUSHGROUPMARKEREXTPROC) \
    X(glPopGroupMarkerEXT, PFNGLPOPGROUPMARKEREXTPROC) \
    X(glLabelObjectEXT, PFNGLLABELOBJECTEXTPROC) \
    X(glGetObjectLabelEXT, PFNGLGETOBJECTLABELEXTPROC) \
    X(glTexPageCommitment, PFNGLTEXPAGECOMMITMENTEXTPROC) \
    X(glBlendBarrier, PFNGLBLENDBARRIERPROC)

// Gives each listed function its place in the table, counted from 0 in list order:
// kGL_glActiveTexture is 0, kGL_glAttachShader 1, kGL_glBindAttribLocation 2 and kGL_glBindBuffer
// 3. Inserting or moving an X line renumbers the ones behind it, so code should use the names and
// keep no number beyond the build that made it. The enum is unscoped, so the values convert to int
// and can index Slots() directly.
enum GLEntryPointIndex
{
// Pastes the prefix onto the name and drops the type, so X(glFlush, PFNGLFLUSHPROC) becomes
// kGL_glFlush followed by a comma. The prefix keeps the enumerator from clashing with a function
// declared under the plain GL name when prototypes are on.
#define VELMO_GLES_ENUM(name, type) kGL_##name,
    // The expansion ends with a comma, which lets kGLEntryPointCount follow as one more
    // enumerator. It gets the value after the last index and so equals the number of X lines
    // without being kept by hand.
    VELMO_GLES_ENTRY_POINTS(VELMO_GLES_ENUM)
#undef VELMO_GLES_ENUM
    kGLEntryPointCount
};

// Holds one typed pointer per listed function, so a call through a member is checked against that
// type. Slots() views the same memory as an array of void*, where the compiler checks nothing: a
// wrong type in the list shows itself first when the call is made. That view needs the members to
// be plain pointers lying back to back from the start of the object, so add no other data member,
// base class with data or virtual function.
struct GLFunctionTable
{
// The null initialiser makes an unfilled slot recognisable. GL functions depend on version and
// extensions, so a slot can stay null on a given driver, and calling through it is undefined; test
// the slot or the matching capability first.
#define VELMO_GLES_SLOT(name, type) type name = nullptr;
    // Members are laid out in the order they are declared, so this must expand the same list as
    // the enum. With eight-byte pointers glBindBuffer, index 3, starts at byte 24, which is where
    // Slots() + 3 points.
    VELMO_GLES_ENTRY_POINTS(VELMO_GLES_SLOT)
#undef VELMO_GLES_SLOT

    void** Slots() { return reinterpret_cast<void**>(this); }
};
// Guards the array view at compile time. With eight-byte pointers an extra int member would grow
// the struct by eight bytes, counting alignment, and a virtual function would add a hidden
// pointer; either stops the build. It also fails where function pointers and void* differ in size.
// Order and pointer types lie outside what it tests.
static_assert(sizeof(GLFunctionTable) == kGLEntryPointCount * sizeof(void*), "one pointer per slot");

