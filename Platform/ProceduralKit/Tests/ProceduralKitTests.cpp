/*
 * Drives text through Linker, LinkedAssembly and Runtime and compares the resulting pixels, sizes
 * and identifiers. The cases share kPackage: LinkAll pushes it, selects its three outputs and
 * links them, and ComputeAll gathers the images in linked order. No state passes between tests, as
 * each builds its own linker and runtime. One case pushes the package twice to check renumbering
 * and fixed inputs, and the last feeds text and values that must be refused.
 */
#include "Platform/ProceduralKit/ProceduralKit.h"

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

using namespace ProceduralKit;

namespace
{
// The sizes are log2, so Tiles is 128 by 128 and Photo 2 by 2. Tests and LinkAll name these
// identifiers as literals, and 40 is the highest, which makes 41 the first fresh one on a second
// push.
const char* kPackage = R"(# two graphs
graph Tiles
input 10 $outputsize int2 7 7
input 11 $randomseed int1 0
output 20 checker 2 255 255 255 255 0 0 0 255
output 21 noise 1
graph Photo
input 30 picture image
input 31 $outputsize int2 1 1
output 40 image picture
)";

// Links every output of the package pushed once.
std::shared_ptr<LinkedAssembly> LinkAll(const char* text)
{
    // The linker may go out of scope on return, because the linked assembly has its own graphs.
    Linker linker;
    EXPECT_TRUE(linker.PushAssembly(text));
    for (uint32_t id : {20u, 21u, 40u})
        EXPECT_TRUE(linker.SelectOutput(id));
    auto linked = std::make_shared<LinkedAssembly>();
    EXPECT_TRUE(linker.Link(*linked));
    return linked;
}

std::vector<OutputImage> ComputeAll(Runtime& runtime)
{
    std::vector<OutputImage> out;
    EXPECT_TRUE(runtime.Compute({}, [&](OutputImage&& o) { out.push_back(std::move(o)); }));
    return out;
}
} // namespace

TEST(ProceduralKit, CheckerAtOutputSizeSevenIsA128SquareFullChain)
{
    Runtime runtime(LinkAll(kPackage));
    auto outputs = ComputeAll(runtime);
    ASSERT_EQ(outputs.size(), 3u);
    const OutputImage& checker = outputs[0];
    EXPECT_EQ(checker.width, 128);
    EXPECT_EQ(checker.height, 128);
    EXPECT_EQ(checker.mipCount, 8);
    EXPECT_EQ(checker.pixels.size(), MipChainSize(128, 128, 8));
    // Two cells a side: top-left white, top-right black.
    EXPECT_EQ(checker.pixels[0], 255);
    // Byte offset of x = 127 in the top row: the cell is (1, 0), an odd sum, so the second colour
    // shows.
    EXPECT_EQ(checker.pixels[(127) * 4], 0);
    EXPECT_EQ(checker.pixels[(127 * 128 + 127) * 4], 255);
    // The last level (1x1) averages the four cells: half grey, opaque.
    size_t last = MipChainSize(128, 128, 7);
    // Seven levels come before the last, so their size is its offset. Its source is the 2 by 2
    // level 255, 0, 0, 255, giving (510 + 2) / 4 = 128.
    EXPECT_NEAR(checker.pixels[last], 128, 1);
    EXPECT_EQ(checker.pixels[last + 3], 255);
}

TEST(ProceduralKit, RandomSeedChangesTheNoiseAndRepeatsIt)
{
    auto linked = LinkAll(kPackage);
    const uint32_t seedId = 11, noiseId = 21;
    auto noiseWithSeed = [&](float seed) {
        // A new runtime per call starts from the defaults, so equal pictures come from the seed
        // and not from values left behind.
        Runtime runtime(linked);
        float v[4] = {seed, 0, 0, 0};
        EXPECT_TRUE(runtime.SetInput(seedId, v));
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(runtime.Compute({noiseId}, [&](OutputImage&& o) { pixels = o.pixels; }));
        return pixels;
    };
    auto a = noiseWithSeed(3), b = noiseWithSeed(3), c = noiseWithSeed(4);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(ProceduralKit, ImageInputPassesThroughAndMissingImageIsBlack)
{
    auto linked = LinkAll(kPackage);
    const uint32_t pictureId = 30, outId = 40;
    Runtime runtime(linked);
    std::vector<uint8_t> got;
    ASSERT_TRUE(runtime.Compute({outId}, [&](OutputImage&& o) { got = o.pixels; }));
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[3], 255);

    // The runtime keeps a pointer to this array, so it must outlive the Compute below. At 2 by 2
    // the output has the picture's size, and level 0 equals it byte for byte.
    const uint8_t picture[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(runtime.SetImage(pictureId, {2, 2, picture}));
    ASSERT_TRUE(runtime.Compute({outId}, [&](OutputImage&& o) { got = o.pixels; }));
    ASSERT_EQ(got.size(), MipChainSize(2, 2, 2));
    EXPECT_TRUE(std::equal(picture, picture + 16, got.begin()));
}

TEST(ProceduralKit, SecondPushRenumbersThroughTheCallbackAndConstantsAreFixed)
{
    Linker linker;
    std::vector<std::tuple<int, uint32_t, uint32_t>> collisions;
    linker.SetCollisionCallback([&](int kind, uint32_t from, uint32_t to) { collisions.emplace_back(kind, from, to); });
    ASSERT_TRUE(linker.PushAssembly(kPackage));
    EXPECT_TRUE(collisions.empty());
    ASSERT_TRUE(linker.PushAssembly(kPackage));
    EXPECT_EQ(linker.PushCount(), 2);
    ASSERT_EQ(collisions.size(), 7u); // every input and output of the second copy
    uint32_t secondChecker = 0, secondSize = 0;
    for (auto [kind, from, to] : collisions)
    {
        EXPECT_GT(to, 40u);
        if (kind == kCollisionOutput && from == 20) secondChecker = to;
        if (kind == kCollisionInput && from == 10) secondSize = to;
    }
    ASSERT_NE(secondChecker, 0u);
    // Log2 again: 2 and 3 give 4 by 8, and the longer side gives 4 mip levels.
    const int32_t size[4] = {2, 3, 0, 0};
    ASSERT_TRUE(linker.SetConstantInput(secondSize, size));
    EXPECT_FALSE(linker.SetConstantInput(secondSize, size)); // no longer an input
    ASSERT_TRUE(linker.SelectOutput(20));
    ASSERT_TRUE(linker.SelectOutput(secondChecker));
    EXPECT_FALSE(linker.SelectOutput(999));
    LinkedAssembly linked;
    ASSERT_TRUE(linker.Link(linked));
    // Only the graphs of selected outputs, only the selected outputs.
    ASSERT_EQ(linked.graphs.size(), 2u);
    ASSERT_EQ(linked.outputs.size(), 2u);
    // Size and seed of the first copy plus the seed of the second; Photo is not selected in either
    // copy, so its inputs are gone.
    EXPECT_EQ(linked.inputs.size(), 3u); // the fixed size is no input
    Runtime runtime(std::make_shared<LinkedAssembly>(linked));
    auto outputs = ComputeAll(runtime);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].width, 128);
    EXPECT_EQ(outputs[1].identifier, secondChecker);
    EXPECT_EQ(outputs[1].width, 4);
    EXPECT_EQ(outputs[1].height, 8);
    EXPECT_EQ(outputs[1].mipCount, 4);

    linker.ClearSelection();
    LinkedAssembly none;
    EXPECT_FALSE(linker.Link(none));
}

TEST(ProceduralKit, BadAssembliesAndInputsAreRefused)
{
    const char* bad[] = {
        "input 1 x float1\n",                     // before any graph
        "graph A\ngraph A\n",                      // prototype twice
        "graph A\ninput 1 x float9\n",             // unknown kind
        "graph A\noutput 1 checker 2\n",           // missing arguments
        "graph A\noutput 1 plasma\n",              // unknown generator
        "graph A\ninput x y float1\n",             // identifier not a number
        "graph A\ninput 1 y float1 nan\n",         // non-finite default
    };
    for (const char* text : bad)
    {
        Assembly a;
        std::string error;
        EXPECT_FALSE(ParseAssembly(text, a, &error)) << text;
        EXPECT_NE(error.find("line"), std::string::npos) << text;
        // Holds even where graph A was read before the faulty line, since a failed parse empties
        // the assembly.
        EXPECT_TRUE(a.graphs.empty());
    }
    Runtime runtime(LinkAll(kPackage));
    const float nan[4] = {std::nanf(""), 0, 0, 0};
    EXPECT_FALSE(runtime.SetInput(11, nan));
    EXPECT_FALSE(runtime.SetInput(999, nan));
    EXPECT_FALSE(runtime.Compute({999}, [](OutputImage&&) {}));
}
