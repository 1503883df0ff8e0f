/*
 * Passes a GUID's four words to any transfer function one by one, in index order, which fixes
 * their order in the stored data.
 */
#pragma once
// A GUID's stored form: "GUID", four "unsigned int" words.
#include <cstdint>

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/GUID.h"

template<>
struct SerializeExternal<GUID>
{
    // Four words of 4 bytes each.
    static constexpr uint64_t kMinimumSerializedSize = 16;
    static const char* GetTypeString() { return "GUID"; }
    template<class TransferFunction>
    static void Transfer(GUID& guid, TransferFunction& transfer)
    {
        transfer.Transfer(guid.data[0], "data[0]");
        transfer.Transfer(guid.data[1], "data[1]");
        transfer.Transfer(guid.data[2], "data[2]");
        transfer.Transfer(guid.data[3], "data[3]");
    }
};
