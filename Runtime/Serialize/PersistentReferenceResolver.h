#pragma once
// The narrow road from stored references to instance IDs. The persistent
// manager implements it (it knows which file is being read or written); the
// binary and type-checked back ends call it for persistent pointers when
// ResolveReferencesOption is set.
#include "Runtime/Serialize/SerializeTypes.h"

class PersistentReferenceResolver
{
public:
    virtual ~PersistentReferenceResolver() {}
    // (file ID, path ID) relative to the file being read to an instance ID,
    // creating the identity when new; 0 for path ID 0 or an unknown file ID.
    virtual InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) = 0;
    // An instance ID to (file ID, path ID) relative to the file being written;
    // (0, 0) for ID 0 and for objects no file of the write knows.
    virtual FileReference InstanceIDToFileReference(InstanceID instanceID) = 0;
};

// The resolver back ends use unless one is set on the transfer itself; null
// (the default) resolves every reference to 0 and writes (0, 0).
void SetDefaultReferenceResolver(PersistentReferenceResolver* resolver);
PersistentReferenceResolver* GetDefaultReferenceResolver();
