using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Blows a spray at the hair: two nozzles at the finger aim at the
    // character, emitting faster near its spray target; each step pushes the
    // control vectors away from the spray point (harder the nearer), fades the
    // strand's colour, blows its dots off and starts a short droop.
    public class SprayTool : HairTool
    {
        const float kStartSoundGap = 0.3f;
        const float kNearTarget = 0.2f;
        const float kNozzleZ = 0.3f;
        const float kOffsetLimit = 0.4f;
        // Nearer than this a vector has no direction away from the spray point.
        const float kTooNear = 1e-5f;
        public const float kNearEmission = 20f;
        public const float kFarEmission = 8f;

        public GameObject nozzlePrefabA;
        public GameObject nozzlePrefabB;
        public Object startSound;
        public Object endSound;
        [System.NonSerialized] public SoundSource startSource;
        [System.NonSerialized] public float lastStartTime;
        [System.NonSerialized] public bool startSoundPlaying;
        [System.NonSerialized] public Vector3 sprayOffset;
        [System.NonSerialized] public ParticleSystem nozzleA;
        [System.NonSerialized] public ParticleSystem nozzleB;

        public override void OnToolInit()
        {
            isSelected = false;
            startSoundPlaying = false;
            lastStartTime = Time.time;
            nozzleA = MakeNozzle(nozzlePrefabA);
            nozzleB = MakeNozzle(nozzlePrefabB);
        }

        ParticleSystem MakeNozzle(GameObject prefab)
        {
            if (prefab == null || effects == null)
                return null;
            // Templates are kept switched off so they never spray themselves.
            GameObject instance = effects.CreateParticleSystem(prefab);
            instance.SetActive(true);
            return instance.GetComponent<ParticleSystem>();
        }

        public override void OnDeselected()
        {
            base.OnDeselected();
            sprayOffset = Vector3.zero;
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            ShapingTools.React(this, 10);
            if (Time.time - lastStartTime > kStartSoundGap)
            {
                startSource = soundPlayer.PlaySound(startSound, ShapingTools.Pan(touch), -1f, -1f);
                startSoundPlaying = true;
                lastStartTime = Time.time;
            }
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            AimNozzles(record.worldPoint);
        }

        // The nozzles stand 0.3 in front of the character, on the side of the
        // camera the salon is seen through (the effects camera): a salon's
        // camera may look along +z or -z, and a fixed z of 0.3 would put them
        // behind a customer seated at z -5 and seen from -7.
        float NozzleZ()
        {
            float z = character != null ? character.position.z : 0f;
            Camera cam = effects != null ? effects.effectsCamera : null;
            float side = cam != null && cam.transform.position.z < z ? -1f : 1f;
            return z + side * kNozzleZ;
        }

        // What the nozzles aim at: the character's spray target, or without
        // one the middle of its strands' roots (its head), so the spray still
        // blows at the hair rather than at the world's origin.
        Vector3 SprayTargetPoint()
        {
            Transform target = character != null ? character.sprayTarget : null;
            if (target != null)
                return target.position;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null || hair.strands.Count == 0)
                return Vector3.zero;
            Vector3 sum = Vector3.zero;
            foreach (HairStrand strand in hair.strands)
                sum += strand.cachedTransform.position;
            return sum / hair.strands.Count;
        }

        public void AimNozzles(Vector3 p)
        {
            var at = new Vector3(p.x, p.y, NozzleZ());
            if (nozzleA != null)
                nozzleA.transform.position = at;
            if (nozzleB != null)
                nozzleB.transform.position = at;
            Vector3 h = SprayTargetPoint();
            bool near = new Vector2(p.x - h.x, p.y - h.y).magnitude <= kNearTarget;
            Vector3 q = near ? new Vector3(p.x + Random.value * 0.6f - 0.15f, p.y + Random.value * 0.6f - 0.15f, p.z) : p;
            Vector3 d = h - q;
            if (nozzleA != null)
                nozzleA.emissionRate = near ? kNearEmission : kFarEmission;
            Quaternion rotation = Quaternion.AngleAxis(Mathf.Atan2(d.y, d.x) * Mathf.Rad2Deg, new Vector3(0f, 0f, 1f))
                                  * Quaternion.AngleAxis(90f, new Vector3(0f, 1f, 0f));
            foreach (ParticleSystem nozzle in new[] { nozzleA, nozzleB })
            {
                if (nozzle == null)
                    continue;
                nozzle.transform.rotation = rotation;
                if (!nozzle.isPlaying)
                    nozzle.Play();
            }
        }

        public override void OnApply(ToolTouch record)
        {
            soundActive = true;
            float e = (randomValue - 0.5f) * 0.3f;
            sprayOffset.x += e;
            sprayOffset.y += e;
            if (sprayOffset.magnitude > kOffsetLimit)
                sprayOffset *= kOffsetLimit;
            Vector3 sprayPoint = record.worldPoint + sprayOffset;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            foreach (HairStrand strand in hair.strands)
                SprayStrand(strand, sprayPoint, record.deltaTime);
            hair.growCounter = 10;
        }

        public void SprayStrand(HairStrand strand, Vector3 s, float dt)
        {
            strand.dotDropDelay = -0.1f;
            strand.DropDots(s.x, s.y, s.z);
            if (strand.isRigid)
                return;
            Vector2 c = CombTool.Local(strand, s);
            Vector2[] target = strand.targetShape;
            for (int i = 1; i < strand.shapeVectorCount; ++i)
            {
                Vector2 towards = c - target[i];
                float g = towards.magnitude;
                if (g < kTooNear)
                    continue;
                target[i] -= towards / g * (dt * 6f) / g;
            }
            if (strand.colorAmount > 0f)
                strand.SetColorAmount(strand.colorAmount - 0.8f * dt);
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
            if (strand.length > 0.2f)
                strand.StartReshape((int)(Random.value * 8f + 2f));
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            soundActive = false;
            foreach (ParticleSystem nozzle in new[] { nozzleA, nozzleB })
                if (nozzle != null && nozzle.isPlaying)
                    nozzle.Stop();
            ShapingTools.React(this, 0);
            if (!startSoundPlaying)
                return;
            if (!ToolSoundPlayer.IsSourceFinished(startSource))
                soundPlayer.FadeOutSource(startSource, 0.1f);
            startSoundPlaying = false;
            soundPlayer.PlaySound(endSound, ShapingTools.Pan(touch), -1f, -1f);
        }
    }

    // What the shaping tools share.
    public static class ShapingTools
    {
        public static float Pan(QXTouch touch)
        {
            return touch != null ? ToolSoundPlayer.ScreenXToPan(touch.position.x) : 0f;
        }

        // The character's reaction to a tool id (0 the neutral one).
        public static void React(HairTool tool, int kind)
        {
            CharacterAnimation animation = tool.character != null ? tool.character.animation : null;
            if (animation != null)
                animation.PlayReaction(kind);
        }

        public static bool Expired(HairTool tool, float time)
        {
            CharacterAnimation animation = tool.character != null ? tool.character.animation : null;
            return animation != null && animation.IsExpired(time);
        }
    }
}
