// Writes a seed corpus for the serialized-file fuzzer: files of every format
// version in both byte orders, with and without type trees, and one whose
// stored layout differs from the class's so the type-checked reader runs;
// each also holds a skinned mesh plain and at compression level 1, and an
// animation clip with a muscle clip, plain and with compressed rotations,
// the sample audio mixer and an animator controller with transitions and a
// blend tree.
//   SerializedFileFuzzSeeds <folder>
#include <cstdio>
#include <cstring>
#include <string>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "fuzz/SerializedFile/FuzzProbe.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/SampleAudioMixer.h"

namespace
{
// Two states (one clip, a 1D blend of two) joined by a conditioned
// transition, with a name table and two clips.
AnimatorController* MakeController(AnimationClip& clip)
{
    using namespace kinetra;
    AnimatorController* controller =
        static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    controller->SetName("Seed");
    ControllerDescription d;
    d.parameters = {{"Speed", kFloatType, 0.5f}, {"Go", kTriggerType}, {"On", kBoolType}};
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    machine.name = "Base";
    StateDescription idle, move;
    idle.name = "Idle";
    BlendNodeDescription leaf;
    leaf.clip = 0;
    idle.blendTrees = {{leaf}};
    TransitionDescription go;
    go.destination = 1;
    go.conditions = {{1, "Go"}};
    idle.transitions = {go};
    move.name = "Move";
    BlendNodeDescription root;
    root.parameter = "Speed";
    root.children = {1, 2};
    root.thresholds = {0.0f, 1.0f};
    BlendNodeDescription fast = leaf;
    fast.clip = 1;
    move.blendTrees = {{root, leaf, fast}};
    machine.states = {idle, move};
    d.stateMachines = {machine};
    controller->SetControllerConstant(BuildControllerConstant(d, controller->GetAllocator()), 2048);
    controller->GetTOS()[ControllerNameHash("Idle")] = "Idle";
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(&clip));
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(&clip));
    return controller;
}

bool Save(const std::string& path, const dynamic_array<uint8_t, kMemSerialization>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A clip with every kind of curve, an event and a muscle clip whose curve
// data and binding are filled.
AnimationClip* MakeClip(bool compressed)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(compressed ? "compressed" : "plain");
    clip->SetCompressed(compressed);
    QuaternionCurve rotation;
    rotation.m_Path = "Body";
    for (float t : {0.0f, 0.5f, 1.0f})
        rotation.m_Curve.m_Curve.push_back(KeyframeQuaternion(t, Quaternionf(0.0f, t, 0.0f, 1.0f)));
    clip->GetRotationCurves().push_back(rotation);
    Vector3Curve position;
    position.path = "Body";
    position.curve.m_Curve.push_back(KeyframeVector3(0.25f, Vector3f(0.0f, 1.0f, 0.0f)));
    clip->GetPositionCurves().push_back(position);
    FloatCurve weight;
    weight.attribute = "Spine Front-Back";
    weight.classID = 95;
    weight.curve.m_Curve.push_back(Keyframe(0.5f, 1.0f));
    clip->GetFloatCurves().push_back(weight);
    PPtrCurve sprites;
    sprites.attribute = "m_Sprite";
    sprites.curve.push_back(PPtrKeyframe{0.75f, {}});
    clip->GetPPtrCurves().push_back(sprites);
    AnimationEvent event;
    event.time = 1.0f;
    event.functionName = "OnStep";
    clip->GetEvents().push_back(event);
    kinetra::ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(1024);
    kinetra::memory::ChainedAllocator& allocator = clip->GetAllocator();
    kinetra::Clip* data = new (allocator.Allocate(sizeof(kinetra::Clip), 8)) kinetra::Clip();
    muscle.m_Clip.Set(data);
    float* samples = static_cast<float*>(allocator.Allocate(4 * sizeof(float), 4));
    for (int i = 0; i < 4; ++i)
        samples[i] = float(i);
    data->m_DenseClip.m_SampleArray.Set(samples);
    data->m_DenseClip.m_SampleArraySize = 4;
    kinetra::ValueArrayConstant* binding = new (allocator.Allocate(sizeof(kinetra::ValueArrayConstant), 8)) kinetra::ValueArrayConstant();
    kinetra::ValueConstant* values = static_cast<kinetra::ValueConstant*>(allocator.Allocate(2 * sizeof(kinetra::ValueConstant), 4));
    values[0] = kinetra::ValueConstant{1, 2, 10, 0};
    values[1] = kinetra::ValueConstant{3, 4, 10, 1};
    binding->m_ValueArray.Set(values);
    binding->m_Count = 2;
    data->m_Binding.Set(binding);
    return clip;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    InitializeFuzzObjectModel();
    FuzzProbe* probe = static_cast<FuzzProbe*>(ProduceObject(FuzzProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    probe->m_Number = 12;
    probe->m_Name = "probe";
    probe->m_Values = {1.0f, 2.0f};
    probe->m_Names = {"a", "bc", ""};
    probe->m_Flag = 1;
    probe->m_Stream.size = 64;
    probe->m_Stream.path = "side.resS";
    probe->m_Blob = {1, 2, 3, 4, 5};
    probe->m_Curve.AddKey(Keyframe(0.0f, 1.0f));
    probe->m_Curve.AddKey(Keyframe(0.5f, 0.25f));
    probe->m_Curve.AddKey(Keyframe(1.0f, 0.0f));
    Mesh* plainMesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    BuildStrandMesh(*plainMesh, 2);
    Mesh* compressedMesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    BuildStrandMesh(*compressedMesh, 2);
    compressedMesh->SetMeshCompression(1);
    AnimationClip* plainClip = MakeClip(false);
    AnimationClip* compressedClip = MakeClip(true);
    AudioMixer* mixer = static_cast<AudioMixer*>(ProduceObject(kClassAudioMixer, 0, kMemBaseObject, kCreateObjectDefault));
    mixer->SetName("mixer");
    mixer->SetConstant(AudioMixerRuntime::BuildConstant(MakeSampleMixerDescription(), mixer->GetAllocator()));
    AnimatorController* controller = MakeController(*plainClip);

    int written = 0;
    for (int version = kMinSerializedFileVersion; version <= kCurrentSerializedFileVersion; ++version)
    {
        for (bool bigEndian : {false, true})
        {
            for (bool trees : {true, false})
            {
                SerializedFileWriter writer(version, bigEndian);
                writer.SetTypeTreesEnabled(trees);
                writer.AddObject(1, *probe, kNoTransferOptions);
                writer.AddObject(2, *probe, kNoTransferOptions);
                writer.AddObject(3, *plainMesh, kNoTransferOptions);
                writer.AddObject(4, *compressedMesh, kNoTransferOptions);
                writer.AddObject(5, *plainClip, kNoTransferOptions);
                writer.AddObject(6, *compressedClip, kNoTransferOptions);
                writer.AddObject(7, *mixer, kNoTransferOptions);
                writer.AddObject(8, *controller, kNoTransferOptions);
                if (!trees)
                {
                    // A layout one version off: the type-checked reader runs.
                    TypeTree tree;
                    GenerateTypeTree(*probe, int32_t(sizeof(FuzzProbe)), tree, kNoTransferOptions);
                    tree.NodeAt(0).m_Version = 2;
                    writer.SetTypeTreesEnabled(true);
                    writer.AddType(FuzzProbe::kClassID, &tree);
                    // A mesh record of version 5: the older vertex arrays are looked up.
                    GenerateTypeTree(*plainMesh, int32_t(sizeof(Mesh)), tree, kNoTransferOptions);
                    tree.NodeAt(0).m_Version = 5;
                    writer.AddType(kClassMesh, &tree);
                    // A clip record of version 4: the older animation type and motion curves.
                    GenerateTypeTree(*plainClip, int32_t(sizeof(AnimationClip)), tree, kNoTransferOptions);
                    tree.NodeAt(0).m_Version = 4;
                    writer.AddType(kClassAnimationClip, &tree);
                    // Older states and blend nodes: the leaf tables and node thresholds are read.
                    GenerateTypeTree(*controller, int32_t(sizeof(AnimatorController)), tree, kNoTransferOptions);
                    for (int node = 0; node < tree.NodeCount(); ++node)
                    {
                        if (std::strcmp(tree.TypeName(node), "StateConstant") == 0)
                            tree.NodeAt(node).m_Version = 2;
                        if (std::strcmp(tree.TypeName(node), "BlendTreeNodeConstant") == 0)
                            tree.NodeAt(node).m_Version = 1;
                    }
                    writer.AddType(kClassAnimatorController, &tree);
                }
                dynamic_array<uint8_t, kMemSerialization> bytes;
                writer.WriteToMemory(bytes);
                std::string name = std::string(argv[1]) + "/v" + std::to_string(version) + (bigEndian ? "-be" : "-le") +
                                   (trees ? "" : "-changed");
                if (!Save(name, bytes))
                {
                    std::fprintf(stderr, "cannot write %s\n", name.c_str());
                    return 1;
                }
                ++written;
            }
        }
    }
    DeleteObject(probe);
    DeleteObject(plainMesh);
    DeleteObject(compressedMesh);
    DeleteObject(plainClip);
    DeleteObject(compressedClip);
    DeleteObject(mixer);
    DeleteObject(controller);
    std::printf("%d seeds written\n", written);
    return 0;
}
