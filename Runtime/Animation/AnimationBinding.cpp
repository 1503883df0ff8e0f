#include "Runtime/Animation/AnimationBinding.h"

#include <cstring>

#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Utilities/Hashes.h"

uint32_t CurveIDHash(const char* path, int32_t classID, const char* attribute)
{
    uint32_t crc = CRC32Begin();
    crc = CRC32Feed(crc, path, std::strlen(path));
    crc = CRC32Feed(crc, &classID, sizeof(classID));
    crc = CRC32Feed(crc, attribute, std::strlen(attribute));
    const uint32_t hash = CRC32Done(crc);
    // 0 and 1 are the set's empty and deleted keys' hashes.
    return hash < 2 ? hash + 2 : hash;
}

bool CurveIDEqual::operator()(const CurveID& a, const CurveID& b) const
{
    return a.hash == b.hash && a.classID == b.classID && a.script == b.script && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.attribute, b.attribute) == 0;
}

CurveIDSet::CurveIDSet() : m_Indices(1024)
{
    CurveID empty;
    empty.path = "";
    empty.attribute = "";
    empty.classID = -1;
    empty.hash = 0;
    m_Indices.set_empty_key(empty);
    CurveID deleted = empty;
    deleted.hash = 1;
    m_Indices.set_deleted_key(deleted);
}

int32_t CurveIDSet::Insert(const CurveID& id)
{
    const auto [it, inserted] = m_Indices.insert({id, int32_t(m_Keys.size())});
    if (inserted)
        m_Keys.push_back(id);
    return it->second;
}

int32_t CurveIDSet::Find(const CurveID& id) const
{
    const auto it = m_Indices.find(id);
    return it != m_Indices.end() ? it->second : -1;
}

namespace
{
const uint32_t kPositionFlag = 1u << 0;
const uint32_t kRotationFlag = 1u << 1;
const uint32_t kScaleFlag = 1u << 3;

bool ResolveTransformAttribute(const char* attribute, LegacyBoundCurve& bound, uint32_t& flag)
{
    static const struct
    {
        const char* name;
        LegacyBindKind kind;
        uint32_t flag;
    } kAttributes[] = {{"m_LocalPosition", kBindTransformPosition, kPositionFlag},
                       {"m_LocalRotation", kBindTransformRotation, kRotationFlag},
                       {"m_LocalScale", kBindTransformScale, kScaleFlag},
                       {"m_LocalEuler", kBindTransformEuler, kRotationFlag}};
    for (const auto& entry : kAttributes)
        if (std::strcmp(attribute, entry.name) == 0)
        {
            bound.typeWord = uint32_t(entry.kind);
            flag = entry.flag;
            return true;
        }
    return false;
}

void CollectMarked(Transform& transform, const dynamic_array<Transform*, kMemTempAlloc>& marked,
                   dynamic_array<Transform*, kMemAnimation>& out)
{
    if (std::find(marked.begin(), marked.end(), &transform) != marked.end())
        out.push_back(&transform);
    for (int i = 0; i < transform.GetChildCount(); ++i)
        CollectMarked(transform.GetChild(i), marked, out);
}
}

void BindLegacyCurves(const CurveIDSet& keys, Transform& root, LegacyBindingResult& result)
{
    result.boundCurves.assign(keys.size(), LegacyBoundCurve());
    result.animatedTransforms.clear();
    result.animatedTransformFlags = 0;
    dynamic_array<Transform*, kMemTempAlloc> marked;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const CurveID& key = keys[i];
        Transform* target = root.FindByPath(key.path, false);
        if (target == nullptr)
            continue;
        GameObject* gameObject = target->GetGameObjectPtr();
        LegacyBoundCurve bound;
        if (key.classID == kClassTransform)
        {
            uint32_t flag = 0;
            if (!ResolveTransformAttribute(key.attribute, bound, flag))
                continue;
            bound.targetObject = target;
            result.animatedTransformFlags |= flag;
            if (std::find(marked.begin(), marked.end(), target) == marked.end())
                marked.push_back(target);
        }
        else if (key.classID == kClassGameObject && std::strcmp(key.attribute, "m_IsActive") == 0 && gameObject != nullptr)
        {
            bound.typeWord = kBindGameObjectActive;
            bound.targetObject = gameObject;
        }
        else
            continue;
        bound.targetInstanceID = bound.targetObject->GetInstanceID();
        result.boundCurves[i] = bound;
    }
    if (!marked.empty())
        CollectMarked(root, marked, result.animatedTransforms);
}
