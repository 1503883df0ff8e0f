#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <cstddef>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/GameObjectUtility/CloneObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/ScriptHost/ScriptComponentQueries.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/UI/UIVertex.h"

namespace
{
ScriptingObject* WrapperOf(Object* object)
{
    return GetManagedWrapper(object);
}

// --- VelmoEngine.Object

ScriptingObject* Object_CloneSingle(ScriptingObject* source)
{
    Object* object = GetNativeObjectOrThrow<Object>(source);
    return object != nullptr ? WrapperOf(InstantiateObject(*object)) : nullptr;
}

ScriptingObject* Object_InstantiateSingle(ScriptingObject* source, const Vector3f* position, const Quaternionf* rotation)
{
    Object* object = GetNativeObjectOrThrow<Object>(source);
    return object != nullptr ? WrapperOf(InstantiateObjectAt(*object, *position, *rotation)) : nullptr;
}

ScriptingObject* Object_GetName(ScriptingObject* self)
{
    Object* object = GetNativeObjectOrThrow<Object>(self);
    return object != nullptr ? scripting::NewManagedString(object->GetName()) : nullptr;
}

void Object_SetName(ScriptingObject* self, ScriptingObject* name)
{
    if (Object* object = GetNativeObjectOrThrow<Object>(self))
        object->SetName(ManagedStringArg{name}.ToString().c_str());
}

int32_t Object_GetHideFlags(ScriptingObject* self)
{
    Object* object = GetNativeObjectOrThrow<Object>(self);
    return object != nullptr ? object->GetHideFlags() : 0;
}

void Object_SetHideFlags(ScriptingObject* self, int32_t flags)
{
    if (Object* object = GetNativeObjectOrThrow<Object>(self))
        object->SetHideFlags(flags);
}

void Object_DontDestroyOnLoad(ScriptingObject* target)
{
    Object* object = GetCachedPtrFromScriptingObject(target);
    RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr();
    if (object != nullptr && scenes != nullptr)
        scenes->DontDestroyOnLoad(object);
}

ScriptingObject* Object_ToString(ScriptingObject* self)
{
    return scripting::NewManagedString(GetObjectDescription(GetCachedPtrFromScriptingObject(self)).c_str());
}

ScriptingBool Object_DoesObjectWithInstanceIDExist(int32_t instanceID)
{
    return instanceID != 0 && IsObjectAvailable(instanceID);
}

// --- VelmoEngine.Component

ScriptingObject* Component_GetTransform(ScriptingObject* self)
{
    Component* component = GetNativeObjectOrThrow<Component>(self);
    if (component == nullptr)
        return nullptr;
    GameObject* gameObject = component->GetGameObjectPtr();
    if (gameObject == nullptr)
    {
        RaiseEngineException("The component is not attached to any game object!");
        return nullptr;
    }
    return WrapperOf(gameObject->GetTransformComponent());
}

ScriptingObject* Component_GetGameObject(ScriptingObject* self)
{
    Component* component = GetNativeObjectOrThrow<Component>(self);
    return component != nullptr ? WrapperOf(component->GetGameObjectPtr()) : nullptr;
}

// The result slot is the caller's by-reference local (a stack slot, so the
// store needs no write barrier). A generic record with a placeholder word
// after the result cannot be used: the runtime lays out structures holding
// references in its own order, so "the word before" is not the result.
void WriteFastPathResult(GameObject* gameObject, ScriptingObject* self, ScriptingObject* type, ScriptingObject** slot)
{
    if (gameObject == nullptr)
    {
        *slot = nullptr;
        RaiseNullObjectException(self);
        return;
    }
    *slot = FindComponentFastPath(*gameObject, type);
}

void Component_GetComponentFastPath(ScriptingObject* self, ScriptingObject* type, ScriptingObject** slot)
{
    Component* component = ObjectCast<Component>(GetCachedPtrFromScriptingObject(self));
    WriteFastPathResult(component != nullptr ? component->GetGameObjectPtr() : nullptr, self, type, slot);
}

// Raises for a null or undefined tag name; -1 then.
int RequireTag(ScriptingObject* tag)
{
    if (tag == nullptr)
    {
        RaiseNullReferenceException("Tag: tag name is null.");
        return -1;
    }
    return TagFromName(ManagedStringArg{tag}.ToString().c_str());
}

ScriptingBool Component_CompareTag(ScriptingObject* self, ScriptingObject* tag)
{
    Component* component = GetNativeObjectOrThrow<Component>(self);
    if (component == nullptr)
        return 0;
    const int number = RequireTag(tag);
    GameObject* gameObject = component->GetGameObjectPtr();
    return number >= 0 && gameObject != nullptr && gameObject->GetTag() == static_cast<uint32_t>(number);
}

// --- VelmoEngine.GameObject

void GameObject_GetComponentFastPath(ScriptingObject* self, ScriptingObject* type, ScriptingObject** slot)
{
    WriteFastPathResult(ObjectCast<GameObject>(GetCachedPtrFromScriptingObject(self)), self, type, slot);
}

ScriptingObject* GameObject_GetTransform(ScriptingObject* self)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    return gameObject != nullptr ? WrapperOf(gameObject->GetTransformComponent()) : nullptr;
}

int32_t GameObject_GetLayer(ScriptingObject* self)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    return gameObject != nullptr ? static_cast<int32_t>(gameObject->GetLayer()) : 0;
}

// 32 and above (negative numbers too) log and keep the layer.
void GameObject_SetLayer(ScriptingObject* self, int32_t layer)
{
    if (GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self))
        gameObject->SetLayer(static_cast<uint32_t>(layer));
}

ScriptingBool GameObject_GetActiveInHierarchy(ScriptingObject* self)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

ScriptingBool GameObject_GetActiveSelf(ScriptingObject* self)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    return gameObject != nullptr && gameObject->IsActive();
}

void GameObject_SetActive(ScriptingObject* self, ScriptingBool active)
{
    if (GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self))
        gameObject->SetActive(IsScriptingTrue(active));
}

ScriptingObject* GameObject_GetTag(ScriptingObject* self)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    if (gameObject == nullptr)
        return nullptr;
    TagManager* tags = GetTagManager();
    const char* name = tags != nullptr ? tags->TagToString(gameObject->GetTag()) : "";
    if (name[0] == '\0')
    {
        RaiseEngineException("GameObject has undefined tag!");
        return nullptr;
    }
    return scripting::NewManagedString(name);
}

void GameObject_SetTag(ScriptingObject* self, ScriptingObject* tag)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    if (gameObject == nullptr)
        return;
    const int number = RequireTag(tag);
    if (number >= 0)
        gameObject->SetTag(static_cast<uint16_t>(number));
}

ScriptingObject* GameObject_AddComponentWithType(ScriptingObject* self, ScriptingObject* type)
{
    GameObject* gameObject = GetNativeObjectOrThrow<GameObject>(self);
    return gameObject != nullptr ? AddComponentByScriptType(*gameObject, type) : nullptr;
}

// The new script object gets the new game object; a null name leaves the
// engine's default name.
void GameObject_CreateGameObject(ScriptingObject* self, ScriptingObject* name)
{
    const ManagedStringArg text{name};
    GameObject* gameObject = CreateGameObjectWithTransform(text.IsNull() ? nullptr : text.ToString().c_str());
    if (gameObject != nullptr && self != nullptr)
        BindManagedWrapper(self, gameObject);
}

// --- VelmoEngine.Behaviour

ScriptingBool Behaviour_GetEnabled(ScriptingObject* self)
{
    Behaviour* behaviour = GetNativeObjectOrThrow<Behaviour>(self);
    return behaviour != nullptr && behaviour->GetEnabled();
}

void Behaviour_SetEnabled(ScriptingObject* self, ScriptingBool enabled)
{
    if (Behaviour* behaviour = GetNativeObjectOrThrow<Behaviour>(self))
        behaviour->SetEnabled(IsScriptingTrue(enabled));
}

ScriptingBool Behaviour_GetIsActiveAndEnabled(ScriptingObject* self)
{
    Behaviour* behaviour = GetNativeObjectOrThrow<Behaviour>(self);
    return behaviour != nullptr && behaviour->IsRegistered();
}

// The value records that cross by pointer must have the engine's layout; a
// script API built with other fields would be read wrongly, so say so once
// the assemblies are loaded. Sizes and field offsets are compared.
struct FieldLayout
{
    const char* name;
    int offset;
};
struct RecordLayout
{
    const char* className;
    int size;
    FieldLayout fields[4];
};

void CheckRecordLayout(ScriptingImage* image, const RecordLayout& record)
{
    ScriptingClass* klass = scripting::FindClassInImage(image, "VelmoEngine", record.className);
    if (klass == nullptr)
        return;
    if (scripting::GetArrayElementSize(klass) != record.size)
        ErrorStringFormat("VelmoEngine.%s is %d bytes, the engine reads %d", record.className,
                          scripting::GetArrayElementSize(klass), record.size);
    for (const FieldLayout& field : record.fields)
    {
        if (field.name == nullptr)
            break;
        ScriptingField* scriptField = scripting::GetFieldByName(klass, field.name);
        const int offset = scriptField != nullptr ? scripting::GetFieldOffset(scriptField) - kScriptObjectHeaderSize : -1;
        if (offset != field.offset)
            ErrorStringFormat("VelmoEngine.%s.%s is at offset %d, the engine reads it at %d", record.className, field.name,
                              offset, field.offset);
    }
}

#define FIELD_AT(Type, member, name) FieldLayout{name, static_cast<int>(offsetof(Type, member))}
void CheckValueRecordSizes()
{
    const CommonScriptingClasses& classes = GetCommonScriptingClasses();
    if (classes.vector3 == nullptr)
        return;
    const RecordLayout records[] = {
        {"Vector3", sizeof(Vector3f), {FIELD_AT(Vector3f, x, "x"), FIELD_AT(Vector3f, y, "y"), FIELD_AT(Vector3f, z, "z")}},
        {"Quaternion", sizeof(Quaternionf),
         {FIELD_AT(Quaternionf, x, "x"), FIELD_AT(Quaternionf, y, "y"), FIELD_AT(Quaternionf, z, "z"), FIELD_AT(Quaternionf, w, "w")}},
        // Column-major: m10 follows m00, m01 starts the second column.
        {"Matrix4x4", sizeof(Matrix4x4f), {{"m00", 0}, {"m10", 4}, {"m01", 16}, {"m33", 60}}},
        {"Bounds", sizeof(AABB), {FIELD_AT(AABB, m_Center, "m_Center"), FIELD_AT(AABB, m_Extent, "m_Extents")}},
        {"Color32", sizeof(ColorRGBA32),
         {FIELD_AT(ColorRGBA32, r, "r"), FIELD_AT(ColorRGBA32, g, "g"), FIELD_AT(ColorRGBA32, b, "b"), FIELD_AT(ColorRGBA32, a, "a")}},
        {"Keyframe", sizeof(Keyframe),
         {FIELD_AT(Keyframe, time, "m_Time"), FIELD_AT(Keyframe, value, "m_Value"), FIELD_AT(Keyframe, inSlope, "m_InTangent"),
          FIELD_AT(Keyframe, outSlope, "m_OutTangent")}},
        {"BoneWeight", 32, {{"m_Weight0", 0}, {"m_Weight3", 12}, {"m_BoneIndex0", 16}, {"m_BoneIndex3", 28}}},
        {"Color", sizeof(ColorRGBAf), {FIELD_AT(ColorRGBAf, r, "r"), FIELD_AT(ColorRGBAf, a, "a")}},
        {"Vector2", sizeof(Vector2f), {FIELD_AT(Vector2f, x, "x"), FIELD_AT(Vector2f, y, "y")}},
        {"Rect", sizeof(Rectf), {FIELD_AT(Rectf, x, "m_XMin"), FIELD_AT(Rectf, height, "m_Height")}},
        {"Ray", sizeof(Ray), {FIELD_AT(Ray, origin, "m_Origin"), FIELD_AT(Ray, direction, "m_Direction")}},
        {"Touch", sizeof(Touch),
         {FIELD_AT(Touch, fingerId, "m_FingerId"), FIELD_AT(Touch, deltaPosition, "m_PositionDelta"), FIELD_AT(Touch, phase, "m_Phase"),
          FIELD_AT(Touch, azimuthAngle, "m_AzimuthAngle")}},
        // Filled in place by the canvas stream calls and the text generator's copy-outs.
        {"UIVertex", sizeof(UIVertex),
         {FIELD_AT(UIVertex, position, "position"), FIELD_AT(UIVertex, color, "color"), FIELD_AT(UIVertex, uv1, "uv1"),
          FIELD_AT(UIVertex, tangent, "tangent")}},
        {"UICharInfo", 12, {{"cursorPos", 0}, {"charWidth", 8}}},
        // The networking bodies read view identifiers (three words) by pointer.
        {"NetworkViewID", 12, {{"levelPrefix", 0}, {"id", 4}, {"type", 8}}},
        {"NetworkMessageInfo", 24, {{"m_TimeStamp", 0}, {"m_Sender", 8}, {"m_ViewID", 12}}},
        {"UILineInfo", 12, {{"startCharIdx", 0}, {"height", 4}, {"topY", 8}}},
        // Copied into animation events and answered by the animator's queries.
        {"AnimatorStateInfo", sizeof(AnimatorStateInfo),
         {FIELD_AT(AnimatorStateInfo, shortNameHash, "m_ShortNameHash"), FIELD_AT(AnimatorStateInfo, normalizedTime, "m_NormalizedTime"),
          FIELD_AT(AnimatorStateInfo, tagHash, "m_TagHash"), FIELD_AT(AnimatorStateInfo, loop, "m_Loop")}},
        {"AnimatorClipInfo", sizeof(AnimatorClipInfo), {{"m_ClipInstanceID", 0}, {"m_Weight", 4}}},
        {"AnimatorTransitionInfo", 20, {{"m_FullPathHash", 0}, {"m_UserNameHash", 4}, {"m_NormalizedTime", 12}, {"m_AnyState", 16}}},
        // Read in place by the explicit emission (ParticleEmitParams).
        {"ParticleSystem/EmitParams", 121,
         {{"m_AxisOfRotation", 48}, {"m_StartColor", 88}, {"m_PositionSet", 112}, {"m_StartLifetimeSet", 120}}},
    };
    ScriptingImage* image = scripting::GetClassImage(classes.vector3);
    for (const RecordLayout& record : records)
        CheckRecordLayout(image, record);
}
#undef FIELD_AT

void ForgetValueRecordSizes() {}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::Internal_CloneSingle", Object_CloneSingle),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle", Object_InstantiateSingle),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::get_name", Object_GetName),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::set_name", Object_SetName),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::get_hideFlags", Object_GetHideFlags),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::set_hideFlags", Object_SetHideFlags),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::DontDestroyOnLoad", Object_DontDestroyOnLoad),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::ToString", Object_ToString),
    VELMO_SCRIPT_BINDING("VelmoEngine.Object::DoesObjectWithInstanceIDExist", Object_DoesObjectWithInstanceIDExist),
    VELMO_SCRIPT_BINDING("VelmoEngine.Component::get_transform", Component_GetTransform),
    VELMO_SCRIPT_BINDING("VelmoEngine.Component::get_gameObject", Component_GetGameObject),
    VELMO_SCRIPT_BINDING("VelmoEngine.Component::GetComponentFastPath", Component_GetComponentFastPath),
    VELMO_SCRIPT_BINDING("VelmoEngine.Component::CompareTag", Component_CompareTag),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::GetComponentFastPath", GameObject_GetComponentFastPath),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::get_transform", GameObject_GetTransform),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::get_layer", GameObject_GetLayer),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::set_layer", GameObject_SetLayer),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::get_active", GameObject_GetActiveInHierarchy),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::get_activeInHierarchy", GameObject_GetActiveInHierarchy),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::get_activeSelf", GameObject_GetActiveSelf),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::SetActive", GameObject_SetActive),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::get_tag", GameObject_GetTag),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::set_tag", GameObject_SetTag),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::Internal_AddComponentWithType", GameObject_AddComponentWithType),
    VELMO_SCRIPT_BINDING("VelmoEngine.GameObject::Internal_CreateGameObject", GameObject_CreateGameObject),
    VELMO_SCRIPT_BINDING("VelmoEngine.Behaviour::get_enabled", Behaviour_GetEnabled),
    VELMO_SCRIPT_BINDING("VelmoEngine.Behaviour::set_enabled", Behaviour_SetEnabled),
    VELMO_SCRIPT_BINDING("VelmoEngine.Behaviour::get_isActiveAndEnabled", Behaviour_GetIsActiveAndEnabled),
};
}

void RegisterObjectBindings()
{
    static bool s_LookupsRegistered = false;
    if (!s_LookupsRegistered)
    {
        RegisterScriptingClassCallbacks(&CheckValueRecordSizes, &ForgetValueRecordSizes);
        s_LookupsRegistered = true;
    }
    RegisterScriptBindingTable(kBindings);
}
