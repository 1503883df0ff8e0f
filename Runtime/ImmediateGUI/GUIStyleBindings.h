#pragma once
// The style, control and settings internal calls, and the script records
// they read: GUIContent's three fields and the two draw-argument records,
// whose layouts are checked when the engine assembly loads.
struct GUIContentRecord;
struct ScriptingClass;
struct ScriptingObject;

// Byte offsets (object header included) of GUIContent's m_Text, m_Image and
// m_Tooltip.
struct GUIContentLayout
{
    int text;
    int image;
    int tooltip;
};
// Null while no engine assembly is loaded or the class is missing.
const GUIContentLayout* GetGUIContentLayout();
// False (draws refused) when a draw-argument record differs from the
// engine's; the check logs each mismatch once per assembly load.
bool GUIArgumentLayoutsMatch();
bool CheckGUIDrawArgumentLayouts(ScriptingClass* drawArguments, ScriptingClass* selectionArguments);

// Copies a script content into the record (text and tooltip refer to the
// script strings, valid during the call); null warns "GUIContent is null.
// Use GUIContent.none." and gives empty content.
void GetGUIContent(ScriptingObject* content, GUIContentRecord& out);

void RegisterGUIStyleBindings();
