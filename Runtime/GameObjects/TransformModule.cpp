/*
 * Hands the class registry the callbacks of Transform and RectTransform; the latter also gets a
 * post-initialize hook that adds a field rename and a handler passing the message's integer on to
 * the object.
 */
#include "Runtime/GameObjects/TransformModule.h"

#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
void HandleRectTransformChanged(Object* receiver, int, MessageData& data)
{
    // The cast relies on this handler being registered for kClassRectTransform.
    static_cast<RectTransform*>(receiver)->OnTransformChanged(data.intValue);
}

void PostInitializeRectTransformClass()
{
    RegisterFieldRename("RectTransform", "m_Position", "m_AnchoredPosition");
    RegisterMessageHandler(kClassRectTransform, kOnTransformChanged, &HandleRectTransformChanged, kMessageParamInt);
}
}

void RegisterTransformClassCallbacks()
{
    RegisterClassCallbacks(Transform::kClassID, &RegisterObjectClass<Transform>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(RectTransform::kClassID, &RegisterObjectClass<RectTransform>, &PostInitializeRectTransformClass, nullptr, nullptr);
}
