#pragma once
// The particle system's internal calls (playing, emission, particles),
// registered with the script API's before the script runtime starts.
void RegisterParticleSystemBindings();
