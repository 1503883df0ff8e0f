#pragma once
// The vertex block of a mesh and the engine-wide description of vertex
// layouts: eight shader channels, four component formats, up to four
// interleaved streams in one block. Each stream starts on a 16-byte boundary
// and every block carries 16 spare zero bytes after its last stream, so the
// vector kernels (VertexKernels.h) may load 16 bytes at the last vertex.
#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/SerializeTypes.h"

enum class ShaderChannel : uint8_t
{
    Position = 0,
    Normal = 1,
    Color = 2,
    TexCoord0 = 3,
    TexCoord1 = 4,
    TexCoord2 = 5,
    TexCoord3 = 6,
    Tangent = 7,
};

// A channel mask has bit n set for channel n; only bits 0-7 are used.
typedef uint32_t ShaderChannelMask;
constexpr ShaderChannelMask ChannelBit(ShaderChannel channel) { return 1u << static_cast<int>(channel); }
constexpr ShaderChannelMask kAllShaderChannelsMask = 0xFF;

enum class VertexChannelFormat : uint8_t
{
    Float32 = 0,
    Float16 = 1,
    UNorm8 = 2,
    SNorm8 = 3,
};
constexpr int kVertexChannelFormatCount = 4;
constexpr int kMaxChannelDimension = 4;

// Bytes of one component; format must be below kVertexChannelFormatCount.
int GetChannelFormatSize(uint8_t format);

// A (format, dimension) byte pair, one per channel.
struct VertexChannelFormatAndDimension
{
    uint8_t format;
    uint8_t dimension;
};
typedef VertexChannelFormatAndDimension VertexChannelFormats[kShaderChannelCount];

// Position and normal Float32 x 3, colour UNorm8 x 4, texture coordinates
// Float32 x 2, tangent Float32 x 4.
extern const VertexChannelFormats kDefaultVertexChannelFormats;
// Every channel in stream 0.
extern const ShaderChannelMask kSingleStreamArrangement[kMaxVertexStreams];
// Position, normal and tangent in stream 0 (what the skinning kernels read),
// colour and texture coordinates in stream 1.
extern const ShaderChannelMask kSkinStreamArrangement[kMaxVertexStreams];

// One channel's place (ChannelInfo, the device types' record).
typedef ChannelInfo ChannelInfoArray[kShaderChannelCount];

// One stream: its channels, where its first vertex starts in the block and
// its bytes per vertex. The two reserved fields are always 0 (layouts are
// compared whole).
struct StreamInfo
{
    uint32_t channelMask;
    uint32_t offset;
    uint16_t reserved16;
    uint8_t stride;
    uint8_t reserved8;

    bool operator==(const StreamInfo&) const = default;
};
typedef StreamInfo StreamInfoArray[kMaxVertexStreams];

void CopyChannelLayout(const ChannelInfoArray source, ChannelInfoArray destination);
// Orders two layouts by their 32 bytes as memory.
bool ChannelLayoutLess(const ChannelInfoArray a, const ChannelInfoArray b);

// Offsets of the mask's channels in one packed interleaved vertex (written
// when offsets is given; others untouched); answers the vertex size.
uint32_t ComputeChannelOffsets(ShaderChannelMask mask, const VertexChannelFormats formats, uint8_t* offsets = nullptr);
// Records (stream 0, running offset, format, dimension) for the mask's
// channels; other records are not written (callers zero them). Answers the stride.
uint32_t CalculateChannelLayout(ShaderChannelMask mask, const VertexChannelFormats formats, ChannelInfoArray out);
// The same over maskA | maskB, formats from table A for channels of mask A.
uint32_t CalculateMergedChannelLayout(ShaderChannelMask maskA, const VertexChannelFormats formatsA, ShaderChannelMask maskB,
                                      const VertexChannelFormats formatsB, ChannelInfoArray out);

class VertexData
{
public:
    VertexData() = default;
    // The channels of mask that source has, for all of source's vertices, in
    // source's streams.
    VertexData(const VertexData& source, ShaderChannelMask mask);
    ~VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    // Lays out (added | (current & ~removed)) over the four stream masks for
    // vertexCount vertices; added channels take their format from formats,
    // kept ones keep theirs. Touches only the description, not the block.
    void ComputeLayout(uint32_t vertexCount, ShaderChannelMask added, ShaderChannelMask removed,
                       const ShaderChannelMask streams[kMaxVertexStreams], const VertexChannelFormats formats);
    // ComputeLayout, then fits the block: freed for 0 vertices, reallocated in
    // place when the layout records are unchanged, otherwise a new block with
    // the common channels of the common vertices copied. New bytes are zero.
    void Resize(uint32_t vertexCount, ShaderChannelMask added, ShaderChannelMask removed,
                const ShaderChannelMask streams[kMaxVertexStreams], const VertexChannelFormats formats);
    // Frees the block; the layout stays.
    void Deallocate();
    void Swap(VertexData& other);

    // Describes caller-owned memory holding one channel only; record must be
    // zero and is never destroyed (call ReleaseSingleChannelView first).
    static void InitSingleChannelView(VertexData& record, void* memory, uint32_t vertexCount, ShaderChannel channel,
                                      VertexChannelFormatAndDimension formatAndDimension);
    // Forgets the borrowed memory of a single-channel view.
    void ReleaseSingleChannelView() { m_Data = nullptr; }

    void GetChannelFormats(VertexChannelFormats out) const;
    void GetStreamMasks(ShaderChannelMask out[kMaxVertexStreams]) const;

    // Colour bytes 0xFF, every other channel's bytes 0, for the present
    // channels of mask over [first, first + count).
    void SetChannelDefaults(uint32_t firstVertex, uint32_t count, ShaderChannelMask mask);
    // Byte-reverses Float32 and Float16 components after a byte-swapping read.
    void SwapEndianness();

    const ChannelInfo& GetChannel(int channel) const { return m_Channels[channel]; }
    const ChannelInfo* GetChannels() const { return m_Channels; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    const StreamInfo* GetStreams() const { return m_Streams; }
    bool HasChannel(ShaderChannel channel) const { return (m_CurrentChannels & ChannelBit(channel)) != 0; }
    ShaderChannelMask GetChannelMask() const { return m_CurrentChannels; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint64_t GetVertexSize() const { return m_VertexSize; }
    uint32_t GetDataSize() const { return m_DataSize; }
    uint8_t* GetDataPtr() { return m_Data; }
    const uint8_t* GetDataPtr() const { return m_Data; }
    // First byte of the channel in vertex 0, or null without a block or channel.
    uint8_t* GetChannelDataPtr(ShaderChannel channel);
    uint32_t GetChannelStride(ShaderChannel channel) const { return m_Streams[m_Channels[static_cast<int>(channel)].stream].stride; }

    // Reading rebuilds the streams from the stored channel records. Records
    // out of range (stream, format, dimension), a layout beyond 32-bit sizes,
    // or a stored block beside a layout larger than the whole stored object,
    // log an error and leave no channels; the block always has the layout's
    // size (stored bytes up to the smaller size, zeros after; a differing
    // stored size is logged). A byte-swapped read leaves the components
    // swapped: the owner calls SwapEndianness.
    DECLARE_SERIALIZE(VertexData)
    static constexpr bool kMightContainPPtr = false;

private:
    // Interprets the stored channel records and lays them out; false (with
    // an error) when the records cannot describe a layout.
    bool FixUpChannelsAfterRead(const ChannelInfo* stored, size_t storedCount, ShaderChannelMask storedMask, uint32_t vertexCount);
    // Replaces the block by a zeroed one of the layout's size (plus the spare bytes).
    void AllocateBlock();

    ChannelInfoArray m_Channels = {};
    StreamInfoArray m_Streams = {};
    uint64_t m_VertexSize = 0;
    uint8_t* m_Data = nullptr;
    ShaderChannelMask m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_DataSize = 0;
};

// A zeroed block of dataSize + 16 bytes, 32-byte aligned, label "VertexData".
uint8_t* AllocateVertexDataBlock(uint32_t dataSize);
void FreeVertexDataBlock(uint8_t* block);

// Copies the mask's channels of count vertices from one layout to another,
// converting formats where they differ (VertexChannelConversion.cpp).
void ConvertCopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const StreamInfoArray sourceStreams,
                         const ChannelInfoArray sourceChannels, const uint8_t* sourceData, const StreamInfoArray destStreams,
                         const ChannelInfoArray destChannels, uint8_t* destData);
void CopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const VertexData& source, VertexData& destination);
