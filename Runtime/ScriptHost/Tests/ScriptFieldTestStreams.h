#pragma once
// Script objects through the field serialization's streams in tests: write
// to bytes, read them back with a reader, describe a type tree, and walk the
// bytes the way a tree describes them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"

inline std::vector<uint8_t> WriteScript(ScriptingObject* object, TransferOptions options = kNoTransferOptions)
{
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer transfer(options);
    transfer.Begin(cache);
    TransferScriptObjectWrite(transfer, object, scripting::GetObjectClass(object), nullptr);
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    if (!bytes.empty())
        cache.CopyTo(bytes.data());
    return bytes;
}

// Answers the bytes the reader consumed.
template<class Transfer, class Entry>
uint64_t ReadScript(ScriptingObject* object, const std::vector<uint8_t>& bytes, Entry entry, TransferOptions options = kNoTransferOptions)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    Transfer transfer(options);
    transfer.Begin(cache, 0, bytes.size());
    entry(transfer, object, scripting::GetObjectClass(object), nullptr);
    return transfer.End();
}

inline void BuildScriptTree(ScriptingObject* object, ScriptingClass* klass, TypeTree& tree)
{
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    transfer.BeginField("Base", scripting::GetClassName(klass), nullptr, kNoFieldFlags);
    TransferScriptObjectTypeTree(transfer, object, klass, nullptr);
    transfer.EndField();
}

inline void SafeReadScript(ScriptingObject* object, const std::vector<uint8_t>& bytes, const TypeTree& tree, TransferOptions options = 0)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    SafeReadTransfer transfer(options);
    transfer.Begin(cache, tree, 0, bytes.size());
    ScriptingClass* klass = scripting::GetObjectClass(object);
    transfer.BeginField("Base", scripting::GetClassName(klass), nullptr, true);
    TransferScriptObjectSafeRead(transfer, object, klass, nullptr);
    transfer.EndField();
    transfer.End();
}

// Walks a stored node over the bytes the way its tree describes them and
// answers where it ends: the tree's sizes, arrays and alignments against the
// written stream.
inline uint64_t WalkStored(const TypeTree& tree, int node, const std::vector<uint8_t>& bytes, uint64_t position)
{
    const TypeTreeNode& n = tree.NodeAt(node);
    if (n.m_IsArray)
    {
        int32_t count = 0;
        if (position + 4 <= bytes.size())
            std::memcpy(&count, bytes.data() + position, 4);
        position += 4;
        const int data = tree.NextSibling(tree.FirstChild(node));
        for (int32_t i = 0; i < count && data != TypeTree::kNone; ++i)
            position = WalkStored(tree, data, bytes, position);
    }
    else if (tree.FirstChild(node) == TypeTree::kNone)
        position += static_cast<uint64_t>(n.m_ByteSize);
    else
        for (int child = tree.FirstChild(node); child != TypeTree::kNone; child = tree.NextSibling(child))
            position = WalkStored(tree, child, bytes, position);
    if (n.m_MetaFlag & AlignAfterFlag)
        position = (position + 3) & ~uint64_t(3);
    return position;
}
