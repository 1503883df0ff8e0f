#pragma once
// Packing (linking the graphs of several materials into one linked assembly
// with one runtime handle) and the generation of one material, both run on
// the procedural-material worker.
#include <map>
#include <string>

#include "Runtime/ProceduralMaterials/ProceduralMaterialData.h"

// Outputs of one generation by texture instance ID.
typedef std::map<int, ProceduralOutputData> ProceduralOutputs;

void PackSubstances(const std::vector<ProceduralMaterialData*>& records);

class Cache;

// The download cache in which materials that cache their outputs keep them,
// one folder per material entered in its index and counted against its
// space; null turns the output cache off. Set while the worker is idle.
void SetProceduralCache(Cache* cache);
Cache* GetProceduralCache();
// The material's folder in that cache ("" without one); not created.
std::string GetProceduralCacheFolder(const ProceduralMaterialData& record);

bool ReadCachedOutputs(ProceduralMaterialData& record, ProceduralOutputs& outputs, std::set<uint32_t>& cached);
void WriteCachedOutputs(ProceduralMaterialData& record, const ProceduralOutputs& outputs, const std::set<uint32_t>& cached);

// True when outputs were read or computed (they are in outputs), false when
// nothing needed computing.
bool StartSubstanceComputation(ProceduralMaterialData& record, ProceduralOutputs& outputs);
