#pragma once
// Stored forms of the plain types the settings managers carry. Include it
// only in .cpp files that run transfer bodies.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Utilities/Hash128.h"

// Sixteen single bytes "bytes[0]" to "bytes[15]": never byte-swapped.
template<>
struct SerializeExternal<Hash128>
{
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction>
    static void Transfer(Hash128& hash, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {
            "bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]", "bytes[6]", "bytes[7]",
            "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]",
        };
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(hash.hashData.bytes[i], kNames[i]);
    }
};

// Stored as a "map": a count and (first, second) pairs, in the array's order.
template<class Key>
struct SerializeExternal<SortedHashMap<Key>>
{
    static const char* GetTypeString() { return CommonString::Map; }
    template<class TransferFunction>
    static void Transfer(SortedHashMap<Key>& map, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(map.entries);
    }
};
