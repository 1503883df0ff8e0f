#pragma once
// The common base of game objects, components and named objects. Adds nothing.
#include "Runtime/BaseClasses/Object.h"

class EditorExtension : public Object
{
    VELMO_OBJECT_CLASS(EditorExtension, Object, kClassEditorExtension, false);

    explicit EditorExtension(MemoryLabel label) : Object(label) {}
};

template<class TransferFunction>
void EditorExtension::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
