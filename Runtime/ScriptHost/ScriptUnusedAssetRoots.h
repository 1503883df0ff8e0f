#pragma once
// What the script runtime holds, as roots of the unused-asset collection:
// engine objects reachable from the static fields of the loaded assemblies,
// and from each scanned script behaviour's script object and the enumerators
// of its running coroutines. The script host installs it while it runs.
class UnusedAssetScriptServices;

UnusedAssetScriptServices& GetScriptUnusedAssetServices();
