#pragma once
// Sets the fields of a script behaviour's script object by name from a
// recipe's values (PlayerDataWriter.h), through the running script runtime.
// The engine's field transfer then writes them as it writes any script
// object, so nothing here knows the stored layout.
#include <functional>
#include <string>
#include <vector>

class Object;
class ScriptBehaviour;
struct PlayerDataField;

// The engine object a reference text names; null, with the reason, when
// there is none.
typedef std::function<Object*(const std::string& target, std::string& reason)> PlayerDataReferenceResolver;

// False at the first field that cannot be set: failedField names it (dotted
// through records, "[i]" for list elements) and reason says why ("no such
// field", "holds <type>, not <kind>", the resolver's reason).
bool SetScriptFieldsByName(ScriptBehaviour& behaviour, const std::vector<PlayerDataField>& fields,
                           const PlayerDataReferenceResolver& resolve, std::string& failedField, std::string& reason);
