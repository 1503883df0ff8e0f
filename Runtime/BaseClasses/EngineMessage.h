/*
 * Describes messages as data: one macro table holds a record per message and is expanded here into
 * extern declarations, and in the source file into the descriptors and a list of them. A sender
 * pairs a descriptor with a MessageData, whose type tag tells which union member was filled. The
 * tag and a descriptor's parameterClass draw on the same numbers: 0 for nothing, class IDs for
 * objects, the enum kinds for other payloads. The index starts at -1, so it has to be assigned
 * before a message can be used by index.
 */
#pragma once
// Native messages sent to the components of a game object (a collision, a
// transform change, a component added, a camera about to render). Each is a
// static descriptor; classes register handlers for it at start-up.
#include "Runtime/BaseClasses/BaseClassesTypes.h"

// Parameter kinds beyond class IDs.
enum EngineMessageParameter : int32_t
{
    // Equals the type of an untouched MessageData and is what HasParameter compares against, so 0
    // cannot stand for a real payload.
    kMessageParamNone = 0,
    // Kinds share one integer field with class IDs, such as the 230 and 226 written directly in
    // the table, so a new kind must not equal any class ID or the two could not be told apart.
    kMessageParamInt = 100000,
    kMessageParamBool = 100001,
    kMessageParamFloat = 100002,
    kMessageParamControllerColliderHit = 100003, // the script object travels in MessageData::scriptObject
    // No factory is dedicated to this kind; FromPointer accepts it as its kind argument.
    kMessageParamCollision = 100004,
    kMessageParamVelocityPointer = 100005,
    // Carried by OnAnimatorMoveBuiltin, whose options are 0; the script-visible OnAnimatorMove has
    // no parameter at all.
    kMessageParamRootMotion = 100006,
    // Distinct from the 3D kind, so the tag alone tells a 2D collision payload from a 3D one.
    kMessageParamCollision2D = 100007,
    kMessageParamAudioMixerValue = 100008,
    // One kind serves four messages (mute, solo and the two bypass ones), so the payload type does
    // not say which switch changed; the message does.
    kMessageParamAudioMixerSwitch = 100009,
    kMessageParamCollider2DUpdate = 100010,
};

// Option bits.
enum EngineMessageOptions : int32_t
{
    // The table writes these bits as plain numbers: 5 is 1 + 4, open to scripts but not to
    // disabled ones, and 0 sets no option. A further option needs an unused bit, such as 8.
    kMessageSendToScripts = 1,      // script behaviours may receive it through their catch-all
    // OnDestroyedComponent is the one record with this bit. It is still part of the list and the
    // count, so a walk over the list meets it.
    kMessageDontIndex = 2,          // no index: cannot be registered or sent
    kMessageSkipDisabledScripts = 4, // disabled script behaviours do not receive it
};

// An aggregate filled by position: the order name, script type, index, parameter, options must
// match the initialiser in VELMO_DEFINE_ENGINE_MESSAGE. Swapping two of the int32_t fields would
// still compile and mix up their values.
struct EngineMessage
{
    // Made by stringising the record's name, so the global kOnJointBreak holds "OnJointBreak";
    // renaming a record also changes the script method it reaches.
    const char* name;                // also the script method that receives it
    // In the table this is set just for messages with an int parameter, for example
    // "NetworkPlayer" for OnPlayerConnected.
    const char* scriptParameterType; // script-side type of the parameter, or null
    // Written at run time, so the descriptors cannot be const.
    int32_t index;                   // -1 until the registry assigns one
    int32_t parameterClass;          // 0, a ClassID, or an EngineMessageParameter
    int32_t options;

    // True for class IDs and special kinds alike: 230 and 100000 both count as a parameter.
    bool HasParameter() const { return parameterClass != kMessageParamNone; }
};

// What a sender passes; lives on the sender's stack.
struct MessageData
{
    // Together with the zeroed bits below, this makes a default-constructed MessageData fit a
    // message without a parameter.
    int32_t type = kMessageParamNone;
    // The members overlap, and type is the sole record of which one was written, so check it
    // before reading.
    union
    {
        Object* object;
        int32_t intValue;
        bool boolValue;
        float floatValue;
        void* pointer;
        // The default sits on the 64-bit member so that the storage starts as zero over the full
        // width of a pointer.
        uint64_t bits = 0;
    };
    // Outside the union, so it can travel beside another value. The factories below leave it null;
    // a sender that needs it sets it afterwards.
    ScriptingObject* scriptObject = nullptr;

    static MessageData FromObject(Object* object, ClassID classID);
    static MessageData FromInt(int32_t value);
    static MessageData FromBool(bool value);
    static MessageData FromFloat(float value);
    // The pointee is not copied, so it has to stay alive until the receivers are done with it.
    static MessageData FromPointer(void* pointer, int32_t kind);
};

// The tag comes from the classID argument and the object is not consulted, so a null object still
// gives a message typed with that class.
inline MessageData MessageData::FromObject(Object* value, ClassID classID)
{
    MessageData data;
    data.type = classID;
    data.object = value;
    return data;
}
// FromInt(3) gives type 100000 and intValue 3. Messages whose script parameter is an enum-like
// type, such as "MasterServerEvent", are declared with this same int kind.
inline MessageData MessageData::FromInt(int32_t value)
{
    MessageData data;
    data.type = kMessageParamInt;
    data.intValue = value;
    return data;
}
// Tagged apart from int, so a receiver of OnApplicationPause reads boolValue and not intValue.
inline MessageData MessageData::FromBool(bool value)
{
    MessageData data;
    data.type = kMessageParamBool;
    data.boolValue = value;
    return data;
}
// The value is stored as a float without conversion; OnJointBreak is the record that declares this
// kind.
inline MessageData MessageData::FromFloat(float value)
{
    MessageData data;
    data.type = kMessageParamFloat;
    data.floatValue = value;
    return data;
}
// The kind is stored unchecked, and a void pointer keeps no type, so the caller must pass the kind
// that really describes the pointee.
inline MessageData MessageData::FromPointer(void* value, int32_t kind)
{
    MessageData data;
    data.type = kind;
    data.pointer = value;
    return data;
}

// The messages of the engine, in record order:
// X(name, parameter class, script parameter type, options).
#define VELMO_ENGINE_MESSAGES(X)                                                                      \
    X(OnTriggerEnter, kClassCollider, nullptr, 1)                                                       \
    X(OnTriggerExit, kClassCollider, nullptr, 1)                                                        \
    X(OnTriggerStay, kClassCollider, nullptr, 1)                                                        \
    X(OnCollisionEnter, kMessageParamCollision, nullptr, 1)                                             \
    X(OnCollisionExit, kMessageParamCollision, nullptr, 1)                                              \
    X(OnCollisionStay, kMessageParamCollision, nullptr, 1)                                              \
    X(OnCollisionEnter2D, kMessageParamCollision2D, nullptr, 1)                                         \
    X(OnCollisionExit2D, kMessageParamCollision2D, nullptr, 1)                                          \
    X(OnCollisionStay2D, kMessageParamCollision2D, nullptr, 1)                                          \
    X(OnTriggerEnter2D, kClassCollider2D, nullptr, 1)                                                   \
    X(OnTriggerExit2D, kClassCollider2D, nullptr, 1)                                                    \
    X(OnTriggerStay2D, kClassCollider2D, nullptr, 1)                                                    \
    X(OnJointBreak2D, 230, nullptr, 1)                                                                  \
    X(OnJointBreak, kMessageParamFloat, nullptr, 1)                                                     \
    X(OnTransformChanged, kMessageParamInt, nullptr, 0)                                                 \
    X(OnBeforeTransformParentChanged, kMessageParamNone, nullptr, 1)                                    \
    X(OnTransformParentChanged, kMessageParamNone, nullptr, 1)                                          \
    X(OnTransformChildrenChanged, kMessageParamNone, nullptr, 1)                                        \
    X(OnParticleCollision, kClassGameObject, nullptr, 1)                                                \
    X(OnDidModifyMeshValidity, kMessageParamNone, nullptr, 0)                                           \
    X(OnDidModifyMeshDelete, kClassMesh, nullptr, 0)                                                    \
    X(OnDidModifyMeshBounds, kMessageParamNone, nullptr, 0)                                             \
    X(OnDidModifyMesh, kMessageParamNone, nullptr, 0)                                                   \
    X(OnLayersChanged, kMessageParamNone, nullptr, 0)                                                   \
    X(OnDestroyedComponent, kMessageParamNone, nullptr, 2)                                              \
    X(OnDidAddComponent, kClassComponent, nullptr, 0)                                                   \
    X(OnDidRemoveComponent, kClassComponent, nullptr, 0)                                                \
    X(OnBecameVisible, kMessageParamNone, nullptr, 1)                                                   \
    X(OnBecameInvisible, kMessageParamNone, nullptr, 1)                                                 \
    X(OnWillRenderObject, kMessageParamNone, nullptr, 5)                                                \
    X(OnPreCull, kMessageParamNone, nullptr, 5)                                                         \
    X(OnPostRender, kMessageParamNone, nullptr, 5)                                                      \
    X(OnPreRender, kMessageParamNone, nullptr, 5)                                                       \
    X(OnControllerColliderHit, kMessageParamControllerColliderHit, nullptr, 1)                          \
    X(OnAnimatorMove, kMessageParamNone, nullptr, 5)                                                    \
    X(OnAnimatorMoveBuiltin, kMessageParamRootMotion, nullptr, 0)                                       \
    X(OnAnimatorIK, kMessageParamInt, nullptr, 5)                                                       \
    X(ForceRecreateCollider, kMessageParamNone, nullptr, 0)                                             \
    X(OnServerInitialized, kMessageParamInt, "NetworkPlayer", 1)                                        \
    X(OnPlayerConnected, kMessageParamInt, "NetworkPlayer", 1)                                          \
    X(OnConnectedToServer, kMessageParamNone, nullptr, 1)                                               \
    X(OnPlayerDisconnected, kMessageParamInt, "NetworkPlayer", 1)                                       \
    X(OnDisconnectedFromServer, kMessageParamInt, "NetworkDisconnection", 1)                            \
    X(OnFailedToConnect, kMessageParamInt, "NetworkConnectionError", 1)                                 \
    X(OnFailedToConnectToMasterServer, kMessageParamInt, "NetworkConnectionError", 1)                   \
    X(OnDisconnectedFromMasterServer, kMessageParamInt, "NetworkDisconnection", 1)                      \
    X(OnMasterServerEvent, kMessageParamInt, "MasterServerEvent", 1)                                    \
    X(OnLevelWasLoaded, kMessageParamInt, nullptr, 1)                                                   \
    X(OnApplicationPause, kMessageParamBool, nullptr, 1)                                                \
    X(OnApplicationFocus, kMessageParamBool, nullptr, 1)                                                \
    X(OnApplicationQuit, kMessageParamNone, nullptr, 1)                                                 \
    X(OnTerrainChanged, kMessageParamInt, "TerrainChangedFlags", 1)                                     \
    X(OnDidModifyAnimatorController, kMessageParamNone, nullptr, 0)                                     \
    X(OnDidModifyMotion, kMessageParamNone, nullptr, 0)                                                 \
    X(OnDidDeleteMotion, kMessageParamNone, nullptr, 0)                                                 \
    X(OnDidVelocityChange, kMessageParamVelocityPointer, nullptr, 4)                                    \
    X(OnDidModifyAvatar, kMessageParamNone, nullptr, 0)                                                 \
    X(OnRectTransformRemoved, kMessageParamNone, nullptr, 1)                                            \
    X(OnDidModifyAudioMixer, kMessageParamNone, nullptr, 0)                                             \
    X(OnChangeAudioMixerFloat, kMessageParamAudioMixerValue, nullptr, 0)                                \
    X(OnChangeAudioMixerMute, kMessageParamAudioMixerSwitch, nullptr, 0)                                \
    X(OnChangeAudioMixerSolo, kMessageParamAudioMixerSwitch, nullptr, 0)                                \
    X(OnChangeAudioMixerBypassGroupEffects, kMessageParamAudioMixerSwitch, nullptr, 0)                  \
    X(OnChangeAudioMixerBypassSingleEffect, kMessageParamAudioMixerSwitch, nullptr, 0)                  \
    X(OnRectTransformDimensionsChange, kMessageParamNone, nullptr, 1)                                   \
    X(OnMovieEvent, kMessageParamInt, nullptr, 1)                                                       \
    X(OnCanvasGroupChanged, kMessageParamNone, nullptr, 1)                                              \
    X(OnCanvasHierarchyChanged, kMessageParamNone, nullptr, 1)                                          \
    X(OnDidDeleteBillboard, 226, nullptr, 0)                                                            \
    X(OnDidModifyBillboardBounds, 226, nullptr, 0)                                                      \
    X(OnUpdateCollider2D, kMessageParamCollider2DUpdate, nullptr, 0)

// Uses just the name and drops the other three arguments, giving for example "extern EngineMessage
// kOnTriggerEnter;".
#define VELMO_DECLARE_ENGINE_MESSAGE(name, parameter, scriptType, options) extern EngineMessage k##name;
// One record in the table thus yields the declaration, the definition and the list entry together,
// and its place in the table is its place in the list.
VELMO_ENGINE_MESSAGES(VELMO_DECLARE_ENGINE_MESSAGE)
#undef VELMO_DECLARE_ENGINE_MESSAGE

// Every record above, in record order.
int GetEngineMessageCount();
// The array entries are const but the descriptors they point to are not, so a caller can fill in
// an index through this list. The array has no terminator; GetEngineMessageCount gives its length.
EngineMessage* const* GetEngineMessageList();
