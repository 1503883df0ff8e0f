using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // What the host does for the mouse-message tests: GUI elements, raycast
    // doubles (a ray from a camera at that x hits the target), camera state.
    static class MouseNative
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern GUIElement AddGUIElement(GameObject gameObject, ref Rect rect, float depth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RemoveGUIElement(GUIElement element);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UseRaycastDoubles(bool use);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRaycastTarget(int kind, float originX, GameObject target);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int RaycastCalls(int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float LastRayDistance(int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int LastRayMask(int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMousePosition(float x, float y);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCameraTestState(Camera camera, int clearFlags, bool renderTarget);
    }

    static class HostNative
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetTestScreen(int width, int height, string model);
    }

    // Logs the mouse messages its game object receives as "<name>:<message>".
    public class MouseProbe : ScriptBehaviour
    {
        public static List<string> Log = new List<string>();

        void Note(string message) { Log.Add(gameObject.name + ":" + message); }
        void OnMousePress() { Note("press"); }
        void OnMouseHold() { Note("hold"); }
        void OnMouseClick() { Note("click"); }
        void OnMouseRelease() { Note("release"); }
        void OnMouseLeave() { Note("exit"); }
        void OnMouseArrive() { Note("enter"); }
        void OnMouseHover() { Note("over"); }
    }

    static class MouseEventTests
    {
        const int MouseButton0 = 323;
        const float CenterX = 200f, CenterY = 150f;

        enum Button { Up, Press, Hold }

        // A 400 by 300 screen, the raycast doubles, no cameras but the test's,
        // the static state of earlier passes cleared by one pass over nothing.
        sealed class Rig : IDisposable
        {
            readonly List<GameObject> m_Objects = new List<GameObject>();

            public Rig()
            {
                Assert.IsTrue(HostNative.SetTestScreen(400, 300, "iPhone7,2"), "the test screen");
                MouseNative.UseRaycastDoubles(true);
                MouseNative.SetMousePosition(-1000f, -1000f);
                PlatformNative.SetKey(MouseButton0, false);
                PlatformNative.EndInputFrame();
                Invoke("DoSendMouseEvents", 1);
                Invoke("DoSendMouseEvents", 1);
                MouseProbe.Log.Clear();
            }

            public Camera Camera(string name, float x)
            {
                GameObject eye = new GameObject(name);
                m_Objects.Add(eye);
                eye.transform.position = new Vector3(x, 0f, -10f);
                return eye.AddComponent<Camera>();
            }

            public GameObject Target(string name)
            {
                GameObject target = new GameObject(name);
                m_Objects.Add(target);
                target.AddComponent<MouseProbe>();
                return target;
            }

            // One camera at x 0 and the mouse in the middle, over a 3D target.
            public GameObject OneCameraOver(string name)
            {
                Camera("Eye", 0f);
                GameObject target = Target(name);
                MouseNative.SetRaycastTarget(1, 0f, target);
                MouseNative.SetMousePosition(CenterX, CenterY);
                return target;
            }

            public void Dispose()
            {
                foreach (GameObject o in m_Objects)
                    if (o != null)
                        VelmoEngine.Object.DestroyImmediate(o);
                MouseNative.UseRaycastDoubles(false);
                MouseProbe.Log.Clear();
            }
        }

        static void Invoke(string method, params object[] arguments)
        {
            Type type = typeof(Camera).Assembly.GetType("VelmoEngine.SendMouseEvents");
            MethodInfo info = type.GetMethod(method, BindingFlags.Static | BindingFlags.NonPublic);
            info.Invoke(null, arguments);
        }

        // One frame: the button state, then one pass; answers its messages.
        static string Pass(Button button)
        {
            MouseProbe.Log.Clear();
            PlatformNative.EndInputFrame();
            PlatformNative.SetKey(MouseButton0, button != Button.Up);
            Invoke("DoSendMouseEvents", 1);
            return string.Join(" ", MouseProbe.Log.ToArray());
        }

        [Test]
        static void PassesSendPressHoldReleaseClickAndHoverMessages()
        {
            // Each step: the 3D target under the mouse (null: none), the button,
            // the messages of that pass.
            using (Rig rig = new Rig())
            {
                rig.Camera("Eye", 0f);
                GameObject a = rig.Target("A");
                GameObject b = rig.Target("B");
                MouseNative.SetMousePosition(CenterX, CenterY);
                object[][] steps = {
                    new object[] {a, Button.Press, "A:press A:enter A:over"},
                    new object[] {a, Button.Hold, "A:hold A:over"},
                    new object[] {b, Button.Hold, "A:hold A:exit B:enter B:over"},
                    new object[] {b, Button.Up, "A:release B:over"},
                    new object[] {b, Button.Press, "B:press B:over"},
                    new object[] {null, Button.Hold, "B:hold B:exit"},
                    new object[] {null, Button.Hold, "B:hold"},
                    new object[] {null, Button.Up, "B:release"},
                    new object[] {a, Button.Press, "A:press A:enter A:over"},
                    new object[] {a, Button.Up, "A:click A:release A:over"},
                    new object[] {a, Button.Up, "A:over"},
                };
                for (int i = 0; i < steps.Length; ++i)
                {
                    MouseNative.SetRaycastTarget(1, 0f, (GameObject)steps[i][0]);
                    Assert.AreEqual(steps[i][2], Pass((Button)steps[i][1]), "step " + i);
                }
            }
        }

        [Test]
        static void NothingUnderTheMouseExitsTheHoveredAndHoldsThePressed()
        {
            using (Rig rig = new Rig())
            {
                rig.OneCameraOver("A");
                Assert.AreEqual("A:press A:enter A:over", Pass(Button.Press), "press over A");
                // Outside every camera's rectangle: no camera tests anything.
                MouseNative.SetMousePosition(500f, 150f);
                int calls = MouseNative.RaycastCalls(1);
                Assert.AreEqual("A:hold A:exit", Pass(Button.Hold), "outside the screen");
                Assert.AreEqual("A:hold", Pass(Button.Hold), "still outside");
                Assert.AreEqual(calls, MouseNative.RaycastCalls(1), "no ray outside the rectangles");
                Assert.AreEqual("A:release", Pass(Button.Up), "released outside");
            }
        }

        [Test]
        static void AfterSetMouseMovedOnePassHasNoHits()
        {
            using (Rig rig = new Rig())
            {
                rig.OneCameraOver("A");
                Assert.AreEqual("A:enter A:over", Pass(Button.Up), "hovered");
                Invoke("SetMouseMoved");
                int calls = MouseNative.RaycastCalls(1);
                Assert.AreEqual("A:exit", Pass(Button.Up), "the GUI took the mouse");
                Assert.AreEqual(calls, MouseNative.RaycastCalls(1), "no ray test in that pass");
                Assert.AreEqual("A:enter A:over", Pass(Button.Up), "the next pass tests again");
            }
        }

        [Test]
        static void CamerasThatTestNothing()
        {
            using (Rig rig = new Rig())
            {
                Camera eye = rig.Camera("Eye", 0f);
                GameObject a = rig.Target("A");
                MouseNative.SetRaycastTarget(1, 0f, a);
                MouseNative.SetRaycastTarget(2, 0f, a);
                MouseNative.SetMousePosition(CenterX, CenterY);

                MouseNative.SetCameraTestState(eye, 2, true);
                Assert.AreEqual("", Pass(Button.Up), "a render-target camera is skipped");
                Assert.AreEqual(0, MouseNative.RaycastCalls(1) + MouseNative.RaycastCalls(2), "no ray from it");
                Invoke("DoSendMouseEvents", 0);
                Assert.AreEqual(1, MouseNative.RaycastCalls(1), "flag 0 tests it");
                Assert.AreEqual("A:enter A:over A:enter A:over", string.Join(" ", MouseProbe.Log.ToArray()), "3D and 2D slots");

                MouseNative.SetCameraTestState(eye, 2, false);
                eye.eventMask = 0;
                int before = MouseNative.RaycastCalls(1) + MouseNative.RaycastCalls(2);
                Pass(Button.Up);
                Assert.AreEqual(before, MouseNative.RaycastCalls(1) + MouseNative.RaycastCalls(2), "event mask 0: no ray test");
                eye.eventMask = 0x3C;
                eye.cullingMask = 0x1F;
                Pass(Button.Up);
                Assert.AreEqual(0x18, MouseNative.LastRayMask(1), "culling AND event mask, layer 2 cleared");
                Assert.AreEqual(0x18, MouseNative.LastRayMask(2), "the same for 2D");
            }
        }

        [Test]
        static void CameraRayTestsSkipTinyDistancesAndDirectionsAndEmptySlots()
        {
            // Distance, direction, whether the doubles are asked.
            object[][] cases = {
                new object[] {5f, Vector3.forward, true},
                new object[] {0f, Vector3.forward, false},
                new object[] {1e-8f, Vector3.forward, false},
                new object[] {float.PositiveInfinity, Vector3.forward, true},
                new object[] {5f, new Vector3(0f, 0f, 1e-6f), false},
                new object[] {5f, new Vector3(0f, 0f, 3f), true},
            };
            using (Rig rig = new Rig())
            {
                Camera eye = rig.Camera("Eye", 0f);
                GameObject a = rig.Target("A");
                MouseNative.SetRaycastTarget(1, 0f, a);
                MouseNative.SetRaycastTarget(2, 0f, a);
                foreach (object[] c in cases)
                {
                    // A ray built field by field keeps its direction unnormalised.
                    object boxed = new Ray();
                    typeof(Ray).GetField("m_Origin", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(boxed, new Vector3(0f, 0f, -10f));
                    typeof(Ray).GetField("m_Direction", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(boxed, (Vector3)c[1]);
                    Ray ray = (Ray)boxed;
                    int before = MouseNative.RaycastCalls(1) + MouseNative.RaycastCalls(2);
                    GameObject hit3D = eye.RaycastTry(ray, (float)c[0], -1);
                    GameObject hit2D = eye.RaycastTry2D(ray, (float)c[0], -1);
                    bool asked = MouseNative.RaycastCalls(1) + MouseNative.RaycastCalls(2) == before + 2;
                    string what = "distance " + c[0] + ", direction " + c[1];
                    Assert.AreEqual(c[2], asked, what + ": asked");
                    Assert.AreEqual(c[2], hit3D == a && hit2D == a, what + ": hits");
                }
                MouseNative.UseRaycastDoubles(false);
                Ray plain = new Ray(Vector3.zero, Vector3.forward);
                Assert.IsTrue(eye.RaycastTry(plain, 5f, -1) == null && eye.RaycastTry2D(plain, 5f, -1) == null, "empty slots answer null");
            }
        }

        [Test]
        static void RayDistanceIsTheClipRangeOverTheDirectionsZ()
        {
            using (Rig rig = new Rig())
            {
                Camera eye = rig.Camera("Eye", 0f);
                eye.nearClipPlane = 1f;
                eye.farClipPlane = 21f;
                MouseNative.SetMousePosition(CenterX, CenterY);
                Pass(Button.Up);
                Assert.IsTrue(Mathf.Abs(MouseNative.LastRayDistance(1) - 20f) < 1e-3f, "straight ahead: far - near, " + MouseNative.LastRayDistance(1));
                // Looking along x (an exact quarter-turn cycle of the axes): the
                // ray's z is 0 and the distance infinite.
                eye.orthographic = true;
                eye.transform.rotation = new Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
                Pass(Button.Up);
                Assert.IsTrue(float.IsPositiveInfinity(MouseNative.LastRayDistance(1)), "z 0: " + MouseNative.LastRayDistance(1));
                Assert.IsTrue(float.IsPositiveInfinity(MouseNative.LastRayDistance(2)), "z 0 in 2D: " + MouseNative.LastRayDistance(2));
            }
        }

        [Test]
        static void LaterCamerasOverrideAndClearFlagsDecideWhetherAMissHides()
        {
            // Clear flags of the later camera, which hits nothing, and whether
            // the earlier camera's hit survives.
            object[][] cases = {
                new object[] {1, false}, new object[] {2, false}, new object[] {3, true}, new object[] {4, true},
            };
            foreach (object[] c in cases)
            {
                using (Rig rig = new Rig())
                {
                    rig.Camera("First", 0f);
                    Camera second = rig.Camera("Second", 10f);
                    second.depth = 1f;
                    MouseNative.SetCameraTestState(second, (int)c[0], false);
                    GameObject a = rig.Target("A");
                    MouseNative.SetRaycastTarget(1, 0f, a);
                    MouseNative.SetMousePosition(CenterX, CenterY);
                    string expected = (bool)c[1] ? "A:enter A:over" : "";
                    Assert.AreEqual(expected, Pass(Button.Up), "clear flags " + c[0]);
                }
            }
            using (Rig rig = new Rig())
            {
                rig.Camera("First", 0f);
                rig.Camera("Second", 10f).depth = 1f;
                GameObject a = rig.Target("A");
                GameObject b = rig.Target("B");
                MouseNative.SetRaycastTarget(1, 0f, a);
                MouseNative.SetRaycastTarget(1, 10f, b);
                MouseNative.SetMousePosition(CenterX, CenterY);
                Assert.AreEqual("B:enter B:over", Pass(Button.Up), "the later camera's hit wins");
            }
        }

        [Test]
        static void ADestroyedHoveredObjectGetsNoExit()
        {
            using (Rig rig = new Rig())
            {
                GameObject a = rig.OneCameraOver("A");
                GameObject b = rig.Target("B");
                Assert.AreEqual("A:enter A:over", Pass(Button.Up), "hovered");
                VelmoEngine.Object.DestroyImmediate(a);
                MouseNative.SetRaycastTarget(1, 0f, b);
                Assert.AreEqual("B:enter B:over", Pass(Button.Up), "no exit to the destroyed, enter for the next");
            }
        }

        [Test]
        static void SlotsRunInOrderEachPressToReleaseBeforeHover()
        {
            using (Rig rig = new Rig())
            {
                Camera eye = rig.Camera("Eye", 0f);
                eye.nearClipPlane = 0.1f; // corner rays start within the doubles' reach
                eye.gameObject.AddComponent<GUILayer>();
                GameObject g = rig.Target("G");
                GameObject p = rig.Target("P");
                GameObject q = rig.Target("Q");
                Rect whole = new Rect(0f, 0f, 400f, 300f);
                GUIElement element = MouseNative.AddGUIElement(g, ref whole, 1f);
                Assert.IsTrue(element != null, "the test element");
                MouseNative.SetRaycastTarget(1, 0f, p);
                MouseNative.SetRaycastTarget(2, 0f, q);
                MouseNative.SetMousePosition(CenterX, CenterY);
                Assert.AreEqual("G:press G:enter G:over P:press P:enter P:over Q:press Q:enter Q:over", Pass(Button.Press), "pressed");
                Assert.AreEqual("G:click G:release G:over P:click P:release P:over Q:click Q:release Q:over", Pass(Button.Up), "released");

                // The layer's miss empties slot 0; elsewhere the element misses.
                MouseNative.SetMousePosition(CenterX, CenterY);
                Rect corner = new Rect(0f, 0f, 10f, 10f);
                MouseNative.RemoveGUIElement(element);
                MouseNative.AddGUIElement(rig.Target("H"), ref corner, 2f);
                Assert.AreEqual("G:exit P:over Q:over", Pass(Button.Up), "slot 0 emptied by the layer's miss");
                MouseNative.SetMousePosition(5f, 5f);
                Assert.AreEqual("H:enter H:over P:over Q:over", Pass(Button.Up), "the corner element");
            }
        }
    }
}
