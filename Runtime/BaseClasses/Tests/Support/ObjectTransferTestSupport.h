#pragma once
// Runs an object through the transfer back ends over memory; shared by the
// tests of every module whose objects are serialised.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Serialize/SerializeTypes.h"

class TypeTree;

// The plain and swapped readers expect every byte to be consumed; the safe
// reader follows the stored tree.
std::vector<uint8_t> WriteObjectBytes(Object& object, TransferOptions options);
void ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options);
void ReadObjectBytesSwapped(Object& object, const std::vector<uint8_t>& bytes, TransferOptions options);
void ReadObjectBytesSafe(Object& object, const std::vector<uint8_t>& bytes, const TypeTree& storedTree, TransferOptions options);
// The tree of the object's registered class (size from the class registry).
void BuildTypeTree(Object& object, TypeTree& tree);
