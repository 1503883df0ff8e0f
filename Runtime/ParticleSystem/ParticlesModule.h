#pragma once
// The particle module as the player runs it: its interface object in the
// IParticleSystem slot (made at engine start, freed at shutdown) and the
// frame's particle step. The player starts and stops the module and puts the
// step and ParticleSystem::EndFrame into its frame hooks. Main thread.

// What the frame loop asks of particles.
class IParticleSystem
{
public:
    virtual ~IParticleSystem() {}
    // The frame's particle work is complete.
    virtual void FrameCompletion() = 0;
};

// The running module, or null; the slot does not own the object and null
// clears it.
IParticleSystem* GetIParticleSystem();
void SetIParticleSystem(IParticleSystem* module);

// Makes the module object and fills the slot; a second call keeps the first.
void CreateParticlesModule();
// Empties the slot and frees the object.
void DestroyParticlesModule();

// The frame's particle update: the time manager's frame, fixed and current
// times and the quality level's raycast budget go to the manager, then every
// system updates. Without a time manager the manager's times stay as they
// are and the jobs it starts wait for a frame with time.
void UpdateParticlesForFrame();
