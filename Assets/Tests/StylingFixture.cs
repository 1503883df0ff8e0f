using System;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // A built hair of upright strands on unscaled transforms, so strand space
    // is world space shifted by the strand's root, a customer holding it and
    // a recording sound player for the tools made on it.
    public sealed class StylingFixture : IDisposable
    {
        public HairFixture f;
        public SalonCharacter character;
        public RecordingSoundPlayer sounds = new RecordingSoundPlayer();
        readonly ISoundPlayer m_SavedPlayer;
        readonly int m_SavedPieceLimit;

        public StylingFixture(GameTestContext context, int strandCount, float length = 1f, bool linked = false)
        {
            m_SavedPlayer = ToolSoundPlayer.Instance;
            ToolSoundPlayer.Instance = sounds;
            m_SavedPieceLimit = GameSettings.GetGameSettings().maxCutPieces;
            f = new HairFixture(context, strandCount, length);
            f.hair.isLinked = linked;
            f.hair.BuildHair();
            for (int s = 0; s < strandCount; ++s)
                Place(s, new Vector3(0.2f * s, 0f, 0f));
            character = context.Make("Tool Character").AddComponent<SalonCharacter>();
            character.hair = f.hair;
            character.transform = context.Make("Customer").transform;
        }

        public HairStrand Strand(int s) { return f.Strand(s); }

        public void Place(int s, Vector3 root)
        {
            HairStrand strand = f.Strand(s);
            strand.transform.localPosition = root;
            strand.transform.localScale = Vector3.one;
            strand.cachedTransform.Capture(strand.transform);
        }

        // A point given in the strand's own space, in the world.
        public Vector3 World(int s, Vector2 local)
        {
            return Strand(s).cachedTransform.TransformPoint(new Vector3(local.x, local.y, 0f));
        }

        public T Tool<T>(GameTestContext context, int id) where T : HairTool
        {
            T tool = context.Make("Styling Tool " + id).AddComponent<T>();
            tool.toolId = id;
            tool.InitTool(character);
            return tool;
        }

        public static ToolTouch Stroke(Vector3 from, Vector3 to, float deltaTime)
        {
            return new ToolTouch { worldPoint = from, previousWorldPoint = to, deltaTime = deltaTime, time = Time.time };
        }

        // Back to the upright start shape with no contact and no run going.
        public void Reset(int s, float length)
        {
            HairStrand strand = Strand(s);
            strand.length = strand.maxLength = length;
            strand.toolContact = false;
            strand.reshapeSteps = strand.bounceSteps = strand.growSteps = 0;
            strand.isPushed = false;
            strand.Restyle();
        }

        public static bool FiniteShape(HairStrand strand)
        {
            foreach (Vector2 v in strand.targetShape)
                if (float.IsNaN(v.x) || float.IsNaN(v.y) || float.IsInfinity(v.x) || float.IsInfinity(v.y))
                    return false;
            return true;
        }

        public static Vector2[] CopyShape(Vector2[] shape) { return (Vector2[])shape.Clone(); }

        // Every vector of a within the tolerance of b's.
        public static bool SameShape(Vector2[] a, Vector2[] b, float tolerance)
        {
            for (int i = 0; i < a.Length; ++i)
                if ((a[i] - b[i]).magnitude > tolerance)
                    return false;
            return true;
        }

        public void Dispose()
        {
            ToolSoundPlayer.Instance = m_SavedPlayer;
            GameSettings.GetGameSettings().maxCutPieces = m_SavedPieceLimit;
            f.Dispose();
        }
    }
}
