/*
 * Feeds the kit's 3D listener from a transform and moves the game object's script filters onto the
 * listener's effect group. Registration seeds the last position, joins the audio manager, applies
 * the filters and sends the first attributes. After that the manager drives Update and
 * FixedUpdate, and the velocity mode decides which of them sends attributes. Adding a component to
 * the game object applies the filters again. The end of the file hooks the registration of all
 * audio classes onto the listener's class.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"

namespace
{
const char* const kSourcePath = "Runtime/Audio/AudioListener";

// Logs a failed kit call with its source text and carries on. The do-while makes the macro a
// single statement, usable after an if without braces.
#define LISTENER_LOGGED(call)                                                                                      \
    do                                                                                                             \
    {                                                                                                              \
        const AudioKit::Result loggedResult_ = (call);                                                             \
        if (loggedResult_ != AudioKit::OK)                                                                         \
            ErrorStringFormat("%s(%d) : Error executing %s (%s)", kSourcePath, __LINE__, #call,                    \
                              AudioKit::ResultText(loggedResult_));                                             \
    } while (0)

// Unit length, or zero for a vector too short to have a direction.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    // Avoids dividing by a length near zero. For example (0, 3, 4) has length 5 and becomes (0,
    // 0.6, 0.8).
    return length > 1e-5f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

AudioKit::Vector ToKit(const Vector3f& v)
{
    return AudioKit::Vector{v.x, v.y, v.z};
}

// The cast relies on the handler being registered for the listener's class. A script added later
// thus gets its filter placed without the listener being enabled again.
void OnListenerDidAddComponent(Object* receiver, int, MessageData&)
{
    static_cast<AudioListener*>(receiver)->ApplyFilters();
}

void InitializeAudioClasses()
{
    RegisterObjectClass<AudioManager>();
    RegisterObjectClass<AudioListener>();
    RegisterAudioSourceClass();
    RegisterAudioClipClasses();
    RegisterAudioMixerClasses();
}

// Message handlers are registered in this second callback, separate from the class registration
// above.
void PostInitializeAudioClasses()
{
    RegisterMessageHandler(kClassAudioListener, kOnDidAddComponent, &OnListenerDidAddComponent);
    PostRegisterAudioSourceClass();
}
}

// The mode is worked out on the first update, as it depends on the game object and its parents.
AudioListener::AudioListener(MemoryLabel label)
    : AudioBehaviour(label), m_LastPosition(0.0f, 0.0f, 0.0f), m_VelocityUpdateMode(kVelocityUpdateUnknown)
{
    m_WorldToLocal.SetIdentity();
}

int GetVelocityUpdateMode(GameObject& gameObject)
{
    // Starts at the object itself and climbs to the root; one Rigidbody anywhere on the way is
    // enough. A listener on a camera under a car with a Rigidbody is therefore fixed.
    for (Transform* transform = gameObject.GetTransformComponent(); transform != nullptr;
         transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        if (owner != nullptr && owner->FindComponentExactClassID(kClassRigidbody) != nullptr)
            return AudioListener::kVelocityUpdateFixed;
    }
    return AudioListener::kVelocityUpdateDynamic;
}

void AudioListener::RegisterWithManagers()
{
    // Seeding the last position makes the first velocity zero; otherwise the distance from the old
    // position would count as one step's movement.
    if (Transform* transform = GetGameObject().GetTransformComponent())
        m_LastPosition = transform->GetPosition();
    // The manager can be absent, in which case the listener is simply not listed.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddListener(*this);
    ApplyFilters();
    Update3DAttributes();
}

void AudioListener::UnregisterFromManagers()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(*this);
}

// Sends attributes when no Rigidbody moves the listener. Update and FixedUpdate test for different
// modes, so one of them does the work; if both did, the second would measure almost no movement
// and spoil the velocity.
void AudioListener::Update()
{
    // The walk up the parents runs once and its answer is kept.
    if (m_VelocityUpdateMode == kVelocityUpdateUnknown)
        m_VelocityUpdateMode = GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == kVelocityUpdateDynamic)
        Update3DAttributes();
}

// The counterpart for listeners moved by physics, whose position changes in fixed steps.
void AudioListener::FixedUpdate()
{
    if (m_VelocityUpdateMode == kVelocityUpdateUnknown)
        m_VelocityUpdateMode = GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == kVelocityUpdateFixed)
        Update3DAttributes();
}

void AudioListener::Update3DAttributes()
{
    Transform* transform = GetGameObject().GetTransformComponent();
    if (transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    m_WorldToLocal = transform->GetWorldToLocalMatrix();
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the velocity is zero.
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    // Distance over time: a move of 0.5 units with an inverse delta of 50 gives 25 units per
    // second.
    const Vector3f velocity = (position - m_LastPosition) * inverseDelta;
    const Vector3f up = NormalizedOrZero(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
    const Vector3f forward = NormalizedOrZero(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetListenerAttributes(ToKit(position), ToKit(velocity), ToKit(up), ToKit(forward));
    // Stored even without a manager, so that the next velocity covers a single step.
    m_LastPosition = position;
}

// Can be run repeatedly: a unit already on the group is taken off and put back.
void AudioListener::ApplyFilters()
{
    AudioManager* manager = GetAudioManagerPtr();
    GameObject* gameObject = GetGameObjectPtr();
    if (manager == nullptr || gameObject == nullptr)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        // Accepts script behaviours and classes derived from them, which is what makes the cast
        // below valid.
        if (!IsDerivedFrom(gameObject->GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
            continue;
        ScriptBehaviour& behaviour = static_cast<ScriptBehaviour&>(gameObject->GetComponentAtIndex(i));
        // Null means this behaviour has no filter unit to place.
        AudioKit::DSP* dsp = static_cast<AudioKit::DSP*>(behaviour.GetAudioFilter());
        if (dsp == nullptr)
            continue;
        // A group missing after a partial start leaves the unit where it is.
        AudioKit::ChannelGroup* group = manager->GetChannelGroup_FX_IgnoreVolume();
        if (group == nullptr)
            continue;
        // A unit a source already plays as its sound stays with the source.
        void* data = nullptr;
        AudioFilterUnit* unit = dsp->getUserData(&data) == AudioKit::OK ? static_cast<AudioFilterUnit*>(data) : nullptr;
        if (unit != nullptr && unit->playingSource != nullptr)
            continue;
        // Detached from its present place before being added to the group.
        LISTENER_LOGGED(dsp->remove());
        // Index 0 puts the unit ahead of those placed before it: behaviours A then B end up with B
        // at 0 and A at 1.
        LISTENER_LOGGED(GetAudioManager().GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, 0));
        if (unit != nullptr)
            unit->playedByListener = true;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioBehaviour)
INSTANTIATE_TEMPLATE_TRANSFER(AudioBehaviour)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(AudioListener)

void RegisterAudioClassCallbacks()
{
    // One callback pair on the listener's class brings in the manager, source, clip and mixer
    // classes as well.
    RegisterClassCallbacks(kClassAudioListener, &InitializeAudioClasses, &PostInitializeAudioClasses, nullptr, nullptr);
}
