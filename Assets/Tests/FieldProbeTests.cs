using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class FieldProbeTests
    {
        static FieldProbe FindProbe()
        {
            Transform probe = GameScene.FindTransform("Field Probe");
            Check.IsTrue(probe != null, "the loader scene holds the field probe");
            return probe.GetComponent<FieldProbe>();
        }

        // Exact: the stored floats are the recipe's.
        static void Equal(string what, float[] expected, params float[] actual)
        {
            for (int i = 0; i < expected.Length; ++i)
                Check.AreEqual(expected[i], actual[i], what + " [" + i + "]");
        }

        // The values the builder's probe recipe sets.
        [GameTest]
        static IEnumerator ProbeFieldsReadBackAsTheRecipeSetThem(GameTestContext context)
        {
            FieldProbe probe = FindProbe();
            Check.AreEqual(42, probe.count, "int");
            Check.AreEqual(2.5f, probe.speed, "float");
            Check.AreEqual(true, probe.flag, "bool");
            Check.AreEqual("Salon probe", probe.title, "string");
            Check.AreEqual(ProbeMood.Grumpy, probe.mood, "enum");
            Equal("Vector2", new[] { 1.5f, -2f }, probe.offset.x, probe.offset.y);
            Equal("Vector3", new[] { 0.25f, 3f, -7f }, probe.position.x, probe.position.y, probe.position.z);
            Equal("Quaternion", new[] { 0f, 0.6f, 0f, 0.8f }, probe.turn.x, probe.turn.y, probe.turn.z, probe.turn.w);
            Equal("Color", new[] { 0.9f, 0.4f, 0.5f, 1f }, probe.tint.r, probe.tint.g, probe.tint.b, probe.tint.a);
            Equal("Color32", new[] { 200f, 100f, 50f, 255f }, probe.tint32.r, probe.tint32.g, probe.tint32.b, probe.tint32.a);
            Check.AreEqual(3, probe.ease.length, "curve keys");
            Keyframe[] keys = probe.ease.keys;
            Check.AreEqual(1f, keys[2].time, "the curve's last key time");
            Check.AreEqual(0.5f, keys[1].value, "the curve's middle key value");
            Check.AreEqual(1f, probe.ease.Evaluate(1f), "the curve at its end");
            Check.AreEqual(2, probe.shades.colorKeys.Length, "gradient colour keys");
            Check.AreEqual(2, probe.shades.alphaKeys.Length, "gradient alpha keys");
            // A gradient keeps its colours in bytes: within 1/255 of the recipe.
            Color start = probe.shades.Evaluate(0f);
            Color end = probe.shades.Evaluate(1f);
            float[] expected = { 1f, 0f, 0f, 1f, 0f, 0f, 1f, 0.5f };
            float[] actual = { start.r, start.g, start.b, start.a, end.r, end.g, end.b, end.a };
            for (int i = 0; i < expected.Length; ++i)
                Check.Near(expected[i], actual[i], 1f / 255f, "gradient channel " + i);
            Check.AreEqual(0x105, probe.mask.value, "layer mask");
            Check.AreEqual("3,1,4,1,5", string.Join(",", System.Array.ConvertAll(probe.steps, s => s.ToString())), "int array");
            Check.AreEqual(2, probe.styles.Count, "records in the list");
            Check.AreEqual("Bob", probe.styles[0].name, "first record's name");
            Check.AreEqual(12, probe.styles[0].length, "first record's length");
            Check.AreEqual("Mint", probe.styles[0].shade.name, "first record's nested record");
            Color mint = probe.styles[0].shade.color;
            Equal("first record's nested colour", new[] { 0.6f, 1f, 0.8f, 1f }, mint.r, mint.g, mint.b, mint.a);
            Check.AreEqual("Braid", probe.styles[1].name, "second record's name");
            Check.AreEqual("Plum", probe.styles[1].shade.name, "second record's nested record");
            Check.IsTrue(probe.sibling == probe.transform, "the sibling reference is the probe's own transform");
            Check.IsTrue(probe.prefabPart != null && probe.prefabPart.gameObject.name == "Probe Prefab",
                         "the prefab reference is the prefab's component");
            Check.IsTrue(probe.material != null && probe.material.name == "Probe Material", "the asset reference");
            Check.IsTrue(probe.settings != null, "the script asset reference");
            Check.IsTrue(probe.targets != null && probe.targets.Length == 2 && probe.targets[0] == probe.material &&
                         probe.targets[1] == probe.transform, "the list of references, in order");
            Check.AreEqual("Probe Settings", probe.settings.name, "the script asset's name");
            Check.AreEqual(0.75f, probe.settings.volume, "the script asset's float");
            Check.AreEqual("quiet", probe.settings.label, "the script asset's string");
            Check.IsTrue(probe.builtinMesh != null, "the reference into the built-in resources, read with the scene");
            Check.IsTrue(probe.builtinMesh != null && !string.IsNullOrEmpty(probe.builtinMesh.name),
                         "the built-in mesh was read, not only made: " + (probe.builtinMesh != null ? probe.builtinMesh.name : "null"));
            yield break;
        }

        [GameTest]
        static IEnumerator InstantiatedPrefabIsAnActiveCopyWithItsOwnInsidesAndSharedAssets(GameTestContext context)
        {
            FieldProbe probe = FindProbe();
            PrefabPart original = probe.prefabPart;
            Check.IsTrue(original != null, "the probe refers to the prefab's part");
            Check.IsTrue(original.tip != null && original.material != null, "the prefab's references are set");
            Check.IsTrue(!original.gameObject.activeSelf, "the stored prefab is inactive");
            PrefabPart copy = context.Keep(Object.Instantiate(original));
            Check.IsTrue(copy != null, "Instantiate gives a copy");
            copy.gameObject.SetActive(true);
            yield return null;
            Check.IsTrue(copy.gameObject.activeSelf, "the copy is active");
            Check.IsTrue(copy != original, "the copy is another component");
            Check.IsTrue(copy.tip != null && copy.tip != original.tip, "the copy's inner reference is not the prefab's");
            Check.IsTrue(copy.tip.parent == copy.transform, "the copy's inner reference points into the copy");
            Check.IsTrue(copy.material == original.material, "the asset reference stays shared");
            Check.IsTrue(!original.gameObject.activeSelf, "the prefab stays inactive");
        }
    }
}
