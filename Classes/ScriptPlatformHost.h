#pragma once
// The shell's keyboard, notifications, ads, device information and game
// service as the script API's bodies reach them.
struct ScriptPlatformHost;
void InstallScriptPlatformHost();
// The record InstallScriptPlatformHost installs (tests wrap entries of a copy).
const ScriptPlatformHost& GetShellScriptPlatformHost();
