#pragma once
// The persistent manager of the player: file indices are named by path. Paths
// that differ only in the case of ASCII letters name one file; the name kept
// is the one registered first. Indices are never removed.
#include "Runtime/Loading/PersistentManager.h"

class PathNamePersistentManager : public PersistentManager
{
public:
    explicit PathNamePersistentManager(MemoryLabel label);
    ~PathNamePersistentManager() override;

    // Uses the identifier's path alone.
    int FileIndexOfIdentifier(const FileIdentifier& identifier, bool create) override;
    int FileIndexOfPath(const char* path, bool create) override;
    // "" for an index outside the table.
    core_string GetPathName(int fileIndex) override;
    // {path name, GUID all zero, type 0}.
    FileIdentifier GetFileIdentifier(int fileIndex) override;

private:
    // Key: the path with A-Z turned into a-z, compared byte by byte.
    core_map<core_string, int32_t, kMemManager> m_PathIndex;
    dynamic_array<core_string, kMemManager> m_PathNames;
};
