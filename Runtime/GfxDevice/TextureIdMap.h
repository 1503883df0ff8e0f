#pragma once
// The process-wide map from the engine's TextureID numbers to the back end's
// native texture objects: an open-addressing hash table with linear probing.
// Created once with the graphics device (CreateGfxDevice), filled and emptied
// by the device operations RegisterNativeTexture / UnregisterNativeTexture.
// No lock: the executing device's thread owns it.
#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class TextureIdMap
{
public:
    enum : int32_t
    {
        kEmptyKey = -1,   // with a null value
        kDeletedKey = -2, // with a null value
    };
    enum : uint32_t { kMinBuckets = 32 };

    struct Entry
    {
        int32_t key;
        void* value;
    };

    TextureIdMap();
    ~TextureIdMap();
    TextureIdMap(const TextureIdMap&) = delete;
    TextureIdMap& operator=(const TextureIdMap&) = delete;

    // The native texture of the ID; null when none is registered.
    void* Find(TextureID id) const
    {
        const int32_t key = int32_t(id);
        for (uint32_t i = Slot(key);; i = (i + 1) & m_Mask)
        {
            const Entry& entry = m_Buckets[i];
            if (entry.key == key)
                return entry.value;
            if (entry.key == kEmptyKey)
                return nullptr;
        }
    }
    // Inserts or overwrites. IDs equal to the reserved keys are refused
    // (false, with an error).
    bool Insert(TextureID id, void* nativeTexture);
    // False when the ID was not in the map.
    bool Erase(TextureID id);

    uint32_t GetCount() const { return m_Count; }
    uint32_t GetBucketCount() const { return m_Mask + 1; }

private:
    // Fibonacci hashing: the top bits of the product spread sequential IDs.
    uint32_t Slot(int32_t key) const { return (uint32_t(key) * 0x9E3779B1u) >> m_Shift; }
    void Rehash(uint32_t bucketCount);

    Entry* m_Buckets;
    uint32_t m_Mask;
    uint32_t m_Shift; // 32 - log2(bucket count)
    uint32_t m_Count;   // live entries
    uint32_t m_Deleted; // tombstones
};

// Installs a new empty map as the process-wide one (replacing and freeing an
// earlier one); DestroyTextureIDMap frees it. GetTextureIDMap is null before.
void CreateTextureIDMap();
void DestroyTextureIDMap();
TextureIdMap* GetTextureIDMap();
