/*
 * Expands fixed rule rows into per-class lookup tables and answers queries from them, and tests a
 * component against a script type. The first query builds the tables through Tables(); later ones
 * share the same gTables until clean-up. Inheritance is resolved while building, so a query is a
 * single lookup that never walks the class hierarchy.
 */
#include "Runtime/GameObjects/ComponentRequirements.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"

namespace
{
// One row, read from left to right only. {33, 102} puts 102 in 33's list; 102 lists 33 because of
// its own row {102, 33}. A row may name the same class twice, as {248, 248} does, which makes that
// class conflict with itself.
struct Rule
{
    ClassID classID;
    ClassID other;
};

// (class, needed class), applied in this order. Several IDs belong to
// classes this program does not register; their rows only get the explicit
// entry.
const Rule kRequiredRules[] = {
    {25, 4}, {33, 4}, {12, 4}, {15, 4}, {76, 4}, {198, 4}, {199, 4}, {20, 4}, {108, 4}, {212, 4}, {54, 4},
    {50, 4}, {53, 4}, {230, 4}, {230, 50}, {247, 50}, {133, 4}, {82, 4}, {81, 4}, {167, 4}, {169, 180},
    {168, 180}, {170, 180}, {164, 180}, {165, 180}, {166, 180}, {102, 4}, {102, 23}, {56, 4}, {57, 54},
    {75, 54}, {124, 20}, {92, 20}, {122, 4}, {223, 224}, {183, 4}, {183, 137},
};

// (class, class it cannot share a game object with).
const Rule kConflictRules[] = {
    {33, 102}, {33, 212}, {102, 33}, {23, 212}, {212, 33}, {212, 23},
    {54, 50}, {54, 53}, {54, 230}, {56, 50}, {56, 53}, {56, 230},
    {57, 50}, {57, 53}, {57, 230}, {75, 50}, {75, 53}, {75, 230},
    {50, 54}, {50, 56}, {50, 57}, {50, 75}, {53, 54}, {53, 56}, {53, 57}, {53, 75},
    {230, 54}, {230, 56}, {230, 57}, {230, 75},
    {246, 54}, {246, 56}, {246, 57}, {248, 54}, {248, 56}, {248, 248},
};

const ClassID kMultipleAllowed[] = {
    231, 232, 255, 256, 233, 254, 257, 234, 235, 247, 59, 138, 144, 153, 145, 82, 191, 45, 114, 148, 65, 135, 136, 64, 58, 61, 68, 60,
};

struct RequirementTables
{
    core_map<ClassID, ComponentClassList, kMemResource> required;
    core_map<ClassID, ComponentClassList, kMemResource> conflicting;
    core_set<ClassID, kMemResource> multipleAllowed;
};

RequirementTables* gTables = nullptr;
// Lookup returns references, so the answer for a class without rules must be an object that
// outlives the call.
const ComponentClassList kEmptyList;

// Appends other to the list of every registered class deriving from classID
// (itself included), then once more to classID's own list.
void AddRule(core_map<ClassID, ComponentClassList, kMemResource>& table, ClassID classID, ClassID other)
{
    // Only the left side spreads to derived classes; other is stored as given. A registered class
    // gets its own entry twice: {230, 4} and {230, 50} leave 230 with 4, 4, 50, 50, so readers
    // must tolerate repeats.
    if (classID == kNoClassID || other == kNoClassID)
        return;
    dynamic_array<ClassID> derived;
    FindAllDerivedClasses(classID, derived, false);
    for (ClassID each : derived)
        table[each].push_back(other);
    table[classID].push_back(other);
}

RequirementTables& Tables()
{
    if (gTables == nullptr)
        BuildComponentRequirements();
    return *gTables;
}

// The reference points into the table, so it must not be kept across a rebuild or clean-up.
const ComponentClassList& Lookup(const core_map<ClassID, ComponentClassList, kMemResource>& table, ClassID classID)
{
    auto found = table.find(classID);
    return found != table.end() ? found->second : kEmptyList;
}
}

void BuildComponentRequirements()
{
    if (gTables == nullptr)
        gTables = VELMO_NEW(RequirementTables, kMemResource)();
    // Emptying first lets a repeated call start afresh instead of appending every rule again.
    // Classes registered after a build inherit no rules until the next one.
    gTables->required.clear();
    gTables->conflicting.clear();
    gTables->multipleAllowed.clear();
    for (const Rule& rule : kRequiredRules)
        AddRule(gTables->required, rule.classID, rule.other);
    for (const Rule& rule : kConflictRules)
        AddRule(gTables->conflicting, rule.classID, rule.other);
    for (ClassID classID : kMultipleAllowed)
        gTables->multipleAllowed.insert(classID);
}

void CleanupComponentRequirements()
{
    VELMO_DELETE(gTables, kMemResource);
    // Null makes the next query build the tables again rather than read freed memory.
    gTables = nullptr;
}

// Gives direct needs only: {124, 20} lists 20 for 124, but the need of 20 for 4 is not followed
// here.
const ComponentClassList& GetRequiredComponents(ClassID classID)
{
    return Lookup(Tables().required, classID);
}

const ComponentClassList& GetConflictingComponents(ClassID classID)
{
    return Lookup(Tables().conflicting, classID);
}

bool AllowsMultipleComponents(ClassID classID)
{
    return Tables().multipleAllowed.count(classID) != 0;
}

bool ComponentMatchesScriptType(Component& component, ScriptingClass* type)
{
    ComponentScriptServices* services = GetComponentScriptServices();
    if (type == nullptr || services == nullptr)
        return false;
    // Script behaviours share engine class IDs whatever script they run, so their type comes from
    // the bound script. Either lookup may give null, which counts as no match.
    ScriptingClass* own = IsDerivedFrom(component.GetClassID(), kClassScriptBehaviour) ? services->GetBehaviourClass(component)
                                                        : services->GetManagedClassOfEngineClass(component.GetClassID());
    return own != nullptr && services->ClassIsSubclassOf(own, type);
}
