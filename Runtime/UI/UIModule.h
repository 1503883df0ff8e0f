#pragma once
// Registration of the canvas classes (canvas, canvas renderer, canvas group)
// with the object model, and of their message handlers.
void RegisterUIClassCallbacks();
