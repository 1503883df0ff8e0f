/*
 * Resolves each bone id to its node index in the avatar skeleton and stops at the first id that
 * has no node.
 */
#include "Runtime/Animator/KinetraAnimation.h"

#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Logging/LogAssert.h"

bool BindSkinBones(const SkinBoneSource& source, const uint32_t* boneIds, int count, uint16_t* outIndices)
{
    if (source.hasTransformHierarchy || source.avatar == nullptr)
        return false;
    const kinetra::Skeleton* skeleton = source.avatar->m_AvatarSkeleton.Get();
    // Slots are written as ids resolve, so a failure on the third id leaves the first two already
    // overwritten.
    for (int i = 0; i < count; ++i)
    {
        // A null skeleton gives -1, so it ends in the same error as an unknown id.
        const int32_t node = skeleton != nullptr ? kinetra::FindSkeletonNodeById(*skeleton, boneIds[i]) : -1;
        if (node < 0)
        {
            ErrorStringObjectFormat(source.avatarInstanceID,
                                    "The input bones do not match the skeleton of the Avatar(%s).\nPlease check if the Avatar is "
                                    "generated in optimized mode, or if the Avatar is valid for the attached SkinnedMeshRenderer.",
                                    source.avatarName != nullptr ? source.avatarName : "NULL");
            return false;
        }
        outIndices[i] = uint16_t(node);
    }
    return true;
}
