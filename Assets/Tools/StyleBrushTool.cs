using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Changes the style mode of the strands it touches: the old pattern fades
    // towards the brush's mode, the mode switches, the new pattern grows in
    // and the strand bounces once it is done.
    public class StyleBrushTool : HairTool
    {
        const float kFadeSpeed = 0.8f;
        const float kGrowSpeed = 0.6f;

        public int targetMode;
        public float fadeTarget;
        public float fadeRate = 1f;
        [System.NonSerialized] public bool finishedOne;

        public override void OnDeselected() { base.OnDeselected(); }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime) { soundActive = false; }

        public override void OnApply(ToolTouch record)
        {
            strokeActive = false;
            finishedOne = false;
            HairDriver hair = character != null ? character.hair : null;
            if (hair != null)
                foreach (HairStrand strand in hair.strands)
                    if (TouchStrandMode(strand, record.worldPoint, record.deltaTime))
                        strokeActive = true;
            soundActive = true;
            float v = strokeActive ? 1.15f : finishedOne ? 0.95f : 0.7f;
            float k = strokeActive ? 8f : finishedOne ? 6f : 4f;
            volume = Mathf.Lerp(volume, v, k * FrameClock.deltaTime);
        }

        public bool TouchStrandMode(HairStrand strand, Vector3 p, float dt)
        {
            if (strand.isRigid)
                return false;
            Vector2 local = CombTool.Local(strand, p);
            float radius = strand.toolContact ? 0.4f : 0.2f;
            for (int i = 0; i < strand.shapeVectorCount; ++i)
                if ((strand.targetShape[i] - local).magnitude < radius)
                {
                    strand.toolContact = true;
                    return ApplyModeTransition(strand, dt);
                }
            return false;
        }

        // Whether the strand is still on its way to the brush's mode.
        public bool ApplyModeTransition(HairStrand strand, float dt)
        {
            bool special = HairStyleLibrary.IsPopTransition(targetMode);
            if (strand.mode == 0 && special)
            {
                strand.SetMode(1);
                strand.patternPhase = 0.01f;
            }
            if (strand.mode != targetMode && strand.patternPhase > 0f)
            {
                strand.patternPhase = Mathf.MoveTowards(strand.patternPhase, fadeTarget, dt * kFadeSpeed * fadeRate);
                strand.SetSecondaryMode(targetMode);
                if (special && strand.patternPhase == fadeTarget)
                {
                    strand.patternPhase = HairWidthSettings.popPhaseThreshold * 1.01f;
                    strand.SetMode(targetMode);
                    strand.StartTransition(true);
                    OnModeReached(strand);
                }
                else if (!special && HairStyleLibrary.IsPopTransition(strand.mode)
                         && strand.patternPhase < HairWidthSettings.popPhaseThreshold)
                {
                    strand.SetMode(targetMode);
                    strand.StartTransition(false);
                }
                strand.ApplyAppearance(true);
                return true;
            }
            strand.SetMode(targetMode);
            if (targetMode != 0)
            {
                strand.patternPhase += dt * kGrowSpeed;
                if (strand.patternPhase <= 1f)
                {
                    strand.ApplyAppearance(true);
                    return true;
                }
                strand.patternPhase = 1f;
            }
            else
            {
                strand.patternPhase = 0f;
            }
            strand.ApplyAppearance(false);
            strand.StartBounce();
            finishedOne = true;
            return false;
        }

        public virtual void OnModeReached(HairStrand strand) {}

        public virtual void OnStyleHook() {}
    }

    // Fades the old pattern to the style threshold before it switches.
    public class StyleFadeTool : StyleBrushTool
    {
        public override void OnToolInit()
        {
            isSelected = false;
            fadeTarget = HairWidthSettings.popPhaseThreshold;
        }
    }

    // Brushes whose scene settings alone choose the mode they apply.
    public class StyleModeTool : StyleBrushTool {}

    public class StyleModeToolAlt : StyleBrushTool {}

    // What the drag tool's pattern rows and transition sound follow.
    [System.Serializable]
    public class StylePatternSettings
    {
        public float baseRowOffset;
        public int rowCount = 1;
        public bool useSecondSound;
    }

    // Grabs the strand nearest the finger and drags its control vectors
    // along, settling sideways while the strand is young; transitions it
    // started go on after the lift, from the rack's active list.
    public class StyleDragTool : StyleBrushTool
    {
        const float kGrabReach = 0.2f;
        const int kDragMode = 4;

        public StylePatternSettings patternSettings = new StylePatternSettings();
        // Played only by the variant buttons that hand the tool its settings.
        public Object variantSound;
        public Object variantSound2;
        public Object touchStartSound;
        public Object transitionSound;
        [System.NonSerialized] public SoundSource transitionSource;
        public Object transitionSoundB;
        [System.NonSerialized] public SoundSource transitionSourceB;
        [System.NonSerialized] public ToolRack toolRack;
        [System.NonSerialized] public HairStrand grabbedStrand;
        [System.NonSerialized] public AnimationCurve dragCurve;
        [System.NonSerialized] public AnimationCurve ageCurve;
        [System.NonSerialized] public bool continuing;
        [System.NonSerialized] public float transitionSoundTime;
        public float transitionSoundLength = 0.2f;
        [System.NonSerialized] public float touchX;

        public override void OnToolInit()
        {
            isSelected = false;
            fadeRate = 2f;
            fadeTarget = HairWidthSettings.popPhaseThreshold * 2f;
            continuing = false;
            transitionSource = transitionSourceB = null;
            GameController root = GameController.GetRoot();
            if (root != null)
            {
                toolRack = root.toolRack;
                HairSettings settings = root.hairSettings;
                dragCurve = settings != null ? settings.dragCurve : null;
                ageCurve = settings != null ? settings.ageCurve : null;
            }
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            grabbedStrand = null;
            soundPlayer.PlaySound(touchStartSound, ShapingTools.Pan(touch), -1f, -1f);
        }

        public override void OnApply(ToolTouch record)
        {
            soundActive = true;
            touchX = record.touch != null ? record.touch.position.x : touchX;
            if (grabbedStrand == null)
            {
                grabbedStrand = FindNearestStrand(record.worldPoint, kGrabReach);
                if (grabbedStrand != null)
                {
                    Vector2 local = CombTool.Local(grabbedStrand, record.worldPoint);
                    for (int i = 1; i < grabbedStrand.shapeVectorCount; ++i)
                        grabbedStrand.shapeWeights[i] = (grabbedStrand.targetShape[i] - local).magnitude;
                }
            }
            if (grabbedStrand == null)
                return;
            HairStrand strand = grabbedStrand;
            strand.pushAge = record.touch != null ? record.touch.updateCount : strand.pushAge;
            strand.dragPoint = record.worldPoint;
            DragStrand(strand, CombTool.Local(strand, record.worldPoint), CombTool.Local(strand, record.previousWorldPoint),
                       record.deltaTime);
            if (strand.mode == kDragMode)
                return;
            strand.keepSecondary = true;
            transitionSoundTime = transitionSoundLength;
            if (ShapingTools.Expired(this, record.time))
            {
                animWeight = 0.3f;
                animParam = 0.1f;
                animRequest = kAnimFeedback;
            }
        }

        public void DragStrand(HairStrand strand, Vector2 from, Vector2 to, float dt)
        {
            Vector2 d = from - to;
            float a = strand.pushAge / 30f;
            float c = ageCurve != null ? ageCurve.Evaluate(a) : 0f;
            Vector2[] target = strand.targetShape;
            float hairX = character != null && character.hair != null ? character.hair.snapshot.position.x : 0f;
            float e = hairX - strand.cachedTransform.TransformPoint(target[1]).x >= 0f ? 1f : -1f;
            bool settles = a < 1f && strand.mode != kDragMode;
            for (int f = strand.shapeVectorCount - 1; f >= 1; --f)
            {
                target[f] += d + d * 0.5f * (dragCurve != null ? dragCurve.Evaluate(strand.shapeWeights[f]) : 0f);
                if (!settles)
                    continue;
                if (f >= 2)
                {
                    Vector2 s = target[f - 1] - target[f - 2];
                    Vector2 b = target[f - 1] + new Vector2(e * s.y, -e * s.x) * strand.randomFactor;
                    target[f] += (b - target[f]) * c * dt;
                }
                else
                {
                    target[1] += (target[0] - target[1]) * c * dt;
                }
            }
            if (strand.mode != kDragMode)
                strand.SetWobble(a * 2f);
            else if (strand.patternPhase == 1f)
                strand.keepSecondary = false;
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
            ApplyModeTransition(strand, dt);
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            soundActive = false;
            if (grabbedStrand != null && grabbedStrand.keepSecondary)
            {
                continuing = true;
                if (toolRack != null)
                    toolRack.AddActiveTool(this);
            }
            grabbedStrand = null;
        }

        public override void OnToolTick() { ContinueTransitions(); }

        public void ContinueTransitions()
        {
            HairDriver hair = character != null ? character.hair : null;
            if (continuing && hair != null)
            {
                bool kept = false;
                foreach (HairStrand strand in hair.strands)
                {
                    if (strand == grabbedStrand || !strand.keepSecondary)
                        continue;
                    strand.pushAge += 1;
                    Vector2 p = CombTool.Local(strand, strand.dragPoint);
                    DragStrand(strand, p, p, FrameClock.deltaTime);
                    kept |= strand.keepSecondary;
                }
                if (!kept)
                {
                    continuing = false;
                    if (toolRack != null)
                        toolRack.RemoveActiveTool(this);
                }
            }
            if (transitionSoundTime > 0f)
            {
                float pan = ToolSoundPlayer.ScreenXToPan(touchX);
                if (patternSettings != null && patternSettings.useSecondSound)
                    transitionSourceB = soundPlayer.PlaySoundOn(transitionSoundB, transitionSourceB, pan, 1f, 1f);
                else
                    transitionSource = soundPlayer.PlaySoundOn(transitionSound, transitionSource, pan, 1f, 1f);
                transitionSoundTime -= Time.deltaTime;
            }
        }

        public override void OnModeReached(HairStrand strand) { SetRandomPatternRow(strand); }

        public void SetRandomPatternRow(HairStrand strand)
        {
            if (patternSettings == null || strand.points == null)
                return;
            strand.points.rowOffset = patternSettings.baseRowOffset + (int)(randomValue * patternSettings.rowCount) / 32f;
        }
    }
}
