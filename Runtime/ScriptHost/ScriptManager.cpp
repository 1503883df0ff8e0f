/*
 * Opens the script assemblies named in the global managers and maps native class IDs to script
 * classes and back. After a load the manager opens the images, publishes them for class lookups,
 * fetches the core classes and then builds both tables, in that order because later steps use what
 * earlier ones found. One table is indexed by class ID, the other sorted by class pointer for
 * binary search. Assemblies that cannot be opened are logged and collected, and loading carries
 * on.
 */
#include "Runtime/ScriptHost/ScriptManager.h"

#include "Runtime/ScriptHost/ScriptHost.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
const char* const kEngineAssembly = "VelmoEngine.dll";

// The runtime gives no reason when it refuses an assembly; the file's state
// tells most of them apart.
const char* WhyAssemblyWontOpen(const char* path)
{
    // The tests run from coarse to fine, and the last answer is reached by elimination: the file
    // exists, is regular and can be read, so its content must be at fault.
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT ? "the file is missing" : "the file cannot be reached";
    if (S_ISDIR(info.st_mode))
        return "a folder is in its place";
    if (!S_ISREG(info.st_mode))
        return "a pipe, socket or device is in its place";
    if (access(path, R_OK) != 0)
        return "the file cannot be read";
    return "the file is damaged or no assembly";
}

// The runtime opens files of the assemblies' folder by itself, blocking, at
// any time it first needs one (an assembly a script refers to, an assembly's
// ".config" when it loads): a pipe, socket or device there would hold it for
// ever. Answers the paths of such entries of folder, by name.
std::vector<core_string> NonRegularAssemblyFiles(const core_string& folder)
{
    std::vector<core_string> found;
    DIR* listing = opendir(folder.c_str());
    // A folder that cannot be listed gives an empty answer, the same as one without such entries;
    // opening each assembly then reports its own failure.
    if (listing == nullptr)
        return found;
    while (const dirent* entry = readdir(listing))
    {
        const core_string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const core_string path = AppendPathName(folder.c_str(), name.c_str());
        struct stat info;
        // stat follows symbolic links, so a link to a regular file is accepted and a link to a
        // pipe is reported. Subfolders do not count, and entries that stat cannot reach are passed
        // over.
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            found.push_back(path);
    }
    closedir(listing);
    // readdir promises no order; sorting makes the log messages come out the same on each run.
    std::sort(found.begin(), found.end());
    return found;
}

// The global managers name each assembly of the Managed folder; a name with a
// folder in it (or "." or "..") would open a file elsewhere.
bool IsAssemblyFileName(const core_string& name)
{
    // Only the exact names "." and ".." are refused, so "..Game.dll" passes while "sub/Game.dll"
    // does not. An empty name passes too; the caller skips those beforehand.
    return name != "." && name != ".." && name.find('/') == core_string::npos && name.find('\\') == core_string::npos;
}

// The engine writes the wrapper's two fields at fixed offsets; a script API
// built without sequential layout would have them elsewhere.
bool WrapperLayoutMatches(ScriptingClass* objectClass)
{
    ScriptingField* instanceID = scripting::GetFieldByName(objectClass, "m_InstanceID");
    ScriptingField* cachedPtr = scripting::GetFieldByName(objectClass, "m_NativeObject");
    // A missing field shows up as offset -1 in the message below.
    const int instanceIDOffset = instanceID != nullptr ? scripting::GetFieldOffset(instanceID) : -1;
    const int cachedPtrOffset = cachedPtr != nullptr ? scripting::GetFieldOffset(cachedPtr) : -1;
    if (instanceIDOffset == kWrapperInstanceIDOffset && cachedPtrOffset == kWrapperCachedPtrOffset)
        return true;
    ErrorStringFormat("VelmoEngine.Object keeps m_InstanceID at %d and m_NativeObject at %d, the engine needs %d and %d; "
                      "no engine object gets a script object",
                      instanceIDOffset, cachedPtrOffset, kWrapperInstanceIDOffset, kWrapperCachedPtrOffset);
    return false;
}
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ScriptManager)

ScriptingManager::ScriptingManager(MemoryLabel label) : GlobalGameManager(label), m_CoreClasses()
{
    SetManagerInContext(kScriptManagerSlot, this);
}

ScriptingManager::~ScriptingManager() = default;

// Binary search by pointer value, which relies on RebuildClassTables leaving the map sorted and
// free of duplicates. A class without a native counterpart gives -1.
ClassID ScriptingManager::GetClassIDForManagedClass(ScriptingClass* klass) const
{
    auto found = std::lower_bound(m_ReverseMap.begin(), m_ReverseMap.end(), klass,
                                  [](const std::pair<ScriptingClass*, ClassID>& entry, ScriptingClass* key) { return entry.first < key; });
    if (found == m_ReverseMap.end() || found->first != klass)
        return -1;
    return found->second;
}

void ScriptingManager::RebuildClassTables()
{
    dynamic_array<ClassID> classIDs;
    FindAllDerivedClasses(kClassObject, classIDs, false);
    // The table is indexed by class ID, so it needs one slot more than the largest: IDs 1, 4 and
    // 20 give 21 slots, and those in between stay null.
    const ClassID largest = classIDs.empty() ? 0 : *std::max_element(classIDs.begin(), classIDs.end());
    m_ClassTable.clear();
    m_ClassTable.resize(static_cast<size_t>(largest) + 1, nullptr);
    m_ReverseMap.clear();

    ScriptingClass* objectClass = FindEngineManagedClassByName("Object");
    // Both tables have been reset by now, so after this return each ID maps to null and each class
    // to -1. That keeps the engine from writing wrapper fields at wrong offsets.
    if (objectClass == nullptr || !WrapperLayoutMatches(objectClass))
        return;
    for (ClassID classID : classIDs)
    {
        ScriptingClass* found = nullptr;
        // Climbs from the class towards the root until a script class of the same name turns up. A
        // native class without its own script class thus borrows that of its nearest base.
        for (ClassID id = classID;; id = GetBaseClassID(id))
        {
            ScriptingClass* candidate = FindEngineManagedClassByName(GetClassNameByID(id));
            if (candidate != nullptr && scripting::ClassIsSubclassOf(candidate, objectClass))
            {
                found = candidate;
                // Only a direct match enters the reverse map. Were borrowed classes added, a
                // script class would stand for several native IDs.
                if (id == classID)
                    m_ReverseMap.push_back(std::make_pair(candidate, classID));
                break;
            }
            if (id == 0)
                break;
        }
        m_ClassTable[static_cast<size_t>(classID)] = found;
    }

    // Script classes that are no engine objects but still need an ID in the reverse direction.
    // They are not entered in the forward table.
    const std::pair<ScriptingClass*, ClassID> extras[] = {
        {FindEngineManagedClassByName("Collision"), kScriptCollisionClassID},
        {FindEngineManagedClassByName("Collision2D"), kScriptCollision2DClassID},
        {m_CoreClasses.boolean, kScriptBooleanClassID},
        {m_CoreClasses.int32, kScriptInt32ClassID},
        {m_CoreClasses.single, kScriptSingleClassID},
    };
    for (const auto& extra : extras)
        if (extra.first != nullptr)
            m_ReverseMap.push_back(extra);

    // The first entry of a class stays.
    std::stable_sort(m_ReverseMap.begin(), m_ReverseMap.end(),
                     [](const std::pair<ScriptingClass*, ClassID>& a, const std::pair<ScriptingClass*, ClassID>& b) { return a.first < b.first; });
    // Removes only neighbours, hence the sort before it. Because that sort is stable, an engine
    // class entered by the loop above wins over an extra with the same pointer.
    m_ReverseMap.erase(std::unique(m_ReverseMap.begin(), m_ReverseMap.end(),
                                   [](const std::pair<ScriptingClass*, ClassID>& a, const std::pair<ScriptingClass*, ClassID>& b) { return a.first == b.first; }),
                       m_ReverseMap.end());
}

ScriptManager::ScriptManager(MemoryLabel label) : ScriptingManager(label)
{
}

ScriptManager::~ScriptManager()
{
    // If another manager has taken the slot, the log hook and the published images belong to it
    // and must stay.
    if (GetManagerFromContext(kScriptManagerSlot) == this)
    {
        RemoveScriptStackTraceLogHook();
        SetLoadedScriptImages(dynamic_array<ScriptingImage*>());
    }
}

void ScriptManager::OpenScriptAssemblies()
{
    // Images and assembly names run in parallel: an empty name or a failed open leaves null at its
    // index, so the later ones do not shift.
    m_Images.assign(m_AssemblyNames.size(), nullptr);
    m_UnopenedAssemblies.clear();
    const core_string folder = GetScriptAssemblyFolder();
    // None is opened while one is there: opening any may make the runtime
    // look for the others.
    for (const core_string& path : NonRegularAssemblyFiles(folder))
    {
        m_UnopenedAssemblies.push_back(path);
        ErrorStringFormat("Could not open the script assembly %s (%s): its scripts will not run.", path.c_str(),
                          WhyAssemblyWontOpen(path.c_str()));
    }
    if (!m_UnopenedAssemblies.empty())
    {
        // Publishes a list of nulls, so lookups cannot find images of an earlier load.
        SetLoadedScriptImages(m_Images);
        return;
    }
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i].empty())
            continue;
        scripting::GetScriptDomain();
        const core_string path = AppendPathName(folder.c_str(), m_AssemblyNames[i].c_str());
        // The path is built before this test only so that the refused name can be recorded; it is
        // never opened.
        if (!IsAssemblyFileName(m_AssemblyNames[i]))
        {
            m_UnopenedAssemblies.push_back(path);
            ErrorStringFormat("Could not open the script assembly %s (its name is no file name of %s): its scripts will not run.",
                              m_AssemblyNames[i].c_str(), folder.c_str());
            continue;
        }
        m_Images[i] = scripting::OpenAssemblyImage(path.c_str());
        // Named here: the class lookups that fail later only name the types.
        if (m_Images[i] == nullptr)
        {
            m_UnopenedAssemblies.push_back(path);
            ErrorStringFormat("Could not open the script assembly %s (%s): its scripts will not run.", path.c_str(),
                              WhyAssemblyWontOpen(path.c_str()));
        }
    }
    SetLoadedScriptImages(m_Images);

    // Comes after the images are published. The handler is optional: an engine assembly without it
    // is no error.
    ScriptingMethod* catcher = TryFindManagedMethod(kEngineAssembly, "VelmoEngine", "UnhandledExceptionHandler", "RegisterUECatcher");
    if (catcher != nullptr)
    {
        ScriptingInvocationNoArgs invocation(catcher);
        invocation.Invoke();
    }
}

void ScriptManager::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    GlobalGameManager::InitializeAfterLoad(mode);
    // A player without script assemblies runs without the script runtime.
    if (!scripting::IsScriptRuntimeInitialized())
        return;
    // The constructor took the slot as well; taking it again makes the manager loaded last the
    // current one.
    SetManagerInContext(kScriptManagerSlot, this);
    // Runs before new images are opened, so whoever holds classes of an earlier load lets go of
    // them first.
    RunScriptingClassReleaseCallbacks();
    OpenScriptAssemblies();
    // Must precede the tables, which read the boolean, int32 and single classes from
    // m_CoreClasses; while those are null they would be left out of the reverse map.
    LoadCoreScriptingClasses(m_CoreClasses);
    RebuildClassTables();
    InstallScriptStackTraceLogHook();
}

ScriptManager* GetScriptManagerPtr()
{
    return ObjectCast<ScriptManager>(GetManagerFromContext(kScriptManagerSlot));
}

ScriptingClass* FindEngineManagedClassByName(const char* name)
{
    // Searched in this order and the first hit wins, so a name present in two of them resolves to
    // the one in VelmoEngine.
    static const char* const kNamespaces[] = {"VelmoEngine", "VelmoEngine.Audio", "VelmoEngine.Experimental.Director"};
    for (const char* nameSpace : kNamespaces)
        if (ScriptingClass* klass = FindClassInLoadedAssemblies(kEngineAssembly, nameSpace, name))
            return klass;
    return nullptr;
}
