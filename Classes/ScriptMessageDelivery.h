#pragma once
// The script side of the native-to-script message queue: game objects found
// by path, arguments made as script values, the call delivered by the script
// host's send-message walk. Installed by the shell's services; while the
// script host is not running it finds no game object.
class ScriptMessageReceiver;

ScriptMessageReceiver& GetScriptHostMessageReceiver();
// Makes it the receiver DeliverQueuedSendMessages uses.
void InstallScriptMessageReceiver();
