using System.Runtime.CompilerServices;

// The script-side tests reach the engine-facing internals.
[assembly: InternalsVisibleTo("VelmoEngineTests")]
[assembly: InternalsVisibleTo("VelmoEnginePlatformTests")]
[assembly: InternalsVisibleTo("VelmoEngineImmediateGUITests")]
[assembly: InternalsVisibleTo("AnimationEventProbe")]
[assembly: InternalsVisibleTo("VelmoEngineAudioTests")]
[assembly: InternalsVisibleTo("VelmoEngineAnimationTests")]
[assembly: InternalsVisibleTo("MouseEventsBenchProbe")]
// The layout benchmark's probe times the layout's internal passes.
[assembly: InternalsVisibleTo("GUILayoutBenchProbe")]
