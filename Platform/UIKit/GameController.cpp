/*
 * Keeps a process-wide list of borrowed controller pointers and a switch that says whether the
 * framework is available.
 */
#include "Platform/UIKit/GameController.h"

#include <algorithm>

namespace
{
std::vector<GCController*>& ConnectedControllers()
{
    static std::vector<GCController*> controllers;
    return controllers;
}
bool s_FrameworkAvailable = true;
}

void GCController::PressPause()
{
    if (controllerPausedHandler)
        controllerPausedHandler(*this);
}

const std::vector<GCController*>& GCController::Controllers()
{
    return ConnectedControllers();
}

void GCController::Connect(GCController* controller)
{
    std::vector<GCController*>& controllers = ConnectedControllers();
    // Null and already connected controllers are ignored, so each pointer is listed once.
    if (controller != nullptr && std::find(controllers.begin(), controllers.end(), controller) == controllers.end())
        controllers.push_back(controller);
}

void GCController::Disconnect(GCController* controller)
{
    std::vector<GCController*>& controllers = ConnectedControllers();
    // The others keep their order. GCController does not disconnect itself when destroyed, so its
    // owner has to call this first.
    controllers.erase(std::remove(controllers.begin(), controllers.end(), controller), controllers.end());
}

bool GCController::IsFrameworkAvailable()
{
    return s_FrameworkAvailable;
}

void GCController::SetFrameworkAvailable(bool available)
{
    s_FrameworkAvailable = available;
}
