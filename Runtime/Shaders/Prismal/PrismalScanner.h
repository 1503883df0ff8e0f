#pragma once
// The Prismal scanner: a longest-match scanner with nine modes over one
// buffer. One scan at a time; the state is process-wide.
#include <cstddef>
#include <cstdint>

class StackAllocator;

namespace Prismal
{
// Token kinds; 1-255 are single-character tokens (the byte itself).
enum TokenKind
{
    kTokEnd = 0,
    kTokIdentifier = 256,
    kTokString,
    kTokReference,
    kTokNumber,
    // Structure.
    kTokShader,
    kTokProperties,
    kTokSubShader,
    kTokCategory,
    kTokFallback,
    kTokDependency,
    kTokCustomEditor,
    kTokPass,
    kTokUsePass,
    kTokGrabPass,
    kTokName,
    kTokTags,
    kTokLOD,
    // Property types; "Float" and "Int" are one kind.
    kTokRange,
    kTokFloat,
    kTokVector,
    kTokColor,
    kTokTextureDimension, // value: 2, 3, 4, 5
    kTokOn,
    kTokOff,
    // Render state.
    kTokZWrite,
    kTokZTest,
    kTokAlphaTest,
    kTokAlphaToMask,
    kTokColorMask,
    kTokCull,
    kTokOffset,
    kTokBlend,
    kTokBlendOp,
    kTokStencil,
    kTokFog,
    kTokLighting,
    kTokSeparateSpecular,
    kTokMaterial,
    kTokColorMaterial,
    kTokBindChannels,
    kTokBind,
    kTokSetTexture,
    kTokAmbient,
    kTokDiffuse,
    kTokSpecular,
    kTokEmission,
    kTokShininess,
    kTokCullMode, // value
    kTokProgram,
    kTokSubProgram,
    kTokGpuProgramID,
    // Program data.
    kTokGpuProgramIndex,
    kTokKeywords,
    kTokConstBuffer,
    kTokBindCB,
    kTokSetBuffer,
    kTokMatrix,
    kTokMatrixHalf,
    kTokVectorInt,
    kTokScalarInt,
    kTokVectorBool,
    kTokScalarBool,
    kTokVectorHalf,
    kTokScalarHalf,
    kTokVectorShort,
    kTokScalarShort,
    // Value words.
    kTokBlendFactor,
    kTokBlendOperation,
    kTokCompareFunction,
    // Stencil block.
    kTokRef,
    kTokReadMask,
    kTokWriteMask,
    kTokComp,
    kTokCompFront,
    kTokCompBack,
    kTokStencilPass,
    kTokFail,
    kTokZFail,
    kTokPassFront,
    kTokFailFront,
    kTokZFailFront,
    kTokPassBack,
    kTokFailBack,
    kTokZFailBack,
    kTokStencilOperation,
    // Fog block ("Color" and "Range" are the Main kinds).
    kTokMode,
    kTokDensity,
    kTokFogMode,
    // Arguments.
    kTokColorMaterialMode,
    kTokBindTarget,
    kTokColorMaskValue,
    // Texture block.
    kTokConstantColor,
    kTokCombine,
    kTokOne,
    kTokQuad,
    kTokDouble,
    kTokLerp,
    kTokDot3,
    kTokDot3RGBA,
    kTokLightmapMode,
    kTokTexGen,
    kTokCombinerSource,
    kTokTexGenMode,
};

enum ScannerMode
{
    kModeMain = 0,
    kModeTextureBlock,
    kModeFogBlock,
    kModeStencilBlock,
    kModeColorMaterialArgument,
    kModeTexGenArgument,
    kModeBindTargetArgument,
    kModeComparisonArgument,
    kModeColorMaskArgument,
};

// The value of the last token: an integer, a float or a text in the parse's
// string storage.
struct TokenValue
{
    int32_t integer = 0;
    float number = 0.0f;
    char* text = nullptr;
};

TokenValue& GetTokenValue();
int GetScannerLine();

// Texts of tokens: from the parse's string storage when one is installed
// (the parse driver's), else from the shader label.
char* CopyTokenText(const char* text, size_t length);
void FreeTokenText(char* text);
void SetTokenTextStorage(StackAllocator* storage);
}

void PrismalScanBuffer(const char* bytes, size_t length);
int PrismalLex();
void PrismalEndScan();
