#pragma once
// The device side of the immediate mesh draws.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

class ChannelAssigns;

// The world matrix with the face winding of the transform type.
void SetObjectMatrix(const Matrix4x4f& matrix, uint32_t transformType);
// The current camera's world-to-camera matrix as view matrix; none, no change.
void SetViewToCurrentCamera();

// Keeps the device's view and world matrices; Restore sets view, then world.
class SavedViewAndWorld
{
public:
    SavedViewAndWorld();
    void Restore() const;

private:
    Matrix4x4f m_View;
    Matrix4x4f m_World;
};
