#pragma once
// The skin-bone binding the animation module offers skinned meshes: the
// avatar skeleton node of each bone id (the module's BindSkeletonIndices
// forwards here with the animator's source).
#include <cstdint>

#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

// What the binding needs of an animator.
struct SkinBoneSource
{
    bool hasTransformHierarchy = true;
    const kinetra::AvatarConstant* avatar = nullptr; // null: no avatar
    const char* avatarName = nullptr;                // null reads "NULL"
    InstanceID avatarInstanceID = 0;
};

// False for a source with a transform hierarchy or without avatar; else each
// id's skeleton node index into out. The first id without a node logs one
// error and answers false; zero bones answer true.
bool BindSkinBones(const SkinBoneSource& source, const uint32_t* boneIds, int count, uint16_t* outIndices);
