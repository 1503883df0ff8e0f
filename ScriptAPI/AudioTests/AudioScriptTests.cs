using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Test-only engine access of the audio test host.
    static class AudioNative
    {
        // The kit reports a new device list, then the audio manager updates.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ChangeOutputDevice();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UpdateAudio();
        // The engine source's pitch, beside the script's own getter.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Pitch(AudioSource source);
        // A one-second mono clip at 44100 Hz.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AudioClip MakeClip();
    }

    // Engine log lines heard while it is open.
    sealed class AudioLog : IDisposable
    {
        public readonly List<string> lines = new List<string>();
        readonly LogMessageHandler m_Handler;

        public AudioLog()
        {
            m_Handler = (text, trace, type) => lines.Add(text);
            Application.AddMainThreadLogHandler(m_Handler);
        }

        public void Dispose() { Application.RemoveMainThreadLogHandler(m_Handler); }

        public int Count(string text)
        {
            int count = 0;
            foreach (string line in lines)
                if (line == text)
                    ++count;
            return count;
        }
    }

    static class AudioScriptTests
    {
        const string kInfinite = "Attempt to set pitch to infinite value from script ignored!";
        const string kNaN = "Attempt to set pitch to NaN value from script ignored!";
        const string kDelayed = "Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!";

        static AudioSource MakeSource(string name)
        {
            var go = new GameObject(name);
            var source = (AudioSource)go.AddComponent(typeof(AudioSource));
            source.playOnAwake = false;
            return source;
        }

        static void Raises<T>(Action action, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (T)
            {
                return;
            }
            throw new AssertionException(what + ": no " + typeof(T).Name);
        }

        [Test]
        static void PitchIgnoresInfinityAndNaNWithOneWarningPerCall()
        {
            AudioSource source = MakeSource("Pitched");
            source.pitch = 1.5f;
            Assert.AreEqual(1.5f, AudioNative.Pitch(source), "a finite pitch is taken");
            Assert.AreEqual(1.5f, source.pitch, "and read back by the script");
            var cases = new[] {
                new KeyValuePair<float, string>(float.PositiveInfinity, kInfinite),
                new KeyValuePair<float, string>(float.NegativeInfinity, kInfinite),
                new KeyValuePair<float, string>(float.NaN, kNaN),
            };
            foreach (var c in cases)
            {
                using (var log = new AudioLog())
                {
                    source.pitch = c.Key;
                    source.pitch = c.Key;
                    Assert.AreEqual(2, log.Count(c.Value), "one warning per call for " + c.Key);
                    Assert.AreEqual(2, log.lines.Count, "nothing else logged for " + c.Key);
                }
                Assert.AreEqual(1.5f, AudioNative.Pitch(source), "the pitch is kept after " + c.Key);
            }
            VelmoEngine.Object.DestroyImmediate(source.gameObject);
        }

        [Test]
        static void PlayWithADelayWarnsAndPlayWithoutDoesNot()
        {
            AudioSource source = MakeSource("Delayed");
            var go = new GameObject("Filter");
            go.AddComponent(typeof(SilentFilter));
            AudioSource filtered = (AudioSource)go.AddComponent(typeof(AudioSource));
            using (var log = new AudioLog())
            {
                filtered.Play();
                Assert.AreEqual(0, log.lines.Count, "Play () logs nothing");
                Assert.IsTrue(filtered.isPlaying, "the filter's unit plays at once");
                filtered.Stop();
                Assert.IsTrue(!filtered.isPlaying, "stopped");
                source.Play(22050);
                Assert.AreEqual(1, log.Count(kDelayed), "Play (22050) warns");
            }
            VelmoEngine.Object.DestroyImmediate(source.gameObject);
            VelmoEngine.Object.DestroyImmediate(go);
        }

        [Test]
        static void PropertiesReachTheSource()
        {
            AudioSource source = MakeSource("Settings");
            source.volume = 0.25f;
            Assert.AreEqual(0.25f, source.volume, "volume");
            source.volume = 3f;
            Assert.AreEqual(1f, source.volume, "volume is clamped by the source");
            source.loop = true;
            Assert.IsTrue(source.loop, "loop");
            source.panStereo = -0.5f;
            Assert.AreEqual(-0.5f, source.panStereo, "pan");
            source.timeSamples = 0;
            Assert.AreEqual(0, source.timeSamples, "time in samples");
            Assert.AreEqual(0f, source.time, "time");
            source.spatialBlend = 0f;
            source.dopplerLevel = 1f;
            source.spread = 90f;
            source.priority = 64;
            source.minDistance = 2f;
            source.maxDistance = 50f;
            source.rolloffMode = AudioRolloffMode.Linear;
            source.outputAudioMixerGroup = null;
            VelmoEngine.Object.DestroyImmediate(source.gameObject);
        }

        [Test]
        static void ClipReadsNullAndSettingNullStops()
        {
            AudioSource source = MakeSource("Clip");
            Assert.IsTrue(source.clip == null, "no clip");
            AudioClip clip = AudioNative.MakeClip();
            Assert.AreEqual(44100, clip.samples, "samples");
            Assert.AreEqual(1f, clip.length, "seconds");
            source.clip = clip;
            Assert.IsTrue(source.clip == clip, "the clip's own proxy");
            source.Play();
            Assert.IsTrue(source.isPlaying, "playing");
            source.clip = null;
            Assert.IsTrue(!source.isPlaying, "a null clip stops the source");
            Assert.IsTrue(source.clip == null, "no clip again");
            VelmoEngine.Object.DestroyImmediate(source.gameObject);
            VelmoEngine.Object.DestroyImmediate(clip);
        }

        [Test]
        static void DestroyedComponentsRaiseNullReference()
        {
            AudioSource source = MakeSource("Gone");
            GameObject owner = source.gameObject;
            VelmoEngine.Object.DestroyImmediate(source);
            Raises<NullReferenceException>(() => { float v = source.volume; }, "get volume");
            Raises<NullReferenceException>(() => source.volume = 1f, "set volume");
            Raises<NullReferenceException>(() => source.Play(), "Play");
            Raises<NullReferenceException>(() => source.Stop(), "Stop");
            Raises<NullReferenceException>(() => { bool b = source.isPlaying; }, "isPlaying");
            Raises<NullReferenceException>(() => { AudioClip c = source.clip; }, "get clip");
            Raises<NullReferenceException>(() => source.pitch = 1f, "a finite pitch");
            Raises<NullReferenceException>(() => source.rolloffMode = AudioRolloffMode.Custom, "rolloff mode");
            using (var log = new AudioLog())
            {
                Raises<NullReferenceException>(() => source.Play(44100), "delayed Play");
                Assert.AreEqual(1, log.Count(kDelayed), "the delay warning comes first");
            }
            VelmoEngine.Object.DestroyImmediate(owner);
        }

        [Test]
        static void DeviceChangesReachTheHandlerWithTrue()
        {
            var heard = new List<bool>();
            AudioSettings.AudioConfigurationChangeHandler handler = changed => heard.Add(changed);
            AudioSettings.OnAudioConfigurationChanged += handler;
            try
            {
                AudioNative.ChangeOutputDevice();
                AudioNative.UpdateAudio();
                Assert.AreEqual(1, heard.Count, "one notification");
                Assert.AreEqual(true, heard[0], "the device changed");
            }
            finally
            {
                AudioSettings.OnAudioConfigurationChanged -= handler;
            }
            // Without a handler nothing happens.
            AudioNative.ChangeOutputDevice();
        }

        [Test]
        static void ScriptCallbacksOfAClipAreOptional()
        {
            // Without callbacks the engine's calls do nothing.
            var clipType = typeof(AudioClip);
            var flags = System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance;
            var clip = (AudioClip)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(clipType);
            clipType.GetMethod("InvokePCMReaderCallback_Internal", flags).Invoke(clip, new object[] { new float[4] });
            clipType.GetMethod("InvokePCMSetPositionCallback_Internal", flags).Invoke(clip, new object[] { 7 });
            int position = -1;
            float[] filled = null;
            clipType.GetField("m_PCMReaderCallback", flags).SetValue(clip, new AudioClip.PCMReaderCallback(data => { data[0] = 2f; filled = data; }));
            clipType.GetField("m_PCMSetPositionCallback", flags).SetValue(clip, new AudioClip.PCMSetPositionCallback(p => position = p));
            var block = new float[4];
            clipType.GetMethod("InvokePCMReaderCallback_Internal", flags).Invoke(clip, new object[] { block });
            clipType.GetMethod("InvokePCMSetPositionCallback_Internal", flags).Invoke(clip, new object[] { 7 });
            Assert.IsTrue(filled == block && block[0] == 2f, "the reader fills the engine's array");
            Assert.AreEqual(7, position, "the position reaches its callback");
        }
    }

    // Makes a clip-less source playable: it plays this filter's unit.
    public class SilentFilter : ScriptBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
        }
    }
}
