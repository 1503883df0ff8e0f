#pragma once
// The realtime GI module of the player: its runtime manager registered as
// the IEnlighten interface, fed from the lightmap settings' scene mapping and
// updated at the frame loop's GI hook.
class EnlightenRuntimeManager;

void RegisterRealtimeGIModule();
// Run by the engine initialisation (and tests): fills the slot and the hooks once.
void InitializeRealtimeGIModule();
void UnregisterRealtimeGIModule();
// The registered module's manager, or null.
EnlightenRuntimeManager* GetEnlightenRuntimeManager();
// Golden runs solve to completion every frame, so frames do not depend on thread timing.
void SetRealtimeGISynchronous(bool synchronous);
