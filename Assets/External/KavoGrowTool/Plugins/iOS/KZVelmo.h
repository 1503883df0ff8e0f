#pragma once
// The plug-in's one road into the engine: messages to script objects (queued,
// delivered on a later frame in the order sent), pausing and resuming the
// engine, and switching its audio session. Main thread.
#include <string>

namespace KZVelmo
{
// The three texts go to the engine's queue unchanged (empty for no argument).
void sendMessageToGameObject(const std::string& objectName, const std::string& method, const std::string& message);
// The scripts hear OnApplicationPause(true) on the next frame, then the engine pauses.
void pause();
void resume();
bool isPaused();
void activateAudio();
void deactivateAudio();
}

// The engine-control flat functions KZVelmo calls (and nothing else).
extern "C" {
void KZVelmoPauseEngine();
void KZVelmoResumeEngine();
int KZVelmoIsEnginePaused();
void KZVelmoActivateAudio();
void KZVelmoDeactivateAudio();
}
