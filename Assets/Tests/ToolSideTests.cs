using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The salon's tools work where the finger is: a stroke over one half of
    // the seated customer's hair changes the strands it crosses there, seen
    // through the salon camera, and none on the other half of the face.
    public static class ToolSideTests
    {
        // A strand as the camera shows it before a stroke, and what a tool may change.
        sealed class Seen
        {
            public HairStrand strand;
            public readonly List<Vector2> drawn = new List<Vector2>();
            public Vector2[] shape;
            public Color32[] colours;
            public float length;
        }

        static Vector2 OnScreen(Camera camera, HairStrand strand, int point)
        {
            return SalonRootTests.ScreenPoint(camera, strand.points.transform.TransformPoint(strand.points.points[point].position));
        }

        static List<Seen> Look(Camera camera, SalonCharacter customer)
        {
            var seen = new List<Seen>();
            HairMesh mesh = customer.hair.hairMesh;
            foreach (HairStrand strand in customer.strands)
            {
                var s = new Seen { strand = strand, shape = (Vector2[])strand.targetShape.Clone(), length = strand.length };
                HairStrandPoints chain = strand.points;
                s.colours = new Color32[2 * chain.pointCount];
                Array.Copy(mesh.colours, chain.firstVertex, s.colours, 0, s.colours.Length);
                for (int p = 0; p < chain.pointCount; ++p)
                    s.drawn.Add(OnScreen(camera, strand, p));
                seen.Add(s);
            }
            return seen;
        }

        // What each tool changes in a strand it works on: the comb its
        // control vectors, the colour tool its points' colours, the scissors
        // its length.
        static bool Changed(int tool, Seen before, HairMesh mesh)
        {
            HairStrand strand = before.strand;
            if (tool == kScissors)
                return strand.length < before.length - 1e-4f;
            if (tool == kColour)
            {
                for (int i = 0; i < before.colours.Length; ++i)
                {
                    Color32 a = before.colours[i], b = mesh.colours[strand.points.firstVertex + i];
                    if (a.r != b.r || a.g != b.g || a.b != b.b)
                        return true;
                }
                return false;
            }
            for (int i = 0; i < strand.shapeVectorCount; ++i)
                if ((strand.targetShape[i] - before.shape[i]).sqrMagnitude > 1e-8f)
                    return true;
            return false;
        }

        // Whether the stroke clearly crosses the strand: through one of its
        // drawn segments away from its root and its tip, at an angle of 20
        // degrees or more. (A graze along the strand or past its root may
        // land a hair's breadth either side.)
        static bool Crosses(List<Vector2> stroke, List<Vector2> drawn)
        {
            for (int i = 0; i + 1 < stroke.Count; ++i)
                for (int j = 2; j + 4 < drawn.Count; ++j)
                {
                    Vector2 u = stroke[i + 1] - stroke[i], v = drawn[j + 1] - drawn[j];
                    float sine = Mathf.Abs(ScissorsTool.Cross2D(u, v)) / Mathf.Max(1e-6f, u.magnitude * v.magnitude);
                    if (sine > 0.34f && ScissorsTool.SegmentsCross(stroke[i], stroke[i + 1], drawn[j], drawn[j + 1]))
                        return true;
                }
            return false;
        }

        // The nearest the stroke comes to the strand's drawn points, in pixels.
        static float Reach(List<Vector2> stroke, List<Vector2> drawn)
        {
            float best = float.MaxValue;
            for (int i = 0; i + 1 < stroke.Count; ++i)
                foreach (Vector2 p in drawn)
                    best = Mathf.Min(best, HairTool.DistanceToSegment(stroke[i], stroke[i + 1], p));
            return best;
        }

        // Waits until no strand's control vectors move between frames (the
        // last stroke's reshaping has run out).
        static IEnumerator Settle(SalonCharacter customer)
        {
            int still = 0;
            for (int frame = 0; frame < 150 && still < 3; ++frame)
            {
                var shapes = new List<Vector2[]>();
                foreach (HairStrand strand in customer.strands)
                    shapes.Add((Vector2[])strand.targetShape.Clone());
                yield return null;
                bool moved = false;
                for (int s = 0; s < shapes.Count; ++s)
                    for (int i = 0; i < shapes[s].Length; ++i)
                        moved |= (customer.strands[s].targetShape[i] - shapes[s][i]).sqrMagnitude > 1e-10f;
                still = moved ? 0 : still + 1;
            }
        }

        static IEnumerator Tap(ScriptedTouchSource provider, Vector2 at)
        {
            var touch = new QXTouch();
            touch.Begin(0, at, Time.time);
            provider.Queue(touch);
            yield return null;
            provider.Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, at));
            yield return null;
        }

        static IEnumerator Stroke(ScriptedTouchSource provider, List<Vector2> stroke)
        {
            var touch = new QXTouch();
            touch.Begin(1, stroke[0], Time.time);
            provider.Queue(touch);
            yield return null;
            for (int i = 1; i < stroke.Count; ++i)
            {
                touch.previousPosition = touch.position;
                provider.Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, stroke[i]));
                yield return null;
            }
            touch.previousPosition = touch.position;
            provider.Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, stroke[stroke.Count - 1]));
            yield return null;
        }

        const int kComb = 0;
        const int kScissors = 1;
        const int kColour = 11;

        [GameTest]
        static IEnumerator TheCombTheColourToolAndTheScissorsWorkOnlyTheSideTheFingerStrokes(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            GameController root = GameController.GetRoot();
            Camera camera = root.cameraModule.camera;
            SalonCharacter customer = root.customerModule.spawned;
            HairMesh mesh = customer.hair.hairMesh;
            HeadTouchHandler headTarget = customer.GetComponentInChildren<HeadTouchHandler>();
            Check.IsTrue(headTarget != null, "the customer's head target");
            Transform head = headTarget.transform;
            // How many pixels a world unit spans at the hair.
            float perUnit = (SalonRootTests.ScreenPoint(camera, head.position + Vector3.right) -
                             SalonRootTests.ScreenPoint(camera, head.position)).magnitude;
            // Each tool with the farthest (world units) it reaches from the
            // finger: the comb a control vector within 0.12 + 0.018 of its
            // index, the colour tool the points within its growing radius, the
            // scissors where the path crosses.
            var tools = new[] {
                new { id = kComb, holder = "Comb Holder", reach = 0.2f },
                new { id = kColour, holder = "Colour Holder", reach = 0.2f },
                new { id = kScissors, holder = "Scissors Holder", reach = 0.05f },
            };
            foreach (var tool in tools)
                foreach (int side in new[] { -1, 1 })
                {
                    string what = "tool " + tool.id + (side < 0 ? " on the left" : " on the right");
                    yield return Settle(customer);
                    yield return Tap(provider[0], SalonRootTests.HolderPoint(tool.holder));
                    Check.AreEqual(tool.id, root.toolRack.CurrentToolId(), what + ": the tapped holder's tool in hand");
                    float middle = SalonRootTests.ScreenPoint(camera, head.position).x;
                    List<Seen> before = Look(camera, customer);
                    float left = float.MaxValue, right = float.MinValue, top = float.MinValue, bottom = float.MaxValue;
                    foreach (Seen s in before)
                        foreach (Vector2 p in s.drawn)
                        {
                            left = Mathf.Min(left, p.x);
                            right = Mathf.Max(right, p.x);
                            top = Mathf.Max(top, p.y);
                            bottom = Mathf.Min(bottom, p.y);
                        }
                    // Down the hair well inside that side, from above its top
                    // (out of the scissors' reach there) to below its bottom.
                    float x = middle + 0.6f * (side < 0 ? left - middle : right - middle);
                    var stroke = new List<Vector2>();
                    for (float y = top + 0.15f * perUnit; y > bottom - 10f; y -= 6f)
                        stroke.Add(new Vector2(x, y));
                    yield return Stroke(provider[0], stroke);
                    // The tool's last point of the stroke, in each strand's
                    // plane as the tools take it, shows under the finger.
                    Vector3 last = root.toolRack.SelectedTool.touchRecord.worldPoint;
                    foreach (HairStrand strand in customer.strands)
                    {
                        Vector2 local = CombTool.Local(strand, last);
                        Vector2 seen = SalonRootTests.ScreenPoint(camera, strand.cachedTransform.TransformPoint(new Vector3(local.x, local.y, 0f)));
                        Check.IsTrue((seen - stroke[stroke.Count - 1]).magnitude < 0.5f,
                                     what + ": on strand " + strand.strandIndex + "'s plane the finger's point shows at " + seen +
                                         ", the finger at " + stroke[stroke.Count - 1]);
                    }
                    for (int frame = 0; frame < 5; ++frame)
                        yield return null;

                    int changed = 0, crossed = 0;
                    foreach (Seen s in before)
                    {
                        bool change = Changed(tool.id, s, mesh);
                        bool cross = Crosses(stroke, s.drawn);
                        changed += change ? 1 : 0;
                        crossed += cross ? 1 : 0;
                        string strand = what + ": strand " + s.strand.strandIndex;
                        Check.IsTrue(!cross || change, strand + " was crossed by the stroke and left as it was");
                        bool otherSide = true;
                        foreach (Vector2 p in s.drawn)
                            otherSide &= side < 0 ? p.x > middle : p.x < middle;
                        Check.IsTrue(!(change && otherSide), strand + " lies on the other side of the face and changed");
                        float reach = Reach(stroke, s.drawn) / perUnit;
                        Check.IsTrue(!change || reach < tool.reach, strand + " changed " + reach + " units from the stroke");
                    }
                    Check.IsTrue(crossed > 0, what + ": the stroke crosses strands");
                }
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }
    }
}
