/*
 * Keeps tag names, layer names and sorting layers, and reads and writes them as settings. Tag and
 * layer names are held in both directions, so a lookup works by name or by number, and the
 * register functions fill both sides. Reading starts again from the built-in defaults and then
 * adds the stored user entries through those same functions. Sorting layers are a plain ordered
 * list, and their values are measured from the entry with ID 0.
 */
#include "Runtime/BaseClasses/TagManager.h"

#include <cstdio>
#include <cstring>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Stored with the tag and layer lists.
const FieldMetaFlags kTagListFlags = 0x800;
// Version 1 stored each layer in a field of its own; version 2 stores them as one list.
const int kTagManagerVersion = 2;
typedef dynamic_array<core_string, kMemTempAlloc> NameList;
}

TagManager::TagManager(MemoryLabel label)
    : GlobalGameManager(label)
{
    ResetToDefaults();
}

void TagManager::ResetToDefaults()
{
    m_StringToTag.clear();
    m_TagToString.clear();
    m_StringToLayer.clear();
    for (core_string& name : m_LayerNames)
        name.clear();
    m_SortingLayers.clear();
    m_SortingLayers.push_back(SortingLayerEntry{core_string("Default"), 0});
    m_DefaultSortingLayerPosition = 0;

    RegisterTag(0, "Untagged");
    RegisterTag(1, "Respawn");
    RegisterTag(2, "Finish");
    RegisterTag(3, "EditorOnly");
    RegisterTag(5, "MainCamera");
    RegisterTag(7, "GameController");
    RegisterTag(6, "Player");

    RegisterLayer(0, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(2, "Ignore Raycast");
    RegisterLayer(4, "Water");
    RegisterLayer(5, "UI");
}

int TagManager::StringToTag(const char* name) const
{
    auto found = m_StringToTag.find(core_string(name != nullptr ? name : ""));
    return found != m_StringToTag.end() ? static_cast<int>(found->second) : -1;
}

const char* TagManager::TagToString(uint32_t tag) const
{
    auto found = m_TagToString.find(tag);
    // The pointer is into the map's own string, so it is good only until ResetToDefaults clears
    // the map.
    return found != m_TagToString.end() ? found->second.c_str() : "";
}

int TagManager::NameToLayer(const char* name) const
{
    auto found = m_StringToLayer.find(core_string(name != nullptr ? name : ""));
    return found != m_StringToLayer.end() ? static_cast<int>(found->second) : -1;
}

const char* TagManager::LayerToName(uint32_t layer) const
{
    if (layer >= kLayerCount)
    {
        ErrorString("Layer index out of bounds");
        return "";
    }
    return m_LayerNames[layer].c_str();
}

void TagManager::RegisterTag(uint32_t tag, const char* name)
{
    const core_string text(name != nullptr ? name : "");
    // emplace keeps the first entry, and the two maps are filled independently. Registering
    // "Player" again under a user tag logs a message and leaves StringToTag at 6, while
    // TagToString of the new number also gives "Player".
    if (!m_StringToTag.emplace(text, tag).second && !text.empty())
        LogStringObject((core_string("Default GameObject Tag: ") + text + " already registered").c_str(), GetInstanceID());
    if (!m_TagToString.emplace(tag, text).second)
        LogStringObject((core_string("Default GameObject Tag for name: ") + text + " already registered").c_str(), GetInstanceID());
}

void TagManager::RegisterLayer(uint32_t layer, const char* name)
{
    if (layer >= kLayerCount)
    {
        ErrorString("Layer index out of bounds");
        return;
    }
    const core_string text(name != nullptr ? name : "");
    if (!m_StringToLayer.emplace(text, layer).second && !text.empty())
        LogStringObject((core_string("Default GameObject BitMask: ") + text + " already registered").c_str(), GetInstanceID());
    if (!m_LayerNames[layer].empty())
        LogStringObject((core_string("Default GameObject BitMask for name: ") + text + " already registered").c_str(), GetInstanceID());
    else
        m_LayerNames[layer] = text;
}

int TagManager::GetSortingLayerValue(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        // Values are relative to the default layer: with IDs 5, 0, 8 the default sits at position
        // 1, giving -1, 0 and 1. Unknown IDs sort as the default.
        if (m_SortingLayers[i].uniqueID == uniqueID)
            return static_cast<int>(i) - m_DefaultSortingLayerPosition;
    }
    return 0;
}

bool TagManager::IsSortingLayerUniqueIDValid(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return true;
    for (const SortingLayerEntry& entry : m_SortingLayers)
    {
        if (entry.uniqueID == uniqueID)
            return true;
    }
    return false;
}

void TagManager::EnsureDefaultSortingLayer()
{
    for (const SortingLayerEntry& entry : m_SortingLayers)
    {
        if (entry.uniqueID == 0)
            return;
    }
    // Inserting in front shifts the rest: stored IDs 7, 9 become 0, 7, 9, so the stored ones get
    // values 1 and 2.
    m_SortingLayers.insert(m_SortingLayers.begin(), SortingLayerEntry{core_string("Default"), 0});
    m_DefaultSortingLayerPosition = 0;
}

template<class TransferFunction>
void TagManager::ReadSettings(TransferFunction& transfer)
{
    // Without the reset, names from an earlier read would stay, since RegisterLayer does not
    // replace a name already set.
    ResetToDefaults();

    NameList tags;
    transfer.Transfer(tags, "tags", kTagListFlags);
    uint32_t nextTag = kFirstUserTag;
    for (const core_string& tag : tags)
    {
        // Empty names use up no number: "A", "", "B" become kFirstUserTag and kFirstUserTag + 1.
        if (!tag.empty())
            RegisterTag(nextTag++, tag.c_str());
    }

    bool readVersion1Layers = false;
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        if (transfer.IsOldVersion(1))
        {
            readVersion1Layers = true;
            char fieldName[32];
            for (int layer = 0; layer < kLayerCount; ++layer)
            {
                core_string name;
                std::snprintf(fieldName, sizeof(fieldName), layer < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", layer);
                transfer.Transfer(name, fieldName);
                // Built-in layer names cannot be changed by data.
                if (layer >= kFirstUserLayer && transfer.DidReadLastField())
                    RegisterLayer(static_cast<uint32_t>(layer), name.c_str());
            }
        }
    }
    if (!readVersion1Layers)
    {
        NameList layers;
        for (const core_string& name : m_LayerNames)
            layers.push_back(name.c_str());
        transfer.Transfer(layers, "layers", kTagListFlags);
        // Clamping keeps an overlong list from running into RegisterLayer's range error, and a
        // short one leaves the remaining user layers unnamed. Starting at kFirstUserLayer ignores
        // stored built-in names.
        const size_t end = layers.size() < size_t(kLayerCount) ? layers.size() : size_t(kLayerCount);
        for (size_t layer = kFirstUserLayer; layer < end; ++layer)
            RegisterLayer(static_cast<uint32_t>(layer), layers[layer].c_str());
    }

    transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    EnsureDefaultSortingLayer();
    // EnsureDefaultSortingLayer leaves the position alone when the list already has ID 0, so it is
    // searched for here: 5, 0, 8 gives 1.
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerPosition = static_cast<int>(i);
            break;
        }
    }
}

template<class TransferFunction>
void TagManager::WriteSettings(TransferFunction& transfer)
{
    NameList tags;
    // Relies on the map's ascending key order. Tag numbers are not stored, only their order, so
    // reading numbers the tags afresh from kFirstUserTag.
    for (auto it = m_TagToString.lower_bound(kFirstUserTag); it != m_TagToString.end() && it->first <= kLastUserTag; ++it)
        tags.push_back(it->second.c_str());
    transfer.Transfer(tags, "tags", kTagListFlags);

    // Empty names are written too, since a layer's place in the list is its number.
    NameList layers;
    for (const core_string& name : m_LayerNames)
        layers.push_back(name.c_str());
    transfer.Transfer(layers, "layers", kTagListFlags);

    transfer.Transfer(m_SortingLayers, "m_SortingLayers");
}

template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kTagManagerVersion);
    // The remap back end takes neither branch because these settings hold no object references.
    if constexpr (TransferFunction::IsReading())
        ReadSettings(transfer);
    else if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        WriteSettings(transfer); // the writer and the type-tree builder
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TagManager)

TagManager* GetTagManager()
{
    return static_cast<TagManager*>(GetManagerFromContext(kTagManagerSlot));
}
