#pragma once
// The style, control and settings internal calls, and the script records
// they read: GUIContent's three fields and the two draw-argument records,
// whose layouts are checked when the engine assembly loads.
struct GUIContentRecord;
struct IMGUIScriptClasses;
struct ScriptingClass;
struct ScriptingObject;

// Draws are refused while the engine assembly's draw-argument records differ
// from the engine's (IMGUIScriptClasses::drawArgumentsMatch); the check logs
// each mismatch once per assembly load.
bool CheckGUIDrawArgumentLayouts(ScriptingClass* drawArguments, ScriptingClass* selectionArguments);

// Copies a script content into the record (text and tooltip refer to the
// script strings, valid during the call); null warns "GUIContent is null.
// Use GUIContent.none." and gives empty content.
void GetGUIContent(ScriptingObject* content, GUIContentRecord& out);
// The same with the script classes already looked up (GetIMGUIScriptClasses).
void CopyGUIContent(ScriptingObject* content, const IMGUIScriptClasses* classes, GUIContentRecord& out);

void RegisterGUIStyleBindings();
