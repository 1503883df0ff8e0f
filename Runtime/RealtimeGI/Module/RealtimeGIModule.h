#pragma once
// The realtime GI module: its runtime manager as the IEnlighten interface in
// the module's slot, fed from the lightmap settings' scene mapping, the
// scene's lights and ambient sky, and updated once a frame. Made at engine
// start (filling the lightmap settings' scene-load and reload events, the
// renderer animation's emission hook and the camera's GI visualisation) and
// freed at shutdown; the player starts and stops it and calls its frame
// update from its GI hook. Main thread.
#include <cstdint>

class EnlightenRuntimeManager;

// What the lightmap settings' events and the renderers' emission ask of the
// realtime GI.
class IEnlighten
{
public:
    virtual ~IEnlighten() {}
    // An animated emission colour (gamma space) of a renderer in a GI
    // system; false for a renderer the scene mapping does not list.
    virtual bool SetRendererEmissiveColor(int32_t rendererInstanceID, const float color[4]) = 0;
    // Queues the renderer's system for an albedo update; false when no
    // system lists it.
    virtual bool RequestRendererAlbedoUpdate(int32_t rendererInstanceID) = 0;
    // Reconciles the realtime GI with the scene just loaded: its GI folder
    // is "<scene folder>/GI/<scene name>".
    virtual void LoadSceneData(int sceneHandle) = 0;
    // Reconciles with the current scene mapping; an empty folder (after an
    // unload) drops the data no longer wanted.
    virtual void SetDataFolder(const char* folder) = 0;
    virtual void RequestAllAlbedoUpdates() = 0;
};

// The running module, or null; the slot does not own the object.
IEnlighten* GetIEnlighten();

// Makes the module and fills its slot and the lower modules' hooks once;
// shutdown empties them and frees it.
void InitializeRealtimeGIModule();
void UnregisterRealtimeGIModule();
// The frame's GI update: the scene's lights and sky to the runtime manager,
// its solves, and the atlases to the lightmap settings. Nothing without a
// module.
void UpdateRealtimeGIForFrame();
// The registered module's manager, or null.
EnlightenRuntimeManager* GetEnlightenRuntimeManager();
// Golden runs solve to completion every frame, so frames do not depend on thread timing.
void SetRealtimeGISynchronous(bool synchronous);
