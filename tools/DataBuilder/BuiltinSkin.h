#pragma once
// The built-in GUI skin ("GameSkin/GameSkin.guiskin"): twenty styles of our
// own over small procedural backgrounds ("GameSkin/*.png"), with the
// built-in font (a style without a font draws with it).
#include <functional>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

class Object;
class ScriptBehaviour;

// Builds a skin background into the texture row of that name; false for
// another name or object.
bool BuildBuiltinSkinTexture(const char* name, Object* object);

// Fills the skin behaviour's script object (of the engine's GUISkin class)
// with the styles; textureID gives the instance ID of a texture row by name.
// Needs the script runtime with the GUI's style hooks; false with a message.
bool BuildBuiltinSkin(ScriptBehaviour& skin, const std::function<InstanceID(const char*)>& textureID, core_string& error);
