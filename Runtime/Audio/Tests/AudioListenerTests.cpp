/*
 * Checks which listener the audio manager follows and when its pose reaches the kit, by reading
 * the attributes back from the kit itself. A helper places an object and then adds the listener,
 * which registers on the spot. From there the manager's Update sends the current listener's pose,
 * while a listener below a Rigidbody sends its own in FixedUpdate. One test adds a listener before
 * there is a manager.
 */
#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"

namespace
{
class AudioListenerTest : public AudioTest
{
protected:
    // The position is set before the component is added, because adding it already sends the pose.
    // Otherwise the listener would start at the origin and its first move would look like a jump.
    AudioListener* MakeListener(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = Make(name);
        gameObject->GetTransformComponent()->SetPosition(position);
        return static_cast<AudioListener*>(AddComponentWithRules(*gameObject, kClassAudioListener, nullptr));
    }

    // Fatal assertions need a void function, so the results come back through references. A
    // failure leaves only this helper; the test goes on with the vectors it passed in.
    void KitListener(AudioKit::Vector& position, AudioKit::Vector& velocity, AudioKit::Vector& forward, AudioKit::Vector& up)
    {
        ASSERT_EQ(m_Manager->GetFMODSystem()->get3DListenerAttributes(0, &position, &velocity, &forward, &up), AudioKit::OK);
    }
};
}

TEST_F(AudioListenerTest, AudioListener_RegistersWithZeroVelocityAndTheLastEnabledWins)
{
    StartManager();
    AudioListener* first = MakeListener("First", Vector3f(1, 2, 3));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_Manager->GetCurrentListener(), first);
    AudioKit::Vector position{}, velocity{}, forward{}, up{};
    KitListener(position, velocity, forward, up);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(velocity.x, 0.0f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_EQ(velocity.z, 0.0f);
    // An unrotated object looks along +z with +y up.
    EXPECT_EQ(forward.z, 1.0f);
    EXPECT_EQ(up.y, 1.0f);

    AudioListener* second = MakeListener("Second", Vector3f(-5, 0, 0));
    EXPECT_EQ(m_Manager->GetCurrentListener(), second);
    // The first moves; after the update the kit still holds the second.
    first->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(9, 9, 9));
    m_Manager->Update();
    KitListener(position, velocity, forward, up);
    EXPECT_EQ(position.x, -5.0f);
    EXPECT_EQ(first->GetVelocityUpdateModeValue(), AudioListener::kVelocityUpdateDynamic);

    // Disabling the current listener hands the role back to the one still enabled, and the next
    // update sends the 9 it moved to earlier.
    second->SetEnabled(false);
    EXPECT_EQ(m_Manager->GetCurrentListener(), first);
    m_Manager->Update();
    KitListener(position, velocity, forward, up);
    EXPECT_EQ(position.x, 9.0f);
}

// Directions turn by rotation only, so a flattened transform still hands the
// kit unit vectors, never a division by zero.
TEST_F(AudioListenerTest, AudioListener_ZeroScaleAxisKeepsFiniteDirections)
{
    StartManager();
    AudioListener* listener = MakeListener("Flat", Vector3f(0, 0, 0));
    // Scaling would shrink up (0,1,0) and forward (0,0,1) to zero length, leaving nothing to
    // normalise.
    listener->GetGameObject().GetTransformComponent()->SetLocalScale(Vector3f(1, 0, 0));
    listener->Update3DAttributes();
    AudioKit::Vector position{}, velocity{}, forward{}, up{};
    KitListener(position, velocity, forward, up);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(up.z, 0.0f);
    EXPECT_EQ(forward.z, 1.0f);
}

TEST_F(AudioListenerTest, AudioListener_WithoutAManagerOrKitNothingHappens)
{
    AudioListener* listener = MakeListener("Alone", Vector3f(1, 0, 0));
    ASSERT_NE(listener, nullptr);
    listener->Update();
    listener->FixedUpdate();
    listener->ApplyFilters();
    // Here a manager exists but has no kit; a listener must still register with it.
    StartManager(AudioKit::OUTPUTTYPE_NOSOUND_NRT, [](AudioManager& m) { m.m_DisableAudio = true; });
    AudioListener* other = MakeListener("Other", Vector3f(1, 0, 0));
    EXPECT_EQ(m_Manager->GetCurrentListener(), other);
    m_Manager->Update();
}

// Under a Rigidbody (on the object or an ancestor) the listener and a source
// follow the fixed steps, not the frames; the choice is made once.
TEST_F(AudioListenerTest, AudioListener_UnderARigidbodyAncestorUpdatesInFixedStepsOnly)
{
    StartManager();
    GameObject* body = Make("Body", {"Transform", "Rigidbody"});
    AudioListener* listener = MakeListener("Ears", Vector3f(0, 0, 0));
    // Parenting after the component was added is early enough, because the mode is chosen in the
    // first update, not on registration.
    listener->GetGameObject().GetTransformComponent()->SetParent(body->GetTransformComponent());
    body->GetTransformComponent()->SetPosition(Vector3f(4, 0, 0));
    listener->Update();
    AudioKit::Vector position{}, velocity{}, forward{}, up{};
    KitListener(position, velocity, forward, up);
    EXPECT_EQ(position.x, 0.0f); // a frame moves nothing
    // The update that moved nothing still made the choice of mode.
    EXPECT_EQ(listener->GetVelocityUpdateModeValue(), AudioListener::kVelocityUpdateFixed);
    listener->FixedUpdate();
    KitListener(position, velocity, forward, up);
    EXPECT_EQ(position.x, 4.0f);

    // The decision holds: a body added later on a plain listener changes nothing.
    AudioListener* plain = MakeListener("Plain", Vector3f(0, 0, 0));
    // This update settles the mode while there is no body yet, which is what the steps below rely
    // on.
    plain->Update();
    EXPECT_EQ(plain->GetVelocityUpdateModeValue(), AudioListener::kVelocityUpdateDynamic);
    ASSERT_NE(AddComponentWithRules(plain->GetGameObject(), kClassRigidbody, nullptr), nullptr);
    plain->FixedUpdate();
    EXPECT_EQ(plain->GetVelocityUpdateModeValue(), AudioListener::kVelocityUpdateDynamic);
}
