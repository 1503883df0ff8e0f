#pragma once
// Legacy curve binding: every distinct curve of an Animation component's
// clips becomes one CurveID in a dense hash set, and each is resolved once
// into a LegacyBoundCurve, a prepared record through which a sampled value is
// written. Binding never logs: what cannot be resolved stays unbound.
#include <cstdint>

#include <sparsehash/dense_hash_map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Meshes/MeshAnimation.h"

class Object;
class ScriptAsset;
class Transform;

// Path hash, class, attribute and script of one curve; the strings belong to
// the clip that supplied the curve.
struct CurveID
{
    const char* path = nullptr;
    int32_t classID = 0;
    const char* attribute = nullptr;
    ScriptAsset* script = nullptr;
    uint32_t hash = 0;
};

// H(path) xor 4 xor H(attribute) with the string hash H below (the class
// takes part in equality only); results below 2 become 2, as 0 and 1 are the
// set's empty and deleted keys.
uint32_t CurveIDHash(const char* path, const char* attribute);
uint32_t CurveIDStringHash(const char* text);

struct CurveIDHasher
{
    size_t operator()(const CurveID& id) const { return id.hash; }
};
struct CurveIDEqual
{
    bool operator()(const CurveID& a, const CurveID& b) const;
};

// Keys in first-seen order, each with its index.
class CurveIDSet
{
public:
    CurveIDSet();
    // The key's index, a new one for a key not seen before.
    int32_t Insert(const CurveID& id);
    // -1 when absent.
    int32_t Find(const CurveID& id) const;
    size_t size() const { return m_Keys.size(); }
    const CurveID& operator[](size_t index) const { return m_Keys[index]; }

private:
    google::dense_hash_map<CurveID, int32_t, CurveIDHasher, CurveIDEqual> m_Indices;
    dynamic_array<CurveID, kMemAnimation> m_Keys;
};

enum LegacyBindKind : int32_t
{
    kUnbound = 0,
    kBindTransformPosition = 1,
    kBindTransformRotation = 2,
    kBindTransformScale = 3,
    kBindTransformEuler = 4,
    kBindFloat = 5,
    kBindBool = 6,
    kBindBlendShape = 7,
    kBindGameObjectActive = 8,
    kBindCustom = 9,
    kBindMaterialReference = 10,
    kBindSpriteReference = 11,
    kBindMaterialFloat = 12,
    kBindMaterialVectorComponent = 13,
    kBindMaterialTextureST = 14,
};

// A zeroed record (kind 0) is unbound: its samples are dropped.
struct LegacyBoundCurve
{
    InstanceID targetInstanceID = 0;
    void* valueAddress = nullptr;
    // Bits 0-3 the kind.
    uint32_t typeWord = 0;
    Object* targetObject = nullptr;
    // The generic bound value of kind 9.
    BoundCurve custom;

    LegacyBindKind GetKind() const { return LegacyBindKind(typeWord & 0xF); }
    // Kind 7: the blend-shape index; kinds 12-14: the property ID and the
    // component, and the material index kept in the value address.
    uint32_t GetBlendShapeIndex() const { return typeWord >> 4; }
    int32_t GetPropertyID() const { return int32_t((typeWord >> 4) & 0xFFFFFFu); }
    int GetComponent() const { return int(typeWord >> 28); }
    uint32_t GetMaterialIndex() const { return uint32_t(reinterpret_cast<uintptr_t>(valueAddress)); }
};

// What BindLegacyCurves gives the component besides the bound curves.
struct LegacyBindingResult
{
    dynamic_array<LegacyBoundCurve, kMemAnimation> boundCurves;
    dynamic_array<Transform*, kMemAnimation> animatedTransforms;
    // Bit 0 positions, bit 1 rotations, bit 3 scales.
    uint32_t animatedTransformFlags = 0;
};

// One bound curve per key, in key order, resolved below root.
void BindLegacyCurves(const CurveIDSet& keys, Transform& root, LegacyBindingResult& result);

// The name-based resolver of one curve on its target object (the component,
// or the game object for class 1); false leaves it unbound. Script fields
// take the managed instance's address: safe only because the collector never
// moves objects.
bool ResolveLegacyAttribute(ClassID classID, Object& target, const char* attribute, void*& valueAddress, uint32_t& typeWord);

// Stores one sampled value into a non-transform target; false when nothing
// was written (transform and reference kinds, a missing material).
bool WriteLegacyBoundValue(const LegacyBoundCurve& bound, float value);

// Frees the type trees the resolver generated (class clean-up).
void ClearLegacyTypeTreeCache();

// What material property curves need of materials, which lie above this
// module; installed by the player.
struct LegacyAnimationMaterialServices
{
    void (*setFloat)(InstanceID material, int32_t name, float value);
    void (*setVectorComponent)(InstanceID material, int32_t name, int component, float value);
    void (*setTextureScaleOffsetComponent)(InstanceID material, int32_t name, int component, float value);
};
VELMO_SERVICE_RECORD(LegacyAnimationMaterialServices,
                     VELMO_SLOT(LegacyAnimationMaterialServices, setFloat, kSlotEngine),
                     VELMO_SLOT(LegacyAnimationMaterialServices, setVectorComponent, kSlotEngine),
                     VELMO_SLOT(LegacyAnimationMaterialServices, setTextureScaleOffsetComponent, kSlotEngine));
LegacyAnimationMaterialServices& GetLegacyAnimationMaterialServices();
