using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class WallButtonTests
    {
        class Beat : ITempoSource
        {
            public float MusicTime { get; set; }
            public float BeatsPerMinute { get { return 120f; } }
        }

        static T Button<T>(GameTestContext context, string name, Vector3 at, float[] now) where T : PoppingButton
        {
            GameObject made = context.Make(name);
            made.SetActive(false);
            made.transform.position = at;
            made.AddComponent<BoxCollider>();
            var visual = new GameObject(name + " Visual");
            visual.transform.parent = made.transform;
            visual.transform.localPosition = Vector3.zero;
            T button = made.AddComponent<T>();
            button.clock = () => now[0];
            var scale = button as ScaleButton;
            if (scale != null)
                scale.m_IdleCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 0.3f), new Keyframe(1f, 0f));
            made.SetActive(true);
            return button;
        }

        [GameTest]
        static IEnumerator TheControllerPressesTheButtonUnderAFreshTouchAndClicksItOnlyWhenLiftedOverIt(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            using (new SoundScope(sounds))
            {
                float[] now = { 1f };
                Camera camera = context.Make("Wall Camera").AddComponent<Camera>();
                camera.transform.position = new Vector3(0f, 0f, -10f);
                ScaleButton scale = Button<ScaleButton>(context, "Wall Scale Button", new Vector3(-2f, 0f, 0f), now);
                SpinButton spin = Button<SpinButton>(context, "Wall Spin Button", new Vector3(2f, 0f, 0f), now);
                WorldButtonController controller = context.Make("Wall Controller").AddComponent<WorldButtonController>();
                controller.m_Buttons = new WorldButton[] { scale, spin };
                controller.hitCamera = camera;
                var clicked = new List<WorldButton>();
                controller.clicked = clicked.Add;
                Func<WorldButton, Vector2> over = b => { Vector3 s = camera.WorldToScreenPoint(b.transform.position); return new Vector2(s.x, s.y); };

                QXTouch early = ScriptedTouchSource.Touch(QXTouch.kBegan, over(scale));
                controller.HandleTouches(new List<QXTouch> { early });
                Check.IsTrue(controller.keptTouch == null && !early.claimed, "a hidden button takes no touch");
                scale.Show();
                spin.Show();

                var cases = new[]
                {
                    new { button = (PoppingButton)scale, liftOver = true, what = "scale button lifted over it" },
                    new { button = (PoppingButton)spin, liftOver = false, what = "spin button lifted aside" },
                };
                foreach (var c in cases)
                {
                    now[0] += 1f;
                    clicked.Clear();
                    QXTouch claimed = ScriptedTouchSource.Touch(QXTouch.kBegan, over(c.button));
                    claimed.claimed = true;
                    controller.HandleTouches(new List<QXTouch> { claimed });
                    Check.IsTrue(!c.button.IsDown, c.what + ": a claimed touch is left alone");

                    QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, over(c.button));
                    controller.HandleTouches(new List<QXTouch> { touch });
                    Check.IsTrue(touch.claimed && controller.keptButton == c.button, c.what + ": pressed and kept");
                    Check.IsTrue(c.button.IsDown && c.button.scaleState == PoppingButton.kPressing, c.what + ": pressing");
                    Check.IsTrue(c.button.heldTouch == touch, c.what + ": holds the touch");

                    touch.phase = QXTouch.kMoved;
                    touch.position = new Vector2(Screen.width * 0.5f, Screen.height * 0.9f);
                    controller.HandleTouches(new List<QXTouch> { touch });
                    Check.IsTrue(!c.button.isPressed && c.button.scaleState == PoppingButton.kReleasing, c.what + ": the finger off it releases the look");
                    touch.position = over(c.button);
                    controller.HandleTouches(new List<QXTouch> { touch });
                    Check.IsTrue(c.button.isPressed, c.what + ": back over it, pressed again");

                    if (!c.liftOver)
                        touch.position = new Vector2(Screen.width * 0.5f, Screen.height * 0.9f);
                    touch.phase = QXTouch.kEnded;
                    controller.HandleTouches(new List<QXTouch> { touch });
                    Check.IsTrue(controller.keptTouch == null && c.button.heldTouch == null, c.what + ": let go");
                    Check.AreEqual(c.liftOver ? 1 : 0, clicked.Count, c.what + ": actions run");
                    Check.IsTrue(!c.button.IsDown, c.what + ": up again");
                    if (c.liftOver)
                        Check.AreEqual(PoppingButton.kHiding, c.button.scaleState, c.what + ": a clicked scale button goes");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheIdlePulseFollowsTheAmbienceBeatOnlyWhereNoSalonRootExists(GameTestContext context)
        {
            ITempoSource savedBeat = MusicBeat.ambience;
            var beat = new Beat { MusicTime = 0.5f };
            MusicBeat.ambience = beat;
            try
            {
                float[] now = { 1f };
                Check.IsTrue(GameController.GetRoot() == null, "no salon root to begin with");
                ScaleButton outside = Button<ScaleButton>(context, "Ambience Button", Vector3.zero, now);
                GameController root = context.Make("Pulse Salon Root").AddComponent<GameController>();
                root.enabled = false;
                ScaleButton inSalon = Button<ScaleButton>(context, "Salon Button", Vector3.zero, now);
                var cases = new[]
                {
                    new { button = outside, pulses = true, what = "outside the salon" },
                    new { button = inSalon, pulses = false, what = "in the salon" },
                };
                foreach (var c in cases)
                {
                    Check.AreEqual(c.pulses, c.button.tempoSource != null, c.what + ": a tempo source");
                    c.button.Show();
                    now[0] += 1f;
                    c.button.Tick();
                    // Half a second in at 120 beats a minute: halfway through the two-beat pulse.
                    float pulse = c.button.m_Visual.localScale.x - c.button.currentScale.x;
                    Check.Near(c.pulses ? 0.3f : 0f, pulse, 1e-4f, c.what + ": pulse");
                }
            }
            finally { MusicBeat.ambience = savedBeat; }
            yield break;
        }
    }
}
