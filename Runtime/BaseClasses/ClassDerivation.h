#pragma once
// The derivation test, inlined wherever engine code asks whether an object is
// a Renderer, a ScriptBehaviour and so on: one multiply, one add and one bit
// test on the matrix that InitializeAllClasses publishes.
#include "Runtime/BaseClasses/BaseClassesTypes.h"

// Row = derived class, column = base class, gClassDerivationCount columns.
extern const uint32_t* gClassDerivationWords;
extern int32_t gClassDerivationCount;

// True when classID is baseClassID or derives from it. Valid after
// InitializeAllClasses; false for IDs outside the matrix.
inline bool IsDerivedFrom(ClassID classID, ClassID baseClassID)
{
    const uint32_t count = static_cast<uint32_t>(gClassDerivationCount);
    if (static_cast<uint32_t>(classID) >= count || static_cast<uint32_t>(baseClassID) >= count)
        return false;
    const uint32_t bit = static_cast<uint32_t>(classID) * count + static_cast<uint32_t>(baseClassID);
    return (gClassDerivationWords[bit >> 5] >> (bit & 31)) & 1u;
}
