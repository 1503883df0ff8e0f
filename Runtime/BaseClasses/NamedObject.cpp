/*
 * Stores an object's name, treating null as empty text and leaving the stored string alone when
 * nothing changes.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include <cstring>

#include "Runtime/BaseClasses/ObjectTransfer.h"

void NamedObject::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (std::strcmp(name, m_Name.c_str()) == 0)
        return;
    m_Name.Assign(name, GetMemoryLabel());
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(EditorExtension)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(NamedObject)
