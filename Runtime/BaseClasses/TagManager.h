#pragma once
// Tags, layers and sorting layers: the project-wide names behind the tag
// numbers and layer numbers game objects carry and the sorting-layer IDs
// renderers carry. One global game manager (context slot 2). Main thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"

struct SortingLayerEntry
{
    core_string name;
    uint32_t uniqueID = 1; // 0 is reserved for the layer "Default"

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class TagManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(TagManager, GlobalGameManager, kClassTagManager, false);

    enum
    {
        kLayerCount = 32,
        kFirstUserLayer = 8,
        kFirstUserTag = 20000,
        kLastUserTag = 30000,
    };

    explicit TagManager(MemoryLabel label);

    bool ClassTrait() const override { return true; }
    // Built-in tags and layers only, and the single sorting layer "Default".
    void ResetToDefaults() override;

    // -1 when no tag has the name (exact, case-sensitive).
    int StringToTag(const char* name) const;
    // "" for an unknown number.
    const char* TagToString(uint32_t tag) const;
    // -1 when no layer has the name.
    int NameToLayer(const char* name) const;
    // "" for an unnamed layer; 32 or more logs "Layer index out of bounds".
    const char* LayerToName(uint32_t layer) const;

    // Duplicates are logged and the first registration stays.
    void RegisterTag(uint32_t tag, const char* name);
    void RegisterLayer(uint32_t layer, const char* name);

    // A layer's position relative to "Default"; 0 for ID 0 and unknown IDs.
    int GetSortingLayerValue(uint32_t uniqueID) const;
    bool IsSortingLayerUniqueIDValid(uint32_t uniqueID) const;
    // Puts {"Default", 0} first when no entry has ID 0.
    void EnsureDefaultSortingLayer();
    const dynamic_array<SortingLayerEntry, kMemBaseObject>& GetSortingLayers() const { return m_SortingLayers; }

private:
    template<class TransferFunction>
    void ReadSettings(TransferFunction& transfer);
    template<class TransferFunction>
    void WriteSettings(TransferFunction& transfer);

    core_map<core_string, uint32_t, kMemBaseObject> m_StringToTag;
    core_map<uint32_t, core_string, kMemBaseObject> m_TagToString;
    core_string m_LayerNames[kLayerCount];
    core_map<core_string, uint32_t, kMemBaseObject> m_StringToLayer;
    dynamic_array<SortingLayerEntry, kMemBaseObject> m_SortingLayers;
    int m_DefaultSortingLayerPosition = 0;
};

// The manager in context slot 2, or null before the global managers loaded.
TagManager* GetTagManager();

template<class TransferFunction>
void SortingLayerEntry::Transfer(TransferFunction& transfer)
{
    TRANSFER(name);
    TRANSFER(uniqueID);
}
