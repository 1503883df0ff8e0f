// Fuzz target: any text read as a package's assembly (parsed, pushed twice
// into a linker so that the second push collides, every output selected and
// linked, the linked form written and read back) or, when the first byte is
// 'L', as a stored linked assembly; whatever links is computed. Refusal is
// expected; a crash, sanitizer report or hang is a bug. Outputs are computed
// at most 64x64 ("$outputsize" inputs are set to 6 6 at most, and graphs
// whose fixed size is larger are not computed): larger only takes longer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/ProceduralKit/ProceduralKit.h"

namespace
{
constexpr float kLargestLog2Size = 6.0f;

// Sizes every output small; false when a size that cannot be set is too large.
bool SizeOutputsSmall(ProceduralKit::Runtime& runtime)
{
    const ProceduralKit::LinkedAssembly& linked = runtime.GetLinked();
    for (const ProceduralKit::Graph& graph : linked.graphs)
        for (const ProceduralKit::InputDesc& input : graph.inputs)
        {
            if (input.name != "$outputsize")
                continue;
            if (input.identifier == 0 || runtime.FindInput(input.identifier) < 0)
            {
                if (input.defaultValue[0] > kLargestLog2Size || input.defaultValue[1] > kLargestLog2Size)
                    return false;
                continue;
            }
            const float small[4] = {std::min(input.defaultValue[0], kLargestLog2Size), std::min(input.defaultValue[1], kLargestLog2Size), 0, 0};
            runtime.SetInput(input.identifier, small);
        }
    return true;
}

void Compute(const std::shared_ptr<const ProceduralKit::LinkedAssembly>& linked)
{
    ProceduralKit::Runtime runtime(linked);
    if (!SizeOutputsSmall(runtime))
        return;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    ProceduralKit::ImageInput image;
    image.width = image.height = 1;
    image.rgba = pixel;
    for (int i = 0; i < runtime.InputCount(); ++i)
        runtime.SetImage(runtime.InputIdentifier(i), image);
    runtime.Compute({}, [](ProceduralKit::OutputImage&&) {});
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == 'L')
    {
        auto linked = std::make_shared<ProceduralKit::LinkedAssembly>();
        if (ProceduralKit::LinkedAssembly::Deserialize(text.substr(1), *linked))
            Compute(linked);
        return 0;
    }
    ProceduralKit::Assembly assembly;
    std::string error;
    if (!ProceduralKit::ParseAssembly(text, assembly, &error))
        return 0;
    ProceduralKit::ParseAssembly(ProceduralKit::WriteAssembly(assembly), assembly, &error);
    ProceduralKit::Linker linker;
    linker.SetCollisionCallback([](int, uint32_t, uint32_t) {});
    if (!linker.PushAssembly(text) || !linker.PushAssembly(text))
        return 0;
    for (const ProceduralKit::Graph& graph : assembly.graphs)
        for (const ProceduralKit::OutputDesc& output : graph.outputs)
            linker.SelectOutput(output.identifier);
    auto linked = std::make_shared<ProceduralKit::LinkedAssembly>();
    if (!linker.Link(*linked))
        return 0;
    auto again = std::make_shared<ProceduralKit::LinkedAssembly>();
    if (ProceduralKit::LinkedAssembly::Deserialize(linked->Serialize(), *again))
        Compute(again);
    Compute(linked);
    return 0;
}
