#pragma once
// Plain enums of transforms: change-mask bits, transform-type bits and the
// re-parenting modes.
#include <cstdint>

// Bits a transform change carries, delivered as the int data of
// "OnTransformChanged".
enum TransformChangeMask : int
{
    kPositionChanged = 0x01,
    kRotationChanged = 0x02,
    kScaleChanged = 0x08,
    kCallerChangeBit = 0x10,      // never set by the transform; passed through for callers
    kParentChanged = 0x20,
    kEngineUpdateChanged = 0x40,  // engine bookkeeping, not a setter
    kSiblingOrderChanged = 0x80,
    kFromAncestorChanged = 0x100, // an ancestor changed; this transform's own values did not

    kPositionRotationChanged = kPositionChanged | kRotationChanged,
    // A scale change is reported with position and rotation: every point moves.
    kTRSChanged = kPositionChanged | kRotationChanged | kScaleChanged,
};

// Bits describing a world matrix (and, per transform, its local scale).
enum TransformType : uint8_t
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
    kOddNegativeScaleTransform = 4,
};

// Transform::SetParent modes.
enum SetParentMode : int
{
    kWorldPositionStays = 1, // keep world position, rotation and (the diagonal of the) scale
    kLocalPositionStays = 2, // keep the local values
};
