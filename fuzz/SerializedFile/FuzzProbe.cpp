#include "fuzz/SerializedFile/FuzzProbe.h"

#include "Runtime/Animator/Animator.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(FuzzProbe)

void InitializeFuzzObjectModel()
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterClassCallbacks(FuzzProbe::kClassID, &RegisterObjectClass<FuzzProbe>, nullptr, nullptr, nullptr);
    RegisterMeshesClassCallbacks();
    RegisterAnimationClassCallbacks();
    RegisterClassCallbacks(kClassAudioMixer, &RegisterAudioMixerClasses, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    RegisterAllConversions();
    RegisterFieldRename("FuzzProbe", "m_OldName", "m_Name");
}
