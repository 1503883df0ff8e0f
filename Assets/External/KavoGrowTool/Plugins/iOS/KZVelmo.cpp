/*
 * Forwards the plug-in's calls to the engine: the KZVelmo functions wrap the flat C ones, which
 * call the engine's own interface.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZVelmo.h"

#include "Classes/NativeMessageQueue.h"
#include "Classes/VelmoInterface.h"

extern "C" {
void KZVelmoPauseEngine()
{
    // Queued before the engine is paused, so the notice is already waiting when the pause takes
    // hold.
    VelmoQueueApplicationPause();
    VelmoPause(1);
}

void KZVelmoResumeEngine()
{
    VelmoQueueApplicationResume();
    VelmoPause(0);
}

int KZVelmoIsEnginePaused()
{
    // Any engine answer other than 1 reads as running.
    return VelmoIsPaused() == 1 ? 1 : 0;
}

void KZVelmoActivateAudio()
{
    VelmoSetAudioSessionActive(1);
}

void KZVelmoDeactivateAudio()
{
    VelmoSetAudioSessionActive(0);
}
}

namespace KZVelmo
{
void sendMessageToGameObject(const std::string& objectName, const std::string& method, const std::string& message)
{
    // Passed as C strings, so a text ends at its first zero byte.
    QueueNativeSendMessage(objectName.c_str(), method.c_str(), message.c_str());
}

void pause()
{
    KZVelmoPauseEngine();
}

void resume()
{
    KZVelmoResumeEngine();
}

bool isPaused()
{
    return KZVelmoIsEnginePaused() != 0;
}

void activateAudio()
{
    KZVelmoActivateAudio();
}

void deactivateAudio()
{
    KZVelmoDeactivateAudio();
}
}
