#pragma once
// The material UI graphics use when they have none of their own.
class Material;

namespace UI
{
// Made on first request from the shader "UI/Default" (the mapper's, else the
// built-in "UI/UI-Default.shader", else the error shader), named "Default UI
// Material", and kept; later calls return the same material. Main thread only.
Material* GetDefaultUIMaterial();
// Deletes the kept material, if one was made (hosts that tear the object
// model down themselves); the next request makes a new one.
void ReleaseDefaultUIMaterial();
}
