using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // A salon root with a style entry per mode and a hair of a few upright
    // strands, built in code. The root and the driver are switched off, so a
    // test steps the hair itself; Dispose gives back the root.
    public sealed class HairFixture : IDisposable
    {
        public GameController root;
        public HairStyleLibrary library;
        public HairDriver hair;
        public HairMesh mesh;
        readonly float m_SavedDelta, m_SavedTime;
        readonly List<string> m_Logged = new List<string>();

        public HairFixture(GameTestContext context, int strandCount, float length = 1f, int backLayer = 0)
        {
            m_SavedDelta = FrameClock.deltaTime;
            m_SavedTime = FrameClock.time;
            FrameClock.Publish(1f / 60f, 1f);
            root = context.Make("Salon Root").AddComponent<GameController>();
            root.enabled = false;
            library = context.Make("Styles").AddComponent<HairStyleLibrary>();
            var entries = new HairWidthSettings[5];
            for (int id = 0; id < 5; ++id)
            {
                entries[id] = library.gameObject.AddComponent<HairWidthSettings>();
                entries[id].id = id;
                entries[id].reshapeCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));
            }
            library.entries = entries;
            root.styleLibrary = library;
            hair = MakeHair(context, strandCount, length, backLayer);
            mesh = hair.hairMesh;
            Application.AddMainThreadLogHandler(Record);
        }

        // A switched-off driver over upright strands 0.2 apart, not built yet.
        public static HairDriver MakeHair(GameTestContext context, int strandCount, float length = 1f, int backLayer = 0)
        {
            GameObject hairObject = context.Make("Hair");
            HairDriver hair = hairObject.AddComponent<HairDriver>();
            hair.enabled = false;
            hair.hairMesh = hairObject.AddComponent<HairMesh>();
            hair.strandLength = length;
            hair.backLayerCount = backLayer;
            hair.hairColour = new Color32(200, 120, 40, 255);
            hair.strandObjects = new Transform[strandCount];
            for (int s = 0; s < strandCount; ++s)
            {
                GameObject strand = context.Make("Strand " + s);
                strand.transform.parent = hairObject.transform;
                strand.transform.localPosition = new Vector3(0.2f * s, 0f, 0f);
                strand.transform.localScale = new Vector3(0.05f, 1f, 1f);
                hair.strandObjects[s] = strand.transform;
            }
            return hair;
        }

        void Record(string message, string stackTrace, LogType type) { m_Logged.Add(message); }

        public int LoggedContaining(string text)
        {
            int count = 0;
            foreach (string line in m_Logged)
                if (line.Contains(text))
                    ++count;
            return count;
        }

        public HairStrand Strand(int s) { return hair.strands[s]; }

        public void Dispose()
        {
            Application.RemoveMainThreadLogHandler(Record);
            FrameClock.Publish(m_SavedDelta, m_SavedTime);
            RootRegistry.Register(null);
        }

        public static bool Finite(Vector3 v)
        {
            return !float.IsNaN(v.x) && !float.IsNaN(v.y) && !float.IsNaN(v.z)
                   && !float.IsInfinity(v.x) && !float.IsInfinity(v.y) && !float.IsInfinity(v.z);
        }
    }
}
