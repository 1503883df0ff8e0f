#pragma once
// Plain types shared by every transfer back end and by the class bodies that
// run through them: the options word, the per-field meta flags, file
// references. No classes, no containers.
#include <cstdint>

namespace kinetra::memory
{
class Allocator;
}
// The allocator of relocatable blobs that every back end carries: the owner
// of a blob sets it just before the blob's fields are transferred.
typedef kinetra::memory::Allocator BlobAllocator;

// An object's run-time identity, as the object model defines it
// (BaseClassesTypes.h); repeated here because the back ends sit below it. A
// differing type fails to compile where both headers meet (Object.h).
typedef int32_t InstanceID;

// The 32-bit options word every back end carries and every class body may test.
typedef uint32_t TransferOptions;
enum : TransferOptions
{
    kNoTransferOptions = 0,
    // Persistent pointers in the stream are (file ID, path ID) pairs converted
    // to and from instance IDs; clear: the stream carries the instance ID.
    ResolveReferencesOption = 1 << 0,
    // Type-tree building gives debug-only fields index -1.
    NoDebugFieldIndexOption = 1 << 5,
    // Set on every object read from a serialized file.
    ReadFromSerializedFileOption = 1 << 8,
    // The stream is in the other byte order.
    SwappedByteOrderOption = 1 << 9,
    // The transfer belongs to object cloning (an in-memory copy written and
    // read back at once).
    CloningOption = 1 << 14,
    // Set while a class's current tree is built to compare with a stored one.
    LayoutCheckOption = 1 << 13,
    // Set on every object read from a serialized file (reading may run on the
    // loading thread).
    ThreadedReadOption = 1 << 23,
    // The serialized-file reader sets all six hide flags of what it reads.
    HideReadObjectsOption = 1 << 24,
    // Compressed animation clips are stored without their rotation curves.
    StripCompressedRotationCurvesOption = 1 << 25,
};

// The 32-bit meta flags given with each field and stored in type trees.
typedef uint32_t FieldMetaFlags;
enum : FieldMetaFlags
{
    kNoFieldFlags = 0,
    // The persistent pointer is a dependency: the reference collector follows it.
    StrongReferenceFlag = 1 << 6,
    // Debugging-only field, unnumbered under NoDebugFieldIndexOption.
    DebugOnlyFieldFlag = 1 << 12,
    // The field is followed by padding to the next multiple of 4.
    AlignAfterFlag = 1 << 14,
    // Some descendant carries AlignAfterFlag.
    ChildAlignsFlag = 1 << 15,
};

// An object's number inside its serialized file.
typedef int64_t LocalIdentifierInFileType;

// A stored reference: 0 this file, n the file's n-th external; and the path ID.
struct FileReference
{
    int32_t fileID = 0;
    LocalIdentifierInFileType pathID = 0;
};

// Names a field after its member: TRANSFER(m_Name) is transfer.Transfer(m_Name, "m_Name").
#define TRANSFER(x) transfer.Transfer(x, #x)

// Declares a nested serializable type: its type name in type trees and its
// field-visiting body, defined once and run by every back end.
#define DECLARE_SERIALIZE(TypeName)                              \
    static const char* GetTypeString() { return #TypeName; }   \
    template<class TransferFunction>                             \
    void Transfer(TransferFunction& transfer);
