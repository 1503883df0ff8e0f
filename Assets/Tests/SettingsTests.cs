using System.Collections;
using System.Reflection;
using VelmoEngine;
using VelmoEngine.iOS;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class SettingsTests
    {
        static IEnumerator Load(int buildIndex)
        {
            Application.LoadLevel(buildIndex);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == buildIndex,
                                                   "scene " + buildIndex + " to be the active scene", 30);
        }

        // The generations the scenes' old-devices filter holds back.
        static readonly DeviceGeneration[] kOldDevices = { DeviceGeneration.iPhone3GS, DeviceGeneration.iPhone4,
                                                           DeviceGeneration.iPodTouch4Gen, DeviceGeneration.iPad2Gen };

        [GameTest]
        static IEnumerator ScenesCarryDeviceSettingsForTheRunningDeviceAndTheSalonTuning(GameTestContext context)
        {
            bool old = System.Array.IndexOf(kOldDevices, Device.generation) >= 0;
            foreach (int scene in new[] { GameScenes.Menu, GameScenes.Salon })
            {
                yield return Load(scene);
                DeviceQualitySettings quality = DeviceQualitySettings.Instance;
                Check.IsTrue(quality != null && quality.gameObject.name == "Device Quality Settings", "scene " + scene + "'s device settings");
                string device = " on " + Device.generation + " in scene " + scene;
                Check.AreEqual(old ? "Hair Old Devices" : "Hair Default", quality.hairMaterial.name, "hair material" + device);
                Check.Near(old ? 0.118f : 0.352f, quality.hairMaterialValue, 1e-6f, "hair value" + device);
                Check.AreEqual(old ? 0 : 4, quality.antialiasing, "antialiasing" + device);
                Check.AreEqual(Device.generation != DeviceGeneration.iPad2Gen && old, quality.loadLevelSynchronously,
                               "synchronous loading" + device);
                Check.IsTrue(!quality.adreno2xx && !quality.tegra3 && quality.adreno2xxMaterial.name == "Hair Default",
                             "the GPU settings" + device);

                SalonTuning tuning = GameScene.FindTransform("Salon Tuning").GetComponent<SalonTuning>();
                int curves = 0;
                foreach (FieldInfo field in typeof(SalonTuning).GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.DeclaredOnly))
                    if (field.FieldType == typeof(AnimationCurve))
                    {
                        var curve = (AnimationCurve)field.GetValue(tuning);
                        Check.IsTrue(curve != null && curve.length >= 2, field.Name + " holds its keys in scene " + scene);
                        ++curves;
                    }
                Check.AreEqual(37, curves, "tuning curves");
                Check.Near(0.8f, tuning.chairRaise.keys[tuning.chairRaise.length - 1].time, 1e-6f, "the chair's raise length");
                Check.AreEqual(2, tuning.touchLerpPresets.Length, "touch-lerp presets");
                Check.Near(0.6f, tuning.touchLerpPresets[1].period, 1e-6f, "the second preset's period");
                Check.Near(1f, tuning.CurrentTouchLerpPreset.curve.Evaluate(0.5f), 1e-4f, "the current preset's curve at its peak");
            }
            yield return Load(GameScenes.Loader);
        }

        [GameTest]
        static IEnumerator SetLevelRemembersTheSceneBeforeAChange(GameTestContext context)
        {
            int savedCurrent = GameSettings.currentLevel, savedPrevious = GameSettings.previousLevel;
            // levels reported, then (previous, current) after each
            int[][][] runs = {
                new[] { new int[0], new[] { -1, 0 } },
                new[] { new[] { 0 }, new[] { -1, 0 } },
                new[] { new[] { 1, 1 }, new[] { 0, 1, 0, 1 } },
                new[] { new[] { 0, 1, 2, 1 }, new[] { -1, 0, 0, 1, 1, 2, 2, 1 } },
            };
            try
            {
                foreach (int[][] run in runs)
                {
                    GameSettings.currentLevel = 0;
                    GameSettings.previousLevel = -1;
                    string levels = string.Join(",", System.Array.ConvertAll(run[0], l => l.ToString()));
                    if (run[0].Length == 0)
                    {
                        Check.AreEqual(-1, GameSettings.previousLevel, "previous before any report");
                        Check.AreEqual(0, GameSettings.currentLevel, "current before any report");
                    }
                    for (int i = 0; i < run[0].Length; ++i)
                    {
                        GameSettings.SetLevel(run[0][i]);
                        Check.AreEqual(run[1][2 * i], GameSettings.previousLevel, "previous after " + levels + " step " + i);
                        Check.AreEqual(run[1][2 * i + 1], GameSettings.currentLevel, "current after " + levels + " step " + i);
                    }
                }
            }
            finally
            {
                GameSettings.currentLevel = savedCurrent;
                GameSettings.previousLevel = savedPrevious;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator CutPiecesAndFrameRateFollowTheDeviceGeneration(GameTestContext context)
        {
            // generation, frame rate, cut pieces of 15
            int[][] devices = { new[] { 8, 30, 1 }, new[] { 3, 30, 1 }, new[] { 7, 30, 1 }, new[] { 11, 60, 15 },
                                new[] { 9, 60, 15 }, new[] { 0, 60, 15 }, new[] { 10001, 60, 15 } };
            foreach (int[] d in devices)
            {
                Check.AreEqual(d[1], GameSettings.FrameRateFor(d[0]), "frame rate of generation " + d[0]);
                Check.AreEqual(d[2], GameSettings.MaxCutPiecesFor(d[0], 15), "cut pieces of generation " + d[0]);
            }
            // The run's own device: the scene's device settings exist, so the
            // first GetGameSettings applies the limit.
            Check.IsTrue(DeviceQualitySettings.Instance != null, "the scene's device settings");
            GameSettings settings = GameSettings.GetGameSettings();
            Check.IsTrue(ReferenceEquals(settings, GameSettings.GetGameSettings()), "one instance");
            int generation = (int)VelmoEngine.iOS.Device.generation;
            Check.AreEqual(GameSettings.MaxCutPiecesFor(generation, 15), settings.maxCutPieces,
                           "cut pieces on this run's device (generation " + generation + ")");
            yield break;
        }

        [GameTest]
        static IEnumerator DeviceFiltersTestTheDevicesBit(GameTestContext context)
        {
            int iPhone4 = DeviceFilter.IndexOf("iPhone4");
            Check.AreEqual((int)SalonDevice.iPhone4, iPhone4, "a listed generation's position");
            Check.AreEqual(-1, DeviceFilter.IndexOf("iPhoneUnknown"), "an unlisted generation");
            Check.IsTrue(!DeviceFilter.IsOnFor(-1, 1 << 31) && DeviceFilter.IsOnFor(-1, ~(1 << 31)),
                         "an unlisted generation tests bit 31");
            Check.IsTrue(!DeviceFilter.IsOnFor(iPhone4, 1 << iPhone4) && DeviceFilter.IsOnFor(iPhone4, ~(1 << iPhone4)),
                         "a listed generation tests its own bit");
            Check.IsTrue(DeviceFilter.IsBitSet(33, 2) && !DeviceFilter.IsBitSet(32, 2), "bits count modulo 32");
            var filter = ScriptableObject.CreateInstance<DeviceFilter>();
            Check.AreEqual(DeviceFilter.IsOnFor(DeviceFilter.deviceIndex, 0), filter.isOn, "a new filter's answer");
            Check.AreEqual(DeviceFilter.IndexOf(VelmoEngine.iOS.Device.generation.ToString()), DeviceFilter.deviceIndex,
                           "the running device's position");
            var gpu = ScriptableObject.CreateInstance<GpuDeviceFilter>();
            Check.IsTrue(!gpu.isOn && !gpu.Test(), "a GPU filter is never on");
            Object.DestroyImmediate(filter);
            Object.DestroyImmediate(gpu);
            yield break;
        }

        static DeviceFilter Filter(bool on)
        {
            var filter = ScriptableObject.CreateInstance<DeviceFilter>();
            filter.isOn = on;
            return filter;
        }

        [GameTest]
        static IEnumerator DeviceQualityChoosesEachSettingByItsFilter(GameTestContext context)
        {
            DeviceQualitySettings scene = DeviceQualitySettings.Instance;
            var quality = Spine.Add<DeviceQualitySettings>(context, "Quality");
            Check.IsTrue(DeviceQualitySettings.Instance == quality, "the new settings are the instance");
            Material standard = new Material(scene != null ? scene.hairMaterialDefault : null);
            Material alternative = new Material(standard);
            quality.hairMaterialDefault = standard;
            quality.hairMaterialAlternative = alternative;
            quality.antialiasingDefault = 4;
            quality.antialiasingAlternative = 2;
            quality.adreno2xxMaterialDefault = standard;
            quality.adreno2xxMaterialAlternative = alternative;

            quality.hairMaterialFilter = Filter(true);
            quality.antialiasingFilter = Filter(false);
            quality.loadLevelSynchronouslyFilter = Filter(true);
            quality.adreno2xxFilter = ScriptableObject.CreateInstance<GpuDeviceFilter>();
            quality.tegra3Filter = ScriptableObject.CreateInstance<GpuDeviceFilter>();
            quality.Evaluate();
            Check.IsTrue(quality.hairMaterial == alternative, "a hair filter that is on: the alternative material");
            Check.Near(0.118f, quality.hairMaterialValue, 1e-6f, "and the alternative value");
            Check.AreEqual(4, quality.antialiasing, "an antialiasing filter that is off");
            Check.IsTrue(quality.loadLevelSynchronously, "load synchronously");
            Check.IsTrue(!quality.adreno2xx && quality.adreno2xxMaterial == standard && !quality.tegra3, "the GPU settings");

            var partial = Spine.Add<DeviceQualitySettings>(context, "Partial");
            partial.hairMaterialDefault = standard;
            partial.hairMaterialFilter = Filter(false);
            partial.loadLevelSynchronouslyFilter = Filter(true);
            partial.antialiasingDefault = 4;
            partial.Evaluate();
            Check.IsTrue(partial.hairMaterial == standard, "a setting before the unassigned filter is chosen");
            Check.Near(0.352f, partial.hairMaterialValue, 1e-6f, "with its default value");
            Check.AreEqual(0, partial.antialiasing, "the setting of the unassigned filter stays zero");
            Check.IsTrue(!partial.loadLevelSynchronously, "a later setting stays false");
            Object.DestroyImmediate(partial);
            Object.DestroyImmediate(quality);
            Check.IsTrue(ReferenceEquals(DeviceQualitySettings.Instance, null), "no instance once the last one is gone");
            yield break;
        }
    }
}
