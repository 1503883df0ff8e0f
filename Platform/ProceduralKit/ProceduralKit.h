#pragma once
// The procedural-material kit: packages hold a text assembly of graphs by
// prototype; the linker selects graphs and gives their inputs and outputs
// linked identifiers; a runtime handle over the linked assembly computes
// the outputs as RGBA 8-bit mip chains and hands each to a callback.
//
// Assembly text, one statement per line ('#' starts a comment):
//   graph <prototype>
//   input <identifier> <name> <kind> [v0 v1 v2 v3]   kind: float1..float4, int1..int4, image
//   output <identifier> <generator> [arguments]
// Generators: solid r g b a | checker cells r g b a r g b a |
//             gradient r g b a r g b a | noise scale | image <input name>
// Colours are 0..255. "$outputsize" (int2, log2 of width and height, default
// 8 8) sizes every output; "$randomseed" (int1) seeds the noise.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ProceduralKit
{
enum ValueKind : int
{
    kFloat1 = 0, kFloat2 = 1, kFloat3 = 2, kFloat4 = 3,
    kInt1 = 4, kImage = 5,
    kInt2 = 8, kInt3 = 9, kInt4 = 10,
};
int ComponentCount(ValueKind kind);

// Pixel formats of computed outputs (only RGBA 8-bit is computed).
enum PixelFormat : uint8_t { kPixelRGBA8 = 0 };

struct InputDesc
{
    uint32_t identifier = 0;
    std::string name;
    ValueKind kind = kFloat1;
    float defaultValue[4] = {0, 0, 0, 0};
};

struct OutputDesc
{
    uint32_t identifier = 0;
    std::string generator;
    std::vector<std::string> arguments;
};

struct Graph
{
    std::string prototype;
    std::vector<InputDesc> inputs;
    std::vector<OutputDesc> outputs;
};

struct Assembly
{
    std::vector<Graph> graphs;
    const Graph* Find(std::string_view prototype) const;
};

// False with a message naming the line for anything it does not understand.
// Linked assemblies may hold several copies of one prototype.
bool ParseAssembly(std::string_view text, Assembly& assembly, std::string* error, bool allowRepeatedPrototypes = false);
std::string WriteAssembly(const Assembly& assembly);

// One input or output of the linked assembly and the graph it belongs to.
struct LinkedEntry
{
    uint32_t identifier = 0;
    uint32_t graphIndex = 0;
};

struct LinkedAssembly
{
    std::vector<Graph> graphs; // selected outputs only; fixed inputs have identifier 0
    std::vector<LinkedEntry> inputs, outputs;
    std::string Serialize() const;
    static bool Deserialize(std::string_view text, LinkedAssembly& linked);
};

enum CollisionKind : int { kCollisionOutput = 0, kCollisionInput = 1 };

// Packages are pushed whole; a later push whose identifiers are already taken
// gets fresh ones, reported through the collision callback (kind, identifier
// in the package, identifier given).
class Linker
{
public:
    void SetCollisionCallback(std::function<void(int kind, uint32_t from, uint32_t to)> callback) { m_Collision = std::move(callback); }
    bool PushAssembly(std::string_view text);
    // Fixes an input into the linked result (it is no longer an input).
    bool SetConstantInput(uint32_t identifier, const int32_t value[4]);
    void ClearSelection() { m_Selected.clear(); }
    bool SelectOutput(uint32_t identifier);
    // Links the graphs of the selected outputs; false with nothing selected.
    bool Link(LinkedAssembly& linked);
    int PushCount() const { return m_PushCount; }

private:
    std::vector<Graph> m_Graphs;
    std::vector<uint32_t> m_Selected;
    std::function<void(int, uint32_t, uint32_t)> m_Collision;
    uint32_t m_NextFree = 1;
    int m_PushCount = 0;
};

struct ImageInput
{
    int width = 0, height = 0;
    const uint8_t* rgba = nullptr; // width * height * 4 bytes, top row first
};

struct OutputImage
{
    uint32_t identifier = 0; // linked identifier of the output
    std::vector<uint8_t> pixels; // the whole mip chain, level 0 first
    uint16_t width = 0, height = 0;
    uint8_t format = kPixelRGBA8;
    uint8_t mipCount = 0;
};

// The memory and processor budget of a runtime handle: a byte budget (0 for
// no limit) and a usage level per core (9 full, 1 least).
struct Budget
{
    uint64_t bytes = 0;
    uint8_t cores[32] = {};
};

size_t MipChainSize(int width, int height, int mipCount);
int FullMipCount(int width, int height);

class Runtime
{
public:
    explicit Runtime(std::shared_ptr<const LinkedAssembly> linked);
    const LinkedAssembly& GetLinked() const { return *m_Linked; }
    // Index of an input by linked identifier, -1 when absent.
    int FindInput(uint32_t identifier) const;
    int InputCount() const { return int(m_Values.size()); }
    uint32_t InputIdentifier(int index) const { return m_Linked->inputs[size_t(index)].identifier; }
    bool SetInput(uint32_t identifier, const float value[4]);
    bool SetImage(uint32_t identifier, const ImageInput& image);
    // Computes the listed outputs (all when empty), each handed to the
    // callback as it completes. False when an identifier is unknown.
    bool Compute(const std::vector<uint32_t>& outputs, const std::function<void(OutputImage&&)>& completed);
    // A budget set is pending until ApplyBudget makes it the handle's own.
    bool SetBudget(const Budget& budget);
    bool ApplyBudget();
    const Budget& GetBudget() const { return m_Budget; }

private:
    struct Value { float v[4]; ImageInput image; };
    const InputDesc* FindDesc(int graphIndex, std::string_view name, const Value** value) const;
    std::shared_ptr<const LinkedAssembly> m_Linked;
    std::vector<Value> m_Values; // one per linked input
    Budget m_PendingBudget, m_Budget;
    bool m_BudgetPending = false;
};
} // namespace ProceduralKit
