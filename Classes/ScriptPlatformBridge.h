#pragma once
// The engine's platform script bridge over the running script host.
class PlatformScriptBridge;
PlatformScriptBridge& GetScriptHostPlatformBridge();
