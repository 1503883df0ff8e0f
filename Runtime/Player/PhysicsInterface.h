#pragma once
// The 3D physics' module interface: a stateless IPhysics forwarding to the
// rigid bodies, colliders and script conversion of the physics module. Made
// when the physics installs its frame hooks and destroyed when it takes them
// back; its slot is null while no physics runs. Main thread only.
class IPhysics;

void CreatePhysicsModule();
void DestroyPhysicsModule();
