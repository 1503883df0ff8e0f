#pragma once
// A walk over the script heap from chosen starting points: every object
// reachable through reference fields, array elements and the reference
// fields of embedded value types is visited once per walker, and each one
// whose class derives from a given class is reported. Static fields of an
// image's classes can be added as starting points; reading them runs no
// class constructor. Main thread, while no script code runs (the heap does
// not move: the runtime's collector is the non-moving flavour).
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class ScriptingReferenceWalk
{
public:
    typedef void (*FoundFunction)(ScriptingObject* object, void* userData);

    // found: called for every reached object of reportedClass or a class
    // derived from it (nothing is reported while reportedClass is null).
    ScriptingReferenceWalk(ScriptingClass* reportedClass, FoundFunction found, void* userData);
    ~ScriptingReferenceWalk();
    ScriptingReferenceWalk(const ScriptingReferenceWalk&) = delete;
    ScriptingReferenceWalk& operator=(const ScriptingReferenceWalk&) = delete;

    // Walks from the object (null: nothing) until everything it reaches was seen.
    void WalkFrom(ScriptingObject* object);
    // Walks from the static fields of every class of the image.
    void WalkFromStaticFields(ScriptingImage* image);

private:
    struct State;
    State* m_State;
};
