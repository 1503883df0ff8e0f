/*
 * Turns a path, class and attribute name into a hashed GenericBinding, resolves it on a
 * transform's game object into a BoundCurve, and reads or writes values through that curve. Plain
 * fields go through tables built on first use from an object's type tree, where the CRC-32 of the
 * dotted field path leads to a byte offset from the component or, for script fields, from the
 * managed instance. Other values go through numbered slots of registered bindings, which must be
 * filled before a binding that names the slot is made or resolved. Script tables are keyed by
 * class pointer and dropped on the script domain event, while native tables live until Destroy.
 */
#include "Runtime/Animation/CurveBindingCache.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Animation/HumanCurveTable.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptObjectOperations.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
CurveBindingCache* s_Cache = nullptr;

uint32_t TextCRC(const char* text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text)));
}

// A free function, so that Create can register and Destroy can unregister the same pointer.
void FreeScriptTables()
{
    if (s_Cache != nullptr)
        s_Cache->ClearScriptTables();
}

bool ScriptClassMatches(ScriptingClass* klass, ScriptingClass* wanted)
{
    // The null tests come before the comparison, as two null classes would otherwise compare
    // equal: a script asset without a class matches no behaviour.
    return klass != nullptr && wanted != nullptr && (klass == wanted || scripting::ClassIsSubclassOf(klass, wanted));
}

// Adds the entries of node's children, each hash continuing the parent's
// CRC-32 state with "." and the field name.
// A script field holding an engine object: the engine class it refers to,
// or -1 (also for script classes, 0 and 114, which no reference curve binds).
int32_t ReferencedEngineClass(ScriptingClass* scriptClass, const char* name, int32_t& offset)
{
    ScriptingField* field = scriptClass != nullptr ? scripting::GetFieldByName(scriptClass, name) : nullptr;
    ScriptingType* type = field != nullptr ? scripting::GetFieldType(field) : nullptr;
    constexpr int kClassTypeKind = 18;
    if (type == nullptr || scripting::GetTypeKind(type) != kClassTypeKind)
        return -1;
    const ClassID classID = GetClassIDForScriptClass(scripting::GetClassFromType(type));
    if (classID == -1 || classID == 0 || classID == kClassScriptBehaviour)
        return -1;
    // Written only on success. CollectEntries stores this runtime offset for references, whereas
    // floats and bools use the offset from the tree.
    offset = scripting::GetFieldOffset(field);
    return classID;
}

// Whether node has children and none of them has children (a reference's
// file and path identifiers).
bool HasOnlyLeafChildren(const TypeTree& tree, int node)
{
    const int first = tree.FirstChild(node);
    // A leaf itself answers false, so a plain integer field is not taken for a reference.
    if (first == TypeTree::kNone)
        return false;
    for (int child = first; child != TypeTree::kNone; child = tree.NextSibling(child))
        if (tree.FirstChild(child) != TypeTree::kNone)
            return false;
    return true;
}

// Walks the tree depth first without assembling path strings. For a child y of a field pos, the
// state after "pos" is fed "." and "y", so the finished hash equals TextCRC("pos.y"), which is
// what MakeGenericBinding stores as the attribute.
void CollectEntries(const TypeTree& tree, int node, uint32_t state, bool topLevel, bool scriptFields, ScriptingClass* scriptClass,
                    ClassBindingTable& table)
{
    for (int child = tree.FirstChild(node); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        // Children of the root start a fresh state and get no leading dot; the state argument is
        // ignored for them.
        uint32_t crc = topLevel ? CRC32Begin() : CRC32Feed(state, ".", 1);
        const char* name = tree.FieldName(child);
        crc = CRC32Feed(crc, name, std::strlen(name));
        const TypeTreeNode& n = tree.NodeAt(child);
        const int32_t offset = tree.ByteOffset(child);
        // An offset of -1 has bit 31 set too, so it must be ruled out before the bit is read as
        // the managed mark.
        const bool managed = offset != -1 && (uint32_t(offset) & 0x80000000u) != 0;
        // Native and managed offsets count from different base addresses, so one table must never
        // hold both.
        const bool offsetFits = offset != -1 && managed == scriptFields;
        if (offsetFits && (n.m_MetaFlag & kNotAnimatableFlag) == 0)
        {
            const char* type = tree.TypeName(child);
            int32_t kind = 0;
            if (std::strcmp(type, "float") == 0)
                kind = kBoundKindFloat;
            else if (std::strcmp(type, "bool") == 0 ||
                     (std::strcmp(type, "UInt8") == 0 && (n.m_MetaFlag & kTreatIntegerValueAsBooleanFlag) != 0))
                kind = kBoundKindBool;
            // Bit 31 is only a mark and is masked off before the offset is stored: 0x80000018
            // becomes 24.
            if (kind != 0)
                table.entries.push_back({CRC32Done(crc), int32_t(uint32_t(offset) & 0x7FFFFFFFu), kind, -1});
            else if (scriptFields && HasOnlyLeafChildren(tree, child))
            {
                int32_t fieldOffset = 0;
                const int32_t referenced = ReferencedEngineClass(scriptClass, name, fieldOffset);
                if (referenced != -1)
                    table.entries.push_back({CRC32Done(crc), fieldOffset, kBoundKindScriptReference, referenced});
            }
        }
        // The descent happens whether or not this field became an entry, so each nested field is
        // judged by its own flags and not by its parent's. The state passed on is the one before
        // CRC32Done.
        CollectEntries(tree, child, crc, false, scriptFields, scriptClass, table);
    }
}

// "m_Enabled" of script behaviours.
class ScriptEnabledAnimationBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override
    {
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(bound.targetObject);
        return behaviour != nullptr ? GetScriptBehaviourPropertyBinding().GetFloatValue(*behaviour) : 0.0f;
    }
    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        if (ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(bound.targetObject))
            GetScriptBehaviourPropertyBinding().SetFloatValue(*behaviour, value);
    }
    void SetObjectValue(const BoundCurve&, InstanceID) const override {}
    InstanceID GetObjectValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core_string& attribute, bool objectReferenceCurve, GenericBinding& out) const override
    {
        if (!GetScriptBehaviourPropertyBinding().Bind(attribute.c_str(), objectReferenceCurve))
            return false;
        // The attribute hash is no longer needed: the slot number that MakeGenericBinding puts in
        // customType is enough to find this binding again.
        out.attribute = 0;
        return true;
    }
    int BindValue(Object& target, const GenericBinding&, BoundCurve&) const override
    {
        // Nothing is stored in the bound curve here; BindCustom fills in the target object
        // afterwards, which the getter and setter above cast back.
        return ObjectCast<ScriptBehaviour>(&target) != nullptr ? int(ScriptBehaviourPropertyBinding::kValueType) : int(kNotBound);
    }
};
// A static object: the cache keeps a plain pointer to a registered binding and does not delete it.
ScriptEnabledAnimationBinding s_ScriptEnabledBinding;
}

IAnimationBinding& GetScriptEnabledAnimationBinding()
{
    return s_ScriptEnabledBinding;
}

const ClassBindingEntry* ClassBindingTable::Find(uint32_t hash) const
{
    // Needs the entries sorted by hash. With hashes 3, 7, 7, 9 a search for 7 stops at the first
    // 7, while a search for 8 stops at 9 and the equality test turns that into null.
    const auto it = std::lower_bound(entries.begin(), entries.end(), hash,
                                     [](const ClassBindingEntry& entry, uint32_t h) { return entry.hash < h; });
    return it != entries.end() && it->hash == hash ? &*it : nullptr;
}

void BuildClassBindingTable(Object& object, bool scriptFields, ClassBindingTable& table)
{
    TypeTree tree(kMemAnimation);
    const RegisteredClass* record = LookupClassRecord(object.GetClassID());
    GenerateTypeTree(object, record != nullptr ? int32_t(record->size) : 0, tree, kNoTransferOptions);
    table.classID = object.GetClassID();
    table.entries.clear();
    ScriptBehaviour* behaviour = scriptFields ? ObjectCast<ScriptBehaviour>(&object) : nullptr;
    // Node 0 is the root; its own name takes no part in any hash.
    CollectEntries(tree, 0, CRC32Begin(), true, scriptFields, behaviour != nullptr ? behaviour->GetClass() : nullptr, table);
    // Stable: of equal hashes the first in field order is found.
    std::stable_sort(table.entries.begin(), table.entries.end(),
                     [](const ClassBindingEntry& a, const ClassBindingEntry& b) { return a.hash < b.hash; });
}

Object* FindComponentOfClass(Transform& transform, ClassID classID)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        if (IsDerivedFrom(gameObject->GetComponentClassIDAtIndex(i), classID))
            return gameObject->GetComponentPtrAtIndex(i);
    return nullptr;
}

Object* FindScriptBehaviourFor(Transform& transform, Object* script)
{
    ScriptAsset* asset = ObjectCast<ScriptAsset>(script);
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (asset == nullptr || gameObject == nullptr)
        return nullptr;
    ScriptingClass* wanted = asset->GetClass();
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        // The static_cast below checks nothing, so components that are not script behaviours have
        // to be skipped first.
        if (!IsDerivedFrom(gameObject->GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
            continue;
        ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(gameObject->GetComponentPtrAtIndex(i));
        // A behaviour without a managed instance is passed over, because BindGenericBinding uses
        // the instance's address as the base of the field offsets.
        if (behaviour->GetInstance() != nullptr && ScriptClassMatches(behaviour->GetClass(), wanted))
            return behaviour;
    }
    return nullptr;
}

CurveBindingCache* CurveBindingCache::Get()
{
    return s_Cache;
}

void CurveBindingCache::Create()
{
    // A repeated call does nothing, which keeps the domain callback from being registered twice.
    if (s_Cache != nullptr)
        return;
    s_Cache = VELMO_NEW(CurveBindingCache, kMemAnimation)();
    GetGlobalEventCallbacks().scriptDomainEvent.Register(&FreeScriptTables);
}

void CurveBindingCache::Destroy()
{
    if (s_Cache == nullptr)
        return;
    // The callback goes first, so that no domain event can reach a cache being deleted. Clearing
    // the pointer afterwards lets Create start again.
    GetGlobalEventCallbacks().scriptDomainEvent.Unregister(&FreeScriptTables);
    VELMO_DELETE(s_Cache, kMemAnimation);
    s_Cache = nullptr;
}

CurveBindingCache::CurveBindingCache() : m_IsActiveHash(TextCRC("m_IsActive"))
{
}

CurveBindingCache::~CurveBindingCache()
{
    for (ClassBindingTable* table : m_ClassTables)
        VELMO_DELETE(table, kMemAnimation);
    ClearScriptTables();
}

void CurveBindingCache::ClearScriptTables()
{
    for (ClassBindingTable* table : m_ScriptTables)
        VELMO_DELETE(table, kMemAnimation);
    // The pointers have to go with the tables, since ScriptTable reads scriptClass through each
    // one still listed. The next bind of a script class then builds its table anew.
    m_ScriptTables.clear();
}

// A slot holds one binding, but several classes may be registered for it: registering a second
// class with a different binding replaces the binding for both.
void CurveBindingCache::RegisterCustomBinding(ClassID classID, int index, IAnimationBinding* binding)
{
    if (index < 0 || index >= kBindingSlots)
        return;
    const auto same = [&](const Registration& r) { return r.classID == classID && r.index == index; };
    const auto it = std::find_if(m_Registrations.begin(), m_Registrations.end(), same);
    if (binding == nullptr)
    {
        if (it != m_Registrations.end())
            m_Registrations.erase(it);
        // Tested after the erase. With (A, 24) and (B, 24) registered, withdrawing A leaves the
        // slot filled for B, and withdrawing B as well empties it.
        if (std::none_of(m_Registrations.begin(), m_Registrations.end(), [&](const Registration& r) { return r.index == index; }))
            m_Bindings[index] = nullptr;
        return;
    }
    // New pairs go to the end, and MakeGenericBinding asks in list order; a pair that is already
    // present keeps its place.
    if (it == m_Registrations.end())
        m_Registrations.push_back({classID, index});
    m_Bindings[index] = binding;
}

const IAnimationBinding* CurveBindingCache::GetCustomBinding(int index) const
{
    // The index may come from a binding's 8-bit customType, which can hold values up to 255 while
    // there are only 26 slots.
    return index >= 0 && index < kBindingSlots ? m_Bindings[index] : nullptr;
}

GenericBinding CurveBindingCache::MakeGenericBinding(const char* path, ClassID classID, InstanceID script, const char* attribute,
                                                     bool isPPtrCurve) const
{
    GenericBinding binding;
    binding.path = TextCRC(path);
    binding.attribute = TextCRC(attribute);
    binding.classID = uint16_t(classID);
    binding.script.SetInstanceID(script);
    binding.isPPtrCurve = isPPtrCurve ? 1 : 0;
    binding.customType = 0;
    // Humanoid curve names win over registered bindings, because this branch returns before they
    // are asked. "RootT.x" is entry 7 of the curve table, so its attribute becomes 7 and its
    // customType 8.
    if (classID == kClassAnimator && !isPPtrCurve)
    {
        const int index = HumanCurveIndexFromId(binding.attribute);
        if (index >= 0)
        {
            binding.attribute = uint32_t(index);
            binding.customType = uint8_t(kBoundKindAnimatorCurve);
            return binding;
        }
    }
    const core_string text(attribute);
    for (const Registration& registration : m_Registrations)
    {
        const IAnimationBinding* custom = m_Bindings[registration.index];
        // The first registration that accepts the attribute wins, and one made for a base class
        // also serves derived classes. GenerateBinding may rewrite the attribute; if none accepts,
        // customType stays 0 and the binding is resolved as a plain field.
        if (custom != nullptr && IsDerivedFrom(classID, registration.classID) && custom->GenerateBinding(text, isPPtrCurve, binding))
        {
            binding.customType = uint8_t(registration.index);
            break;
        }
    }
    return binding;
}

int32_t CurveBindingCache::BindCustom(const GenericBinding& binding, Transform& target, BoundCurve& out)
{
    // A class ID alone cannot tell one script behaviour from another, so these are found through
    // their script asset.
    Object* component = binding.classID == kClassScriptBehaviour
                            ? FindScriptBehaviourFor(target, FindObjectInMap(binding.script.GetInstanceID()))
                            : FindComponentOfClass(target, binding.classID);
    const IAnimationBinding* custom = GetCustomBinding(binding.customType);
    if (component == nullptr || custom == nullptr)
        return kNotBound;
    // Filled in a local first, so that out keeps its old content when the bind fails.
    BoundCurve bound;
    const int32_t type = custom->BindValue(*component, binding, bound);
    if (type == kNotBound)
        return kNotBound;
    out = bound;
    // Slot numbers share the range of the built-in kinds: the read and write functions test for 5,
    // 6, 7 and 9 before they turn to the binding pointer.
    out.kind = binding.customType;
    out.binding = custom;
    out.targetObject = component;
    return type;
}

int32_t CurveBindingCache::LookUp(const ClassBindingTable& table, uint8_t* base, Object& target, const GenericBinding& binding,
                                  BoundCurve& out) const
{
    const ClassBindingEntry* entry = table.Find(binding.attribute);
    // Reset before the outcome is known: a failed field lookup leaves out at its defaults, whereas
    // BindCustom leaves it as it was.
    out = BoundCurve();
    if (entry == nullptr)
        return kNotBound;
    // The sort of curve must fit the field: an object curve on a float, or a float curve on a
    // reference, stays unbound.
    int32_t type = kNotBound;
    if (!binding.isPPtrCurve && entry->kind == kBoundKindBool)
        type = kBoundValueBool;
    else if (!binding.isPPtrCurve && entry->kind == kBoundKindFloat)
        type = kBoundValueFloat;
    else if (binding.isPPtrCurve && entry->kind == kBoundKindScriptReference)
        type = entry->referencedClassID;
    if (type == kNotBound)
        return kNotBound;
    out.targetObject = &target;
    // A raw address into the component or managed instance, so it holds only as long as that
    // object stays where it is.
    out.valueAddress = base + entry->offset;
    out.kind = entry->kind;
    return type;
}

const ClassBindingTable& CurveBindingCache::ClassTable(Object& component)
{
    // The list is indexed by class ID, with null for classes not bound yet: ID 95 as the first one
    // grows it to 96 slots. The component's own class is used, not the binding's, so a derived
    // class gets a table with its own offsets.
    const size_t id = size_t(component.GetClassID());
    if (m_ClassTables.size() <= id)
        m_ClassTables.resize(id + 1, nullptr);
    if (m_ClassTables[id] == nullptr)
    {
        m_ClassTables[id] = VELMO_NEW(ClassBindingTable, kMemAnimation)();
        BuildClassBindingTable(component, false, *m_ClassTables[id]);
    }
    return *m_ClassTables[id];
}

const ClassBindingTable* CurveBindingCache::ScriptTable(Object& behaviour)
{
    // The cast is unchecked: callers must pass a script behaviour.
    ScriptingClass* klass = static_cast<ScriptBehaviour&>(behaviour).GetClass();
    for (ClassBindingTable* table : m_ScriptTables)
        if (table->scriptClass == klass)
            return table;
    ClassBindingTable* table = VELMO_NEW(ClassBindingTable, kMemAnimation)();
    BuildClassBindingTable(behaviour, true, *table);
    // BuildClassBindingTable does not set this key, and without it the search above would not find
    // the table again.
    table->scriptClass = klass;
    m_ScriptTables.push_back(table);
    return table;
}

int32_t CurveBindingCache::BindGenericBinding(const GenericBinding& binding, Transform& target, BoundCurve& out)
{
    // Tested before the class, so "m_Enabled" of a script behaviour reaches its registered binding
    // and not the field table.
    if (binding.customType != 0)
        return BindCustom(binding, target, out);
    if (binding.classID == kClassScriptBehaviour)
    {
        Object* behaviour = FindScriptBehaviourFor(target, FindObjectInMap(binding.script.GetInstanceID()));
        if (behaviour == nullptr)
        {
            out.kind = 0;
            return kNotBound;
        }
        ScriptingObject* instance = static_cast<ScriptBehaviour*>(behaviour)->GetInstance();
        return LookUp(*ScriptTable(*behaviour), reinterpret_cast<uint8_t*>(instance), *behaviour, binding, out);
    }
    if (binding.classID == kClassAnimator)
        return kBoundValueFloat;
    if (binding.classID == kClassGameObject)
    {
        GameObject* gameObject = target.GetGameObjectPtr();
        // The active state is the only value bound on a game object itself, and a path hash of 0
        // is refused.
        if (binding.attribute != m_IsActiveHash || binding.path == 0 || gameObject == nullptr)
            return kNotBound;
        out = BoundCurve();
        out.kind = kBoundKindGameObjectActive;
        out.targetObject = gameObject;
        return kBoundValueBool;
    }
    Object* component = FindComponentOfClass(target, binding.classID);
    if (component == nullptr)
        return kNotBound;
    return LookUp(ClassTable(*component), reinterpret_cast<uint8_t*>(component), *component, binding, out);
}

// Reference entries are made only while collecting script fields, so a native class without a
// custom binding can be refused without a lookup.
int32_t CurveBindingCache::BindGenericReference(const GenericBinding& binding, Transform& target, BoundCurve& out)
{
    if (binding.customType != 0 || binding.classID == kClassScriptBehaviour)
        return BindGenericBinding(binding, target, out);
    return kNotBound;
}

float ReadBoundFloat(const BoundCurve& bound)
{
    switch (bound.kind)
    {
        case kBoundKindFloat:
            return *static_cast<const float*>(bound.valueAddress);
        case kBoundKindBool:
            // Read as a byte, where any non-zero value counts as true.
            return *static_cast<const uint8_t*>(bound.valueAddress) != 0 ? 1.0f : 0.0f;
        case kBoundKindGameObjectActive:
            return static_cast<GameObject*>(bound.targetObject)->IsActive() ? 1.0f : 0.0f;
        default:
            return bound.binding != nullptr ? bound.binding->GetFloatValue(bound) : 0.0f;
    }
}

bool WriteBoundFloat(const BoundCurve& bound, float value)
{
    // Values within 0.001 of zero are off: 0.0005 gives false, 0.5 and -1 give true. A NaN fails
    // both comparisons and is off.
    const bool on = value > 0.001f || value < -0.001f;
    switch (bound.kind)
    {
        case kBoundKindGameObjectActive:
            static_cast<GameObject*>(bound.targetObject)->SetActive(on);
            return false;
        case kBoundKindBool:
        {
            uint8_t& stored = *static_cast<uint8_t*>(bound.valueAddress);
            const uint8_t next = on ? 1 : 0;
            // Compared with the normalised value: a stored 2 written as true becomes 1 and counts
            // as a change.
            const bool changed = stored != next;
            stored = next;
            return changed;
        }
        case kBoundKindFloat:
        {
            float& stored = *static_cast<float*>(bound.valueAddress);
            // A NaN never equals: it always counts as a change.
            const bool changed = !(stored == value);
            stored = value;
            return changed;
        }
        default:
            if (bound.binding != nullptr)
                bound.binding->SetFloatValue(bound, value);
            return false;
    }
}

InstanceID ReadBoundReference(const BoundCurve& bound)
{
    if (bound.kind == kBoundKindScriptReference)
        return GetInstanceIDFromScriptingObject(*static_cast<ScriptingObject* const*>(bound.valueAddress));
    return bound.binding != nullptr ? bound.binding->GetObjectValue(bound) : 0;
}

bool WriteBoundReference(const BoundCurve& bound, InstanceID value)
{
    if (bound.kind == kBoundKindScriptReference)
    {
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(bound.targetObject);
        ScriptingObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        // The instance may have gone since the bind, and the offset below is measured from it.
        if (instance == nullptr)
            return false;
        // An ID of 0, or one that no object has, gives a null wrapper, which clears the field.
        Object* object = value != 0 ? FindObjectInMap(value) : nullptr;
        ScriptingObject* wrapper = object != nullptr ? GetManagedWrapper(object) : nullptr;
        // Must be read before the write, or the comparison at the end would always find the two
        // equal.
        ScriptingObject* const previous = *static_cast<ScriptingObject* const*>(bound.valueAddress);
        // The bound curve keeps an address, not an offset, so the offset is recovered by
        // subtraction. This holds only while the instance is the one the curve was bound to.
        const int offset = int(static_cast<uint8_t*>(bound.valueAddress) - reinterpret_cast<uint8_t*>(instance));
        scripting::SetManagedFieldReference(instance, offset, wrapper);
        return previous != wrapper;
    }
    if (bound.binding != nullptr)
        bound.binding->SetObjectValue(bound, value);
    return false;
}
