/*
 * Resolves curve keys, each naming a path, a class, a script and an attribute, to the places where
 * their animated values are written. CurveIDSet gives equal keys one index; BindLegacyCurves walks
 * the set in that order, finds the object behind each key and fills the result slot of the same
 * index. ResolveLegacyAttribute picks the write kind, trying special attributes before the field
 * offsets of a type tree. WriteLegacyBoundValue later acts on that kind for one float. Generated
 * type trees are shared between calls until ClearLegacyTypeTreeCache, and material writes fail
 * until the services record is filled.
 */
#include "Runtime/Animation/AnimationBinding.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"

uint32_t CurveIDStringHash(const char* text)
{
    uint32_t h = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        // The char is sign-extended, so bytes from 0x80 up subtract; an unsigned char here would
        // change the hash of non-ASCII names. "ab" gives 0x61, then 0x610 + 0x62 = 0x672.
        const uint32_t t = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*c)));
        const uint32_t g = t & 0xF0000000u;
        // Folds the top four bits back into bits 4 to 7 and clears them, so the result stays below
        // 0x10000000 and the next shift loses nothing.
        h = (t ^ (g >> 24)) & ~g;
    }
    return h;
}

uint32_t CurveIDHash(const char* path, const char* attribute)
{
    const uint32_t hash = CurveIDStringHash(path) ^ 4u ^ CurveIDStringHash(attribute);
    // 0 and 1 are the hashes of the empty and deleted keys of CurveIDSet, so real keys start at 2.
    // Class and script are not hashed: keys differing only in those collide and are told apart by
    // CurveIDEqual.
    return hash < 2 ? 2 : hash;
}

bool CurveIDEqual::operator()(const CurveID& a, const CurveID& b) const
{
    // The integer and pointer tests come first, so the string compares run just for keys that
    // already agree on everything else.
    return a.hash == b.hash && a.classID == b.classID && a.script == b.script && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.attribute, b.attribute) == 0;
}

CurveIDSet::CurveIDSet() : m_Indices(1024)
{
    // The two marker keys differ in hash alone, which CurveIDEqual compares; class -1 and the
    // reserved hashes keep them apart from keys hashed by CurveIDHash.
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
    // The candidate index is the current key count. A duplicate leaves the map and m_Keys as they
    // are and gets its first index back, so indices are dense and follow first insertion.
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

// Matches whole names, so "m_LocalPosition.x" is not found here. On failure bound and flag are
// left untouched, which is why callers start flag at 0. Quaternion and Euler curves share the
// rotation flag but keep different kinds.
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

// Generated type trees by class; class 114 trees depend on the script and
// are never kept.
// Few classes are animated by name: a short list searched in order.
typedef dynamic_array<std::pair<ClassID, TypeTree*>, kMemAnimation> TypeTreeMap;
TypeTreeMap* s_TypeTrees = nullptr;
LegacyAnimationMaterialServices s_MaterialServices;

// Returns either scratch or a cached tree, so scratch must outlive the use of the result. The
// cached tree comes from the first object seen of a class and serves later ones too. The list
// holds pointers, so its growth does not move trees already handed out.
const TypeTree& TypeTreeOf(Object& target, TypeTree& scratch)
{
    const ClassID classID = target.GetClassID();
    const RegisteredClass* record = LookupClassRecord(classID);
    const int32_t size = record != nullptr ? int32_t(record->size) : 0;
    if (IsDerivedFrom(classID, kClassScriptBehaviour))
    {
        GenerateTypeTree(target, size, scratch, kNoTransferOptions);
        return scratch;
    }
    if (s_TypeTrees == nullptr)
        s_TypeTrees = VELMO_NEW(TypeTreeMap, kMemAnimation)();
    for (const auto& entry : *s_TypeTrees)
        if (entry.first == classID)
            return *entry.second;
    TypeTree* tree = VELMO_NEW(TypeTree, kMemAnimation)(kMemAnimation);
    GenerateTypeTree(target, size, *tree, kNoTransferOptions);
    s_TypeTrees->push_back({classID, tree});
    return *tree;
}

// Parses the text alone; whether the material slot exists is checked at write time. "[2]._Color.g"
// gives material 2, property "_Color" and component 1; without a bracket the material is 0.
bool ResolveMaterialAttribute(const char* attribute, void*& valueAddress, uint32_t& typeWord)
{
    valueAddress = nullptr;
    typeWord = 0;
    uint32_t material = 0;
    const char* rest = attribute;
    if (attribute[0] == '[')
    {
        material = uint32_t(std::strtoul(attribute + 1, nullptr, 10));
        const char* dot = std::strchr(attribute, '.');
        if (dot == nullptr)
            return false;
        rest = dot + 1;
    }
    const char* dot = std::strchr(rest, '.');
    const size_t length = std::strlen(attribute);
    const char last = length != 0 ? attribute[length - 1] : '\0';
    uint32_t kind = kBindMaterialFloat;
    uint32_t component = 0;
    if (dot != nullptr)
    {
        const char selector = dot[1];
        const bool selectorIsLast = dot + 2 == attribute + length;
        switch (selector)
        {
            // 'r' must end the attribute, so "_Color.r" passes and "_Color.rgb" is refused.
            case 'r':
                if (!selectorIsLast)
                    return false;
                component = 0;
                break;
            case 'g': component = 1; break;
            case 'b': component = 2; break;
            case 'a': component = 3; break;
            case 'x': component = 0; break;
            case 'y': component = 1; break;
            case 'z': component = 2; break;
            case 'w': component = 3; break;
            // Scale takes components 0 and 1, offset 2 and 3, chosen by the last letter:
            // "_MainTex.offset.y" gives 3.
            case 's': component = last == 'x' ? 0 : 1; break;
            case 'o': component = last == 'x' ? 2 : 3; break;
            default: return false;
        }
        kind = selector == 's' || selector == 'o' ? kBindMaterialTextureST : kBindMaterialVectorComponent;
    }
    const core_string name = dot != nullptr ? core_string(rest, size_t(dot - rest)) : core_string(rest);
    const int32_t property = FastPropertyName::IndexOf(name.c_str());
    // Packs the kind into bits 0 to 3, the property index into bits 4 to 27 and the component from
    // bit 28. The mask keeps a large or negative index out of the component bits.
    typeWord = kind | ((uint32_t(property) & 0xFFFFFFu) << 4) | (component << 28);
    // Holds the material number, not a pointer; it must not be dereferenced for the material
    // kinds.
    valueAddress = reinterpret_cast<void*>(uintptr_t(material));
    return true;
}

bool ResolveFieldAttribute(Object& target, const char* attribute, void*& valueAddress, uint32_t& typeWord)
{
    TypeTree scratch(kMemAnimation);
    const TypeTree& tree = TypeTreeOf(target, scratch);
    const int node = tree.FindChildByPath(0, attribute);
    if (node == TypeTree::kNone)
        return false;
    const int32_t offset = tree.ByteOffset(node);
    // Has to come before the high-bit test below, because -1 has that bit set as well and would
    // pass for a script offset.
    if (offset == -1)
        return false;
    const char* type = tree.TypeName(node);
    uint32_t kind = kUnbound;
    if (std::strcmp(type, "float") == 0)
        kind = kBindFloat;
    else if (std::strcmp(type, "bool") == 0 ||
             (std::strcmp(type, "UInt8") == 0 && (tree.NodeAt(node).m_MetaFlag & kTreatIntegerValueAsBooleanFlag) != 0))
        kind = kBindBool;
    else if (std::strcmp(type, "PPtr<Material>") == 0)
        kind = kBindMaterialReference;
    else if (std::strcmp(type, "PPtr<Sprite>") == 0)
        kind = kBindSpriteReference;
    // Fields of other types, such as integers without the boolean flag, cannot be bound. The two
    // reference kinds do resolve, but WriteLegacyBoundValue returns false for them.
    if (kind == kUnbound)
        return false;
    uint8_t* base = reinterpret_cast<uint8_t*>(&target);
    // The high bit means the offset counts from the script instance instead of the native object:
    // 0x80000010 is byte 16 of the instance. Without an instance the bind fails.
    if ((uint32_t(offset) & 0x80000000u) != 0)
    {
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(&target);
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            return false;
        base = reinterpret_cast<uint8_t*>(behaviour->GetInstance());
    }
    // A raw address into the object or its script instance, so the binding is valid just as long
    // as that memory stays in place.
    valueAddress = base + (uint32_t(offset) & 0x7FFFFFFFu);
    typeWord = kind;
    return true;
}

// Visits a parent before its children, so the output is in hierarchy order whatever the order of
// the curves.
void CollectMarked(Transform& transform, const dynamic_array<Transform*, kMemTempAlloc>& marked,
                   dynamic_array<Transform*, kMemAnimation>& out)
{
    if (std::find(marked.begin(), marked.end(), &transform) != marked.end())
        out.push_back(&transform);
    for (int i = 0; i < transform.GetChildCount(); ++i)
        CollectMarked(transform.GetChild(i), marked, out);
}
}

LegacyAnimationMaterialServices& GetLegacyAnimationMaterialServices()
{
    return s_MaterialServices;
}

// Bound curves hold addresses, not trees, so they survive this. Resetting the pointer lets a
// second call do nothing and the next TypeTreeOf start a new list.
void ClearLegacyTypeTreeCache()
{
    if (s_TypeTrees == nullptr)
        return;
    for (auto& entry : *s_TypeTrees)
        VELMO_DELETE(entry.second, kMemAnimation);
    VELMO_DELETE(s_TypeTrees, kMemAnimation);
    s_TypeTrees = nullptr;
}

bool ResolveLegacyAttribute(ClassID classID, Object& target, const char* attribute, void*& valueAddress, uint32_t& typeWord)
{
    // typeWord is read before it is written, so callers must pass it initialised; a custom binding
    // is already complete and is left as it is.
    if ((typeWord & 0xF) == kBindCustom)
        return true;
    if (classID == kClassGameObject && std::strcmp(attribute, "m_IsActive") == 0)
    {
        typeWord = kBindGameObjectActive;
        return true;
    }
    if (classID == kClassTransform)
    {
        uint32_t flag = 0;
        LegacyBoundCurve bound;
        if (ResolveTransformAttribute(attribute, bound, flag))
        {
            // Written as whole vectors by the component, not through an address.
            typeWord = bound.typeWord;
            valueAddress = nullptr;
            return true;
        }
    }
    // Returns even on failure: the target is a renderer here, so a field lookup would search the
    // renderer's own fields.
    if (classID == kClassMaterial)
        return ResolveMaterialAttribute(attribute, valueAddress, typeWord);
    if (classID == kClassSkinnedMeshRenderer && std::strncmp(attribute, "blendShape.", 11) == 0)
    {
        SkinnedMeshRenderer* renderer = ObjectCast<SkinnedMeshRenderer>(&target);
        Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
        // 11 is the length of "blendShape.", so the rest is the channel name. Channel 3 is packed
        // as 0x30 above the kind; an unknown channel falls through to the field lookup.
        const int channel = mesh != nullptr ? mesh->GetBlendShapeData().GetChannelIndex(attribute + 11) : -1;
        if (channel >= 0)
        {
            typeWord = kBindBlendShape | (uint32_t(channel) << 4);
            valueAddress = nullptr;
            return true;
        }
    }
    return ResolveFieldAttribute(target, attribute, valueAddress, typeWord);
}

// Returns false when nothing was written. The casts trust that targetObject matches the kind, as
// BindLegacyCurves sets them together.
bool WriteLegacyBoundValue(const LegacyBoundCurve& bound, float value)
{
    // Switches turn on outside -0.001 to 0.001: 0.0005 is off, -0.5 is on, and NaN is off since
    // both compares fail.
    const bool on = value > 0.001f || value < -0.001f;
    switch (bound.GetKind())
    {
        case kBindFloat:
            *static_cast<float*>(bound.valueAddress) = value;
            return true;
        case kBindBool:
            *static_cast<uint8_t*>(bound.valueAddress) = on ? 1 : 0;
            return true;
        case kBindBlendShape:
            static_cast<SkinnedMeshRenderer*>(bound.targetObject)->SetBlendShapeWeight(bound.GetBlendShapeIndex(), value);
            return true;
        case kBindGameObjectActive:
            static_cast<GameObject*>(bound.targetObject)->SetActive(on);
            return true;
        case kBindCustom:
            WriteBoundFloat(bound.custom, value);
            return true;
        case kBindMaterialFloat:
        case kBindMaterialVectorComponent:
        case kBindMaterialTextureST:
        {
            Renderer* renderer = static_cast<Renderer*>(bound.targetObject);
            const uint32_t index = bound.GetMaterialIndex();
            // Checks the range and the empty slot first, so no material is instantiated for a slot
            // that has none.
            if (index >= uint32_t(renderer->GetMaterialCount()) || renderer->GetMaterial(int(index)) == 0)
                return false;
            const InstanceID material = renderer->GetAndAssignInstantiatedMaterial(int(index), false);
            const LegacyAnimationMaterialServices& services = s_MaterialServices;
            if (material == 0 || services.setFloat == nullptr)
                return false;
            if (bound.GetKind() == kBindMaterialFloat)
                services.setFloat(material, bound.GetPropertyID(), value);
            else if (bound.GetKind() == kBindMaterialVectorComponent)
                services.setVectorComponent(material, bound.GetPropertyID(), bound.GetComponent(), value);
            else
                services.setTextureScaleOffsetComponent(material, bound.GetPropertyID(), bound.GetComponent(), value);
            return true;
        }
        default:
            return false;
    }
}

namespace
{
// The object a key's values live on: the game object, its renderer for
// material properties, the script behaviour of the key's script, or the first
// component of the class.
Object* ChooseTarget(const CurveID& key, Transform& transform)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    if (key.classID == kClassGameObject)
        return gameObject;
    // Material curves are bound to the renderer, which is the type WriteLegacyBoundValue casts to
    // for the material kinds.
    if (key.classID == kClassMaterial)
        return FindComponentOfClass(transform, kClassRenderer);
    if (key.classID == kClassScriptBehaviour)
        return FindScriptBehaviourFor(transform, static_cast<Object*>(key.script));
    return FindComponentOfClass(transform, key.classID);
}

// Keys of this class are bound through CurveBindingCache rather than ResolveLegacyAttribute.
const ClassID kGenericRouteClass = 108;
}

void BindLegacyCurves(const CurveIDSet& keys, Transform& root, LegacyBindingResult& result)
{
    // One slot per key, filled with defaults. A key that fails to resolve is skipped and keeps its
    // default slot, so later keys still land on their own index.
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
        LegacyBoundCurve bound;
        if (key.classID == kGenericRouteClass)
        {
            CurveBindingCache* cache = CurveBindingCache::Get();
            if (cache == nullptr)
                continue;
            Object* script = static_cast<Object*>(key.script);
            const GenericBinding generic =
                cache->MakeGenericBinding(key.path, key.classID, script != nullptr ? script->GetInstanceID() : 0, key.attribute, false);
            // The null test matters as well as the result, because the target is dereferenced for
            // its instance ID below.
            if (cache->BindGenericBinding(generic, *target, bound.custom) == kNotBound || bound.custom.targetObject == nullptr)
                continue;
            bound.typeWord = kBindCustom;
            bound.targetObject = bound.custom.targetObject;
        }
        else
        {
            Object* object = ChooseTarget(key, *target);
            if (object == nullptr || !ResolveLegacyAttribute(key.classID, *object, key.attribute, bound.valueAddress, bound.typeWord))
                continue;
            bound.targetObject = object;
        }
        if (key.classID == kClassTransform)
        {
            // Any transform value marks the transform for its change
            // notification; the four named ones also say what changed.
            uint32_t flag = 0;
            LegacyBoundCurve ignored;
            if (ResolveTransformAttribute(key.attribute, ignored, flag))
                result.animatedTransformFlags |= flag;
            // Lists a transform once however many curves drive it, which keeps the list short for
            // the search CollectMarked makes at every transform.
            if (std::find(marked.begin(), marked.end(), target) == marked.end())
                marked.push_back(target);
        }
        bound.targetInstanceID = bound.targetObject->GetInstanceID();
        result.boundCurves[i] = bound;
    }
    // Without transform curves the walk over the whole hierarchy is skipped.
    if (!marked.empty())
        CollectMarked(root, marked, result.animatedTransforms);
}
