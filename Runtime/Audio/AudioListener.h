#pragma once
// The scene's ears: while enabled on an active game object the listener gives
// the kit's single 3D listener its transform's position, velocity and
// orientation, and carries its game object's script filters on the
// "FX_IgnoreVol" group. The audio manager drives the listed listeners; the
// behaviour update lists do not. Main thread only.
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

// Common base of audio sources and listeners (class 180); adds nothing.
class AudioBehaviour : public Behaviour
{
    VELMO_OBJECT_CLASS(AudioBehaviour, Behaviour, kClassAudioBehaviour, true);

    explicit AudioBehaviour(MemoryLabel label) : Behaviour(label) {}
};

class AudioListener : public AudioBehaviour
{
    VELMO_OBJECT_CLASS(AudioListener, AudioBehaviour, kClassAudioListener, false);

    enum VelocityUpdateMode : int
    {
        kVelocityUpdateUnknown = 0,
        kVelocityUpdateFixed = 1,
        kVelocityUpdateDynamic = 2,
    };

    explicit AudioListener(MemoryLabel label);

    void Update() override;
    void FixedUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // Moves the game object's script filter units onto "FX_IgnoreVol".
    void ApplyFilters();
    void Update3DAttributes();
    // The manager is going away: forget the registration link.
    void ClearManagerLink() {}

    int GetVelocityUpdateModeValue() const { return m_VelocityUpdateMode; }
    // The position last handed to the kit.
    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocal; }

private:
    Vector3f m_LastPosition;
    int m_VelocityUpdateMode;
    Matrix4x4f m_WorldToLocal;
};

template<class TransferFunction>
void AudioListener::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template<class TransferFunction>
void AudioBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// 1 when the game object or one above it has a Rigidbody (fixed steps), else 2.
int GetVelocityUpdateMode(GameObject& gameObject);

// Registers the audio classes (AudioManager, AudioBehaviour, AudioListener).
void RegisterAudioClassCallbacks();
