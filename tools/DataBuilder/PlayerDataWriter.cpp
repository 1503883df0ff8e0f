#include "tools/DataBuilder/PlayerDataWriter.h"

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Objects made for the write, deleted when it ends.
class ScratchObjects
{
public:
    ~ScratchObjects()
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
    }
    Object* Produce(ClassID classID)
    {
        Object* object = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        if (object != nullptr)
        {
            object->ResetToDefaults();
            m_Objects.push_back(object);
        }
        return object;
    }

private:
    dynamic_array<Object*> m_Objects;
};

bool WriteFile(const SerializedFileWriter& writer, const char* folder, const char* name, core_string& error)
{
    const core_string path = AppendPathName(folder, name);
    if (writer.WriteToFile(path.c_str()))
        return true;
    error = "could not write ";
    error += path;
    return false;
}

bool WritePreloadDataFile(ScratchObjects& scratch, const char* folder, const char* name, core_string& error)
{
    Object* preloadData = scratch.Produce(kClassPreloadData);
    if (preloadData == nullptr)
    {
        error = "the PreloadData class is not registered";
        return false;
    }
    SerializedFileWriter writer;
    writer.AddObject(1, *preloadData);
    return WriteFile(writer, folder, name, error);
}

bool WriteAll(const char* folder, core_string& error)
{
    ScratchObjects scratch;

    SerializedFileWriter managers;
    int managerCount = 0;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const ClassID classID = GetManagerContext().classIDs[slot];
        if (classID == kNoClassID)
            continue;
        if (Object* manager = scratch.Produce(classID))
        {
            managers.AddObject(slot + 1, *manager);
            ++managerCount;
        }
    }
    if (managerCount == 0)
    {
        error = "no global manager class is registered";
        return false;
    }
    if (!WriteFile(managers, folder, "globalgamemanagers", error))
        return false;
    if (!WritePreloadDataFile(scratch, folder, "globalgamemanagers.assets", error))
        return false;

    // The first scene holds no objects yet.
    SerializedFileWriter scene;
    if (!WriteFile(scene, folder, "level0", error))
        return false;
    return WritePreloadDataFile(scratch, folder, "sharedassets0.assets", error);
}
}

bool WritePlayerDataFolder(const char* folder, core_string& error)
{
    if (!CreateDirectoryRecursive(folder))
    {
        error = "could not create ";
        error += folder;
        return false;
    }
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const bool written = WriteAll(folder, error);
    CleanupAllClasses();
    ResetManagerContext();
    return written;
}
