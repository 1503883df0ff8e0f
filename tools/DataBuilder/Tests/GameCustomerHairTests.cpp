// The customers' hair density: the salon's templates get that many strands
// per strand of their recipes, each with its object, its place in a strand
// group and its root skinning; the next data is made at the default again.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Player/Player.h"
#include "tools/DataBuilder/GameScenes.h"

namespace
{
// Index into the list that MakeGameSceneObjects returns. Customers are looked up in this one
// scene, so reordering the scenes would make the lookups fail.
const size_t kSalonScene = 2;

// Looks at the top-level objects alone and never at their children; the first match wins. The
// result points into the scene, so the caller must keep the scenes alive while using it.
const PlayerDataGameObject* FindRoot(const dynamic_array<PlayerDataGameObject>& scene, const std::string& name)
{
    for (const PlayerDataGameObject& object : scene)
        if (name == object.name)
            return &object;
    return nullptr;
}

// Null means the field is absent, which CountHair turns into a count that stays 0 and not into a
// crash.
const PlayerDataField* FindField(const std::vector<PlayerDataField>& fields, const char* name)
{
    for (const PlayerDataField& field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

// Three separate counts of the same strands, each taken from a different part of the recipe. They
// agree only when every part was made for the same number of strands.
struct HairCount
{
    size_t strandObjects = 0;
    size_t groupedStrands = 0;
    size_t skinnedRoots = 0;
};

HairCount CountHair(const PlayerDataGameObject& customer)
{
    HairCount count;
    // "Customer Rosa" loses its first nine characters, giving the prefix "Rosa Strand ". A name
    // shorter than nine characters would make substr throw.
    const std::string prefix = std::string(customer.name).substr(std::string("Customer ").size()) + " Strand ";
    for (const PlayerDataChild& child : customer.children)
        if (std::string(child.name).rfind(prefix, 0) == 0)
            ++count.strandObjects;
    for (const PlayerDataScript& script : customer.scripts)
    {
        if (script.className != "HairDriver")
            continue;
        // FindField takes a std::vector, hence the copy. It lives until the end of the loop body,
        // as the pointers found in it need.
        std::vector<PlayerDataField> fields(script.fields.begin(), script.fields.end());
        if (const PlayerDataField* groups = FindField(fields, "strandGroups"))
            for (const auto& group : groups->value.records)
                if (const PlayerDataField* strands = FindField(group, "strands"))
                    count.groupedStrands += strands->value.records.size();
        if (const PlayerDataField* skinning = FindField(fields, "rootSkinning"))
            if (!skinning->value.records.empty())
                if (const PlayerDataField* weights = FindField(skinning->value.records[0], "weights"))
                    count.skinnedRoots = weights->value.keys.size() / 4;
    }
    return count;
}

struct DensityCase
{
    int density;
    const char* customer;
    size_t strands;
};

TEST(GameCustomerHair, EveryStrandOfADenserHeadHasItsObjectGroupAndRoot)
{
    // Rosa's 24 strands become 120 at density 5. Otto's 28 become 124 and not 140, which fits 24
    // multiplied strands plus 4 that stay single. Density 0 gives the same count as density 1.
    const DensityCase cases[] = {
        {1, "Customer Rosa", 24}, {1, "Customer Otto", 28}, {5, "Customer Rosa", 120},
        {5, "Customer Otto", 124}, {0, "Customer Rosa", 24},
    };
    RuntimeInitialize();
    for (const DensityCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.customer) + " at density " + std::to_string(c.density));
        GameDataOptions options;
        options.customerHairDensity = c.density;
        const GameSceneObjects scenes = MakeGameSceneObjects(options);
        // An ASSERT, because the scene is indexed on the next line.
        ASSERT_GT(scenes.size(), kSalonScene);
        const PlayerDataGameObject* customer = FindRoot(scenes[kSalonScene], c.customer);
        ASSERT_NE(customer, nullptr);
        const HairCount count = CountHair(*customer);
        EXPECT_EQ(count.strandObjects, c.strands);
        EXPECT_EQ(count.groupedStrands, c.strands);
        EXPECT_EQ(count.skinnedRoots, c.strands);
    }
}

TEST(GameCustomerHair, TheDefaultDensityReturnsAfterADenserBuild)
{
    RuntimeInitialize();
    GameDataOptions dense;
    dense.customerHairDensity = 5;
    // The result is dropped on purpose: the call matters only for what it might leave behind. If
    // the density outlived it, the count below would be 120 and not 24.
    MakeGameSceneObjects(dense);
    const GameSceneObjects scenes = MakeGameSceneObjects(GameDataOptions());
    const PlayerDataGameObject* customer = FindRoot(scenes[kSalonScene], "Customer Rosa");
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(CountHair(*customer).strandObjects, 24u);
}
}
