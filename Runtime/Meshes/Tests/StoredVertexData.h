#pragma once
// Vertex data in the stored shape of any layout, for fixtures of older or
// damaged records.
#include <vector>

#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Allocator/StlAllocator.h"

// Vertex data as older (or damaged) files store it: any number of channel
// records and any block size.
struct StoredVertexData
{
    DECLARE_SERIALIZE(VertexData)
    uint32_t currentChannels = 0;
    uint32_t vertexCount = 0;
    dynamic_array<ChannelInfo> channels;
    std::vector<uint8_t> data;
    bool omitData = false; // a layout without the block field
};

template<class TransferFunction>
void StoredVertexData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(currentChannels, "m_CurrentChannels", 1);
    transfer.Transfer(vertexCount, "m_VertexCount", 1);
    transfer.Transfer(channels, "m_Channels", 1);
    if (omitData)
        return;
    uint32_t size = static_cast<uint32_t>(data.size());
    transfer.TransferTypeless(&size, "m_DataSize", 1);
    transfer.TransferTypelessData(size, data.data());
}

