#pragma once
// The audio classes' internal calls ("VelmoEngine.AudioSource::set_volume"
// and so on) and the script methods the audio code calls back by name.
// Main thread only.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// Registers every audio internal call and hooks the configuration-changed
// notification; before the script runtime opens the engine assembly.
void RegisterAudioScriptBindings();

// Script-side methods and classes of the audio code, found in
// "VelmoEngine.dll"; a missing entry stays null. Made on first call, made
// again when the assemblies load and cleared when they unload.
struct AudioScriptingClasses
{
    ScriptingMethod* invokePCMReaderCallback = nullptr;
    ScriptingMethod* invokePCMSetPositionCallback = nullptr;
    ScriptingMethod* invokeOnAudioConfigurationChanged = nullptr;
    ScriptingClass* webCamDevice = nullptr;
};
// Null without a script runtime.
const AudioScriptingClasses* GetAudioScriptingClasses();

// The mixer's snapshot transition (snapshot instance ID, seconds): empty
// until the audio mixer fills it, and a transition does nothing meanwhile.
typedef void (*AudioMixerSnapshotTransition)(InstanceID snapshot, float seconds);
void SetAudioMixerSnapshotTransition(AudioMixerSnapshotTransition transition);
