#pragma once
// Class list of the transform classes: registers the class callbacks of Transform and
// RectTransform (the rect transform's post-init registers its
// "OnTransformChanged" handler and the field rename of m_Position). Run
// before InitializeAllClasses.
void RegisterTransformClassCallbacks();
