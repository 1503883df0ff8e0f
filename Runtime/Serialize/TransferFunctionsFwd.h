#pragma once
// Forward declarations of the six transfer back ends and the caches under
// them, for headers that only pass them by reference (Object.h and friends).
// Code that runs a transfer body includes "Runtime/Serialize/TransferFunctions.h".
#include "Runtime/Serialize/SerializeTypes.h"

class WriteTransfer;
class ReadTransfer;
class ReadSwappedTransfer;
class RemapTransfer;
class TypeTreeTransfer;
class SafeReadTransfer;
// The blob writer of plain record graphs and its size measurer (BlobWriteTransfer.h).
class BlobWriteTransfer;
class BlobSize;

class GenerateIDFunctor;
class PersistentReferenceResolver;

class CacheReaderBase;
class CacheWriterBase;
class CachedReader;
class CachedWriter;

class TypeTree;
struct TypeTreeNode;
