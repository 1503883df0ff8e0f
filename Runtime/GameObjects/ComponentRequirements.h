#pragma once
// The component requirement tables: which classes a component class needs
// beside it, which it cannot share a game object with, and which may appear
// more than once. Every rule given for a class also applies to each
// registered class derived from it. Built from the class registry on the
// first query, read-only afterwards, freed with the Component class's
// clean-up. Main thread only.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

struct ScriptingClass;
class Component;

typedef dynamic_array<ClassID, kMemResource> ComponentClassList;

// In rule order, duplicates kept; empty when the class has no rule.
const ComponentClassList& GetRequiredComponents(ClassID classID);
const ComponentClassList& GetConflictingComponents(ClassID classID);
// Only the listed classes themselves; derived classes do not inherit it.
bool AllowsMultipleComponents(ClassID classID);

// Rebuilds the three tables from the class registry.
void BuildComponentRequirements();
void CleanupComponentRequirements();

// The component's script type (its script's class for a script behaviour,
// else the script-side mirror of its engine class) is type or derives from
// it; false for a null type or without a script host.
bool ComponentMatchesScriptType(Component& component, ScriptingClass* type);
