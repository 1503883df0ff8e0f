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

// The folder under which materials that cache their outputs keep them; empty
// turns the cache off.
void SetProceduralCacheRoot(const std::string& root);
const std::string& GetProceduralCacheRoot();
std::string GetProceduralCacheFolder(const ProceduralMaterialData& record);

bool ReadCachedOutputs(ProceduralMaterialData& record, ProceduralOutputs& outputs, std::set<uint32_t>& cached);
void WriteCachedOutputs(ProceduralMaterialData& record, const ProceduralOutputs& outputs, const std::set<uint32_t>& cached);

// True when outputs were read or computed (they are in outputs), false when
// nothing needed computing.
bool StartSubstanceComputation(ProceduralMaterialData& record, ProceduralOutputs& outputs);
