#pragma once
// Plain enums of game objects and components, for code that needs the modes
// and bits but not the classes.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Serialize/SerializeTypes.h"

// Why Component::Deactivate runs.
enum DeactivateMode : int
{
    kDeactivateGameObject = 0,   // the game object was deactivated
    kDeactivateRemoveComponent = 1, // the component itself is being removed
    kDeactivateDestroyGameObject = 2, // the game object is being destroyed
};

// Transfer option: class bodies leave out the hierarchy links (a game
// object's component list, a component's game object, a transform's children
// and parent). In-memory copies set it and rebuild the links themselves; it
// is the cloning bit.
enum : TransferOptions
{
    SkipHierarchyLinksOption = CloningOption,
};

// Field meta flags the hierarchy links are stored with.
enum : FieldMetaFlags
{
    kHierarchyLinkFieldFlags = 0x10041,
    kTransformValueFieldFlags = 0x800,
    kTransformFatherFieldFlags = 0x10001,
};

// Notification bits a component claims for its game object to deliver
// (Component::GetNotificationMask).
enum : uint32_t
{
    kTransformChangedNotification = 8,  // some component handles "OnTransformChanged"
    kWillRenderObjectNotification = 16, // a script implements "OnWillRenderObject"
};

// True for the whole life of the player: there is no edit mode.
inline bool IsGamePlaying() { return true; }
