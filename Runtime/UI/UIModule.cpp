/*
 * Connects the three canvas classes to the class and message registries. RegisterUIClassCallbacks
 * only hands over function pointers; message handlers are added when a class's post-initialise
 * function runs. The canvas manager's lifetime hangs on the canvas class, whose callbacks both
 * create and clean it up.
 */
#include "Runtime/UI/UIModule.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasGroup.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/CanvasRenderer.h"

namespace
{
void PostInitializeCanvasClass()
{
    // The transform message is registered with an int parameter, unlike the hierarchy message
    // below, so each handler's signature has to fit its registration.
    RegisterMessageHandler(kClassCanvas, kOnTransformChanged, &UI::Canvas::OnTransformChangedMessage, kMessageParamInt);
    RegisterMessageHandler(kClassCanvas, kOnCanvasHierarchyChanged, &UI::Canvas::OnCanvasHierarchyChangedMessage);
    UI::InitializeCanvasManager();
}

void CleanupCanvasClass()
{
    UI::CleanupCanvasManager();
}

void PostInitializeCanvasRendererClass()
{
    RegisterMessageHandler(kClassCanvasRenderer, kOnTransformChanged, &UI::CanvasRenderer::OnTransformChangedMessage,
                           kMessageParamInt);
    RegisterMessageHandler(kClassCanvasRenderer, kOnCanvasGroupChanged, &UI::CanvasRenderer::OnCanvasGroupChangedMessage);
    RegisterMessageHandler(kClassCanvasRenderer, kOnCanvasHierarchyChanged,
                           &UI::CanvasRenderer::OnCanvasHierarchyChangedMessage);
}

void PostInitializeCanvasGroupClass()
{
    // Both messages lead to one handler, so a new parent and changed children take the same path.
    RegisterMessageHandler(kClassCanvasGroup, kOnTransformParentChanged, &UI::CanvasGroup::OnParentOrChildrenChanged);
    RegisterMessageHandler(kClassCanvasGroup, kOnTransformChildrenChanged, &UI::CanvasGroup::OnParentOrChildrenChanged);
}
}

void RegisterUIClassCallbacks()
{
    // Only this class passes a clean-up function, since only its post-initialise step sets up more
    // than message handlers.
    RegisterClassCallbacks(kClassCanvas, &RegisterObjectClass<UI::Canvas>, &PostInitializeCanvasClass, nullptr,
                           &CleanupCanvasClass);
    RegisterClassCallbacks(kClassCanvasRenderer, &RegisterObjectClass<UI::CanvasRenderer>,
                           &PostInitializeCanvasRendererClass, nullptr, nullptr);
    RegisterClassCallbacks(kClassCanvasGroup, &RegisterObjectClass<UI::CanvasGroup>, &PostInitializeCanvasGroupClass,
                           nullptr, nullptr);
}
