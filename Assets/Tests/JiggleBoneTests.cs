using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class JiggleBoneTests
    {
        // A bone one unit above its parent, driven by the test (switched off
        // so the engine's frames leave it alone).
        static JiggleBone Bone(GameTestContext context)
        {
            Transform parent = context.Make("Jiggle Parent").transform;
            Transform bone = context.Make("Jiggle Bone").transform;
            bone.parent = parent;
            bone.localPosition = new Vector3(0f, 1f, 0f);
            JiggleBone jiggle = bone.gameObject.AddComponent<JiggleBone>();
            jiggle.enabled = false;
            jiggle.debugMode = false;
            jiggle.StartUp();
            return jiggle;
        }

        [GameTest]
        static IEnumerator ATargetJumpMovesTheSpringBySpringAndVelocity(GameTestContext context)
        {
            JiggleBone jiggle = Bone(context);
            Vector3 start = jiggle.dynamicPos;
            Check.IsTrue((start - new Vector3(0f, 3f, 0f)).magnitude < 1e-5f, "the target starts two units along the bone");
            jiggle.transform.parent.position = new Vector3(1f, 0f, 0f);
            jiggle.Step(1f / 30f);
            Check.Near(0.2f + 0.2f / 0.9f * 0.25f, jiggle.dynamicPos.x - start.x, 1e-5f, "the first frame's move");
            Check.Near(0f, jiggle.dynamicPos.y - start.y, 1e-5f, "no move along the bone");
            // The spring settles on the target.
            for (int frame = 0; frame < 300; ++frame)
                jiggle.Step(1f / 30f);
            Check.IsTrue((jiggle.dynamicPos - new Vector3(1f, 3f, 0f)).magnitude < 1e-3f, "settled at " + jiggle.dynamicPos);
            yield break;
        }

        [GameTest]
        static IEnumerator SquashAndStretchFollowTheBoneAxis(GameTestContext context)
        {
            JiggleBone jiggle = Bone(context);
            var axes = new[] {
                new { axis = new Vector3(0f, 1f, 0f), scale = new Vector3(0.925f, 1.1f, 0.925f) },
                new { axis = new Vector3(1f, 0f, 0f), scale = new Vector3(1.1f, 0.925f, 0.925f) },
                new { axis = new Vector3(0f, 0.5f, 0.5f), scale = new Vector3(0.925f, 1.1f, 1.1f) },
            };
            foreach (var a in axes)
            {
                jiggle.boneAxis = a.axis;
                Vector3 scale = jiggle.StretchScale(0.5f);
                Check.IsTrue((scale - a.scale).magnitude < 1e-5f, "axis " + a.axis + ": " + scale);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator SwitchedOffItRelaxesThenDisablesAndSwitchesBackOn(GameTestContext context)
        {
            JiggleBone jiggle = Bone(context);
            jiggle.enabled = true;
            jiggle.transform.localScale = new Vector3(1.5f, 1f, 1f);
            jiggle.SetJiggle(false, Vector3.one);
            jiggle.Step(0.01f);
            Check.Near(1.4f, jiggle.transform.localScale.x, 1e-5f, "scale returns at 10 a second");
            Check.IsTrue(jiggle.enabled, "still returning");
            for (int step = 0; step < 10; ++step)
                jiggle.Step(0.01f);
            Check.IsTrue(jiggle.transform.localScale == Vector3.one, "back at rest scale");
            Check.IsTrue(!jiggle.enabled, "disabled at rest");
            jiggle.SetJiggle(true, Vector3.one);
            Check.IsTrue(jiggle.enabled && jiggle.jiggleActive, "switched back on");
            jiggle.enabled = false;
            yield break;
        }

        [GameTest]
        static IEnumerator ParentlessOrMasslessBonesStop(GameTestContext context)
        {
            JiggleBone lone = context.Make("Lone Bone").AddComponent<JiggleBone>();
            lone.debugMode = false;
            GameObject loneObject = lone.gameObject;
            yield return null;
            Check.IsTrue(loneObject.GetComponent<JiggleBone>() == null, "a bone without a parent loses the component");

            JiggleBone jiggle = Bone(context);
            jiggle.enabled = true;
            jiggle.mass = 0f;
            Vector3 before = jiggle.dynamicPos;
            jiggle.transform.parent.position = new Vector3(1f, 0f, 0f);
            jiggle.Step(1f / 30f);
            Check.IsTrue(!jiggle.enabled, "a massless bone switches itself off");
            Check.IsTrue(jiggle.dynamicPos == before, "and does not move");
        }
    }
}
