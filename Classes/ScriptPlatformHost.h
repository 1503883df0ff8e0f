#pragma once
// The shell's keyboard, notifications, ads and device information as the
// script API's bodies reach them.
void InstallScriptPlatformHost();
