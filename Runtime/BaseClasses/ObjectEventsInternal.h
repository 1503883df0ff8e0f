#pragma once
// Event-callback nodes of Object's per-object lists and the fixed-size pool
// ("EventManager") they come from. Private to the object model.
#include "Runtime/BaseClasses/BaseClassesTypes.h"

struct EventCallbackNode
{
    void* userData;
    EventCallbackNode* next;
    ObjectEventCallback callback;
};

EventCallbackNode* AllocateEventCallbackNode();
void FreeEventCallbackNode(EventCallbackNode* node);

void CreateEventCallbackPool();
void DestroyEventCallbackPool();
