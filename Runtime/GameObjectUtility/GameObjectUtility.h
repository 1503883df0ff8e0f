#pragma once
// Destroying engine objects at run time, and the queries over game objects
// the engine and the script API share.
//
// Immediate destruction follows fixed rules: it is refused (with an error in
// exact words, the object untouched) while the process-wide guard forbids it,
// for an object already being destroyed, while a game object is being
// activated or deactivated, and for a component another component depends
// on. A game object is destroyed with its whole hierarchy in three phases:
// deactivation, telling (being-destroyed flags, WillDestroyComponent) and
// deletion in batches (BatchDelete.h). A destroyed object has left the
// instance-ID map when the call returns. Main thread only.
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

class Behaviour;
class Component;
class GameObject;
struct EngineMessage;
struct MessageData;
struct ScriptingClass;

// What these operations need from the script host, which installs them;
// every entry may stay null.
struct GameObjectUtilityScriptHooks
{
    // A script behaviour's will-destroy flag (set by its WillDestroyComponent).
    bool (*isBehaviourBeingDestroyed)(Component& behaviour);
    // Raise script exceptions with the message; they may not return.
    void (*raiseNullReferenceException)(const char* message);
    void (*raiseEngineException)(const char* message);
};

VELMO_SERVICE_RECORD(GameObjectUtilityScriptHooks,
                     VELMO_SLOT(GameObjectUtilityScriptHooks, isBehaviourBeingDestroyed, kSlotOptional), // empty: no behaviour counts as being destroyed
                     VELMO_SLOT(GameObjectUtilityScriptHooks, raiseNullReferenceException, kSlotScripts),
                     VELMO_SLOT(GameObjectUtilityScriptHooks, raiseEngineException, kSlotScripts));
GameObjectUtilityScriptHooks& GetGameObjectUtilityScriptHooks();

// Destroys the object now under the rules above; null does nothing. With
// force, a component is destroyed even when others depend on it (a Transform
// too; a RectTransform never).
void DestroyObjectChecked(Object* object, bool forceDestroy = false);
// Schedules DestroyObjectChecked (without force) as a delayed call with the
// destruction flags: it runs after the fixed steps or the behaviour updates
// once the delay has passed, or when the delayed calls are cleared.
void DestroyObjectDelayed(Object* object, float delaySeconds = 0.0f);
// True when no other component of its game object depends on it. With an
// error text, a refusal gives its message there (and success empties it).
bool CanRemoveComponent(Component& component, core_string* error = nullptr);
// Deactivates, tells and deletes the game object, its descendants and all
// their components.
void DestroyGameObjectHierarchy(GameObject& root);

// "<name> (<type>)"; "null" for null.
core_string GetObjectDescription(Object* object);
// The tag number of a name. A null name raises a null-reference exception, an
// unknown one an engine exception; -1 when the raise returns.
int TagFromName(const char* name);
// The first enabled Camera on an active game object tagged "MainCamera".
Behaviour* FindMainCamera();
// Names from the root to the object's game object joined by "/"; empty for
// objects that are neither game objects nor components.
core_string GetHierarchyPath(Object* object);
// "Scene hierarchy path \"<path>\"", or empty when the path is.
core_string GetHierarchyPathForMessage(Object* object);
// For class 114 the first script behaviour whose script class is scriptClass
// or derives from it (null without scriptClass); otherwise the first
// component derived from classID.
Component* GetComponentByClassOrScript(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass);
// Sends the message to every game object active in the hierarchy. The game
// objects are listed first: ones destroyed by a handler are skipped, ones
// created by a handler are not visited.
void SendMessageToAllActiveGameObjects(const EngineMessage& message, MessageData& data);
