#pragma once
// Registration of the camera classes with the object model.
void RegisterCameraClassCallbacks();
