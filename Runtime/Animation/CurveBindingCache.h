#pragma once
// Hash-based curve binding: a GenericBinding (CRC-32 of path and attribute)
// is resolved on a target transform into a BoundCurve, through per-class
// tables of field hashes built from the classes' type trees, and through the
// custom bindings other modules register for values that are not plain
// fields. One cache per process, main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Meshes/MeshAnimation.h"

class Object;
class Transform;
struct ScriptingClass;

// Value types the bind operations answer, besides referenced class IDs.
enum : int32_t
{
    kBoundValueBool = 100001,
    kBoundValueFloat = 100002,
    kNotBound = -1,
};

// Kinds of a BoundCurve that the cache writes itself.
enum : int32_t
{
    kBoundKindFloat = 5,
    kBoundKindBool = 6,
    kBoundKindGameObjectActive = 7,
    kBoundKindAnimatorCurve = 8,
    kBoundKindScriptReference = 9,
};

// Field meta flags the binding reads.
enum : uint32_t
{
    kTreatIntegerValueAsBooleanFlag = 1u << 8,
    kNotAnimatableFlag = 1u << 23,
};

struct ClassBindingEntry
{
    uint32_t hash;
    int32_t offset;
    int32_t kind;
    int32_t referencedClassID;
};

// The animatable fields of one class (or script class), sorted by hash.
struct ClassBindingTable
{
    ScriptingClass* scriptClass = nullptr;
    ClassID classID = 0;
    dynamic_array<ClassBindingEntry, kMemAnimation> entries;

    // The first entry of the hash, or null.
    const ClassBindingEntry* Find(uint32_t hash) const;
};

// Builds the table of a native component (fields with a plain offset) or of
// a script behaviour (managed fields, offset bit 31 set).
void BuildClassBindingTable(Object& object, bool scriptFields, ClassBindingTable& table);

class CurveBindingCache
{
public:
    enum
    {
        kBindingSlots = 26,
    };

    // Null before Create and after Destroy.
    static CurveBindingCache* Get();
    static void Create();
    static void Destroy();

    // Appends (classID, index) to the registrations (once: a repeated pair
    // only replaces the binding) and stores the binding in slot index; a
    // null binding withdraws the pair.
    void RegisterCustomBinding(ClassID classID, int index, IAnimationBinding* binding);
    const IAnimationBinding* GetCustomBinding(int index) const;

    GenericBinding MakeGenericBinding(const char* path, ClassID classID, InstanceID script, const char* attribute, bool isPPtrCurve) const;
    // The value type, or -1.
    int32_t BindGenericBinding(const GenericBinding& binding, Transform& target, BoundCurve& out);
    int32_t BindGenericReference(const GenericBinding& binding, Transform& target, BoundCurve& out);

    // Frees the script-class tables (their classes may be gone).
    void ClearScriptTables();

    // Through Create and Destroy only.
    CurveBindingCache();
    ~CurveBindingCache();

private:
    int32_t BindCustom(const GenericBinding& binding, Transform& target, BoundCurve& out);
    int32_t LookUp(const ClassBindingTable& table, uint8_t* base, Object& target, const GenericBinding& binding, BoundCurve& out) const;
    const ClassBindingTable& ClassTable(Object& component);
    const ClassBindingTable* ScriptTable(Object& behaviour);

    struct Registration
    {
        ClassID classID;
        int index;
    };
    dynamic_array<Registration, kMemAnimation> m_Registrations;
    IAnimationBinding* m_Bindings[kBindingSlots] = {};
    dynamic_array<ClassBindingTable*, kMemAnimation> m_ClassTables;
    dynamic_array<ClassBindingTable*, kMemAnimation> m_ScriptTables;
    uint32_t m_IsActiveHash;
};

// The game object's first component of classID or a class derived from it.
Object* FindComponentOfClass(Transform& transform, ClassID classID);
// The first script behaviour of the game object whose managed instance is of
// the script's class or derives from it; null without script.
Object* FindScriptBehaviourFor(Transform& transform, Object* script);

float ReadBoundFloat(const BoundCurve& bound);
// Whether the stored value changed (kinds 5 and 6; others answer false).
bool WriteBoundFloat(const BoundCurve& bound, float value);
InstanceID ReadBoundReference(const BoundCurve& bound);
bool WriteBoundReference(const BoundCurve& bound, InstanceID value);

// The module's own custom binding: class 114's "m_Enabled" (index 24).
IAnimationBinding& GetScriptEnabledAnimationBinding();
