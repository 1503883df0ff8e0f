using System;
using Random = VelmoEngine.Random;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // A neighbouring strand of a linked strand.
    public class HairStrandLink
    {
        public HairStrand strand;

        public HairStrandLink(HairStrand strand) { this.strand = strand; }
    }

    // One hair strand's shape as a few 2D control vectors in the strand's
    // plane, with its length, width, style mode and colour state, and the step
    // animations (grow, bounce, reshape, pop transition) the tools start. Its
    // points live in its point chain, its vertices in the shared hair mesh.
    public class HairStrand : ScriptBehaviour
    {
        public static float soundPitchPhase;
        public static int nextSoundFrame;
        public static readonly Color32 darkColour = new Color32(0, 0, 0, 255);

        public HairStrandPoints points;
        public HairWidthSettings[] styleTable;
        public int pointCount;
        public int strandIndex;
        // The strand's id in its hair set-up (accessories name strands by it).
        public int strandId;
        public bool inFront;
        // The accessories stuck to this strand.
        [NonSerialized] public List<HairAccessory> accessories = new List<HairAccessory>();
        // Told when the strand is cut, so accessories beyond the cut fall.
        [NonSerialized] public Action<HairStrand, int> onCut;
        // Cut away at the root.
        public bool shaved;
        [OrderedTag(1, (byte)0), OrderedTag(2, (byte)0), OrderedTag(3, (byte)0)]
        public float length;
        public float maxLength;
        public int mode;
        public HairWidthSettings modeEntry;
        public int previousMode;
        public int secondaryMode;
        public HairWidthSettings secondaryEntry;
        public bool keepSecondary;
        public float patternPhase;
        public float colorAmount;
        public float baseWidth;
        public float targetWidthModifier;
        public bool isRigid;
        public float referenceLength;
        public HairWidthSettings savedEntry;
        public float savedPhase;
        public bool lengthLimitArmed;
        public float lengthLimit = float.PositiveInfinity;
        public float rigidRow;
        public int reshapeTotal;
        public int reshapeSteps;
        public bool isBackLayer;
        public int shapeVectorCount = 4;
        public int secondCount = 4;
        public Vector2[] targetShape;
        public Vector2[] currentShape;
        public Vector2[] shapeVelocity;
        public Vector2[] shapeBeforeGrab;
        public Vector2[] shapeAtRelease;
        public float[] shapeWeights;
        public bool hiddenPoseApplied;
        // The strand's colour state; its base colour is the strand colour.
        public HairColorGradient colouring;
        public GameObject detachedObject;
        public GameObject markerObject;
        public List<HairDot> dots = new List<HairDot>(8);
        public HairPiece cutPiece;
        public HairDotRequest pendingDot;
        public int bounceSteps;
        public int growSteps;
        public float dotDropDelay;
        public bool isKind1;
        public bool isKind2;
        public bool isLinked;
        public int kind;
        public Vector2 pushVector;
        public int pushAge;
        public float randomFactor;
        public float droopFactor;
        public float transitionStart = float.NegativeInfinity;
        public float transitionDuration;
        public AnimationCurve transitionCurve;
        public bool transitionSoundPending;
        public TransformSnapshot cachedTransform = new TransformSnapshot();
        public List<HairAttachment> attachments = new List<HairAttachment>();
        public HairDriver hairGroup;
        public HairStrandLink previousLink;
        public HairStrandLink nextLink;
        // Kept for the styling tools.
        public bool toolContact;
        public Vector2 curlPush;
        public int curlPushSide;
        public bool isPushed;
        public float combPhase;
        public System.Random random;
        public float growStartTime = -1f;
        public float grabTime;
        public int heldIndex;
        // Where the drag tool last dragged the strand, in the world.
        public Vector3 dragPoint;
        // The hair's wobble time when a tool first touched the strand in a stroke.
        public float contactStartTime;
        public bool isActive;
        public bool forceUpdate;
        public int updateCountdown;

        // Ids already reported as missing from the style entries, each logged once.
        static readonly HashSet<int> s_ReportedModes = new HashSet<int>();

        public int GetReshapeSteps() { return reshapeSteps; }
        public void SetSecondCount(int value) { secondCount = value; }
        public int linkedValue { get { return modeEntry != null ? modeEntry.linkedValue : 0; } }

        // The running index also seeds the strand's own generator, so a replay
        // of the same hair draws the same numbers.
        public void SetStrandIndex(int index)
        {
            strandIndex = index;
            random = new System.Random(index);
        }

        public void InitStrand(Color32 colour, bool kind1, bool kind2, bool linked, float initialLength, float width)
        {
            AllocateShapeArrays(shapeVectorCount);
            HairStyleLibrary library = HairStyleLibrary.GetStyleTable();
            styleTable = library != null ? library.entries : null;
            isKind1 = kind1;
            isKind2 = kind2;
            isLinked = linked;
            pointCount = GameSettings.hairPointsPerStrand;
            points.width = width;
            points.patternWeight = kind2 ? 0f : (kind1 ? 0f : 1f);
            points.rowOffset = kind2 ? 0.5f : kind1 ? 0.25f : (mode == 3 ? 0.75f : 0f);
            length = maxLength = initialLength;
            colouring = new HairColorGradient(colour);
            baseWidth = targetWidthModifier = width;
            randomFactor = Random.Range(0.5f, 1f);
            droopFactor = Random.Range(0.8f, 1f);
            if (modeEntry == null)
                SetMode(0);
            kind = kind1 || kind2 ? 2 : 1;
        }

        public void AllocateShapeArrays(int n)
        {
            shapeVectorCount = n;
            targetShape = new Vector2[n];
            shapeVelocity = new Vector2[n];
            currentShape = new Vector2[n];
            shapeWeights = new float[n];
            shapeBeforeGrab = new Vector2[n];
            shapeAtRelease = new Vector2[n];
            LayOutStraight();
        }

        public void LayOutStraight()
        {
            for (int i = 0; i < shapeVectorCount; ++i)
                targetShape[i] = new Vector2(0f, length * i / shapeVectorCount);
        }

        // An id no entry serves is named once and changes nothing: the strand
        // keeps the entry it has, so the next appearance pass still runs.
        bool MissingEntry(int m, out HairWidthSettings entry)
        {
            entry = HairStyleLibrary.FindEntry(styleTable, m);
            if (entry != null)
                return false;
            if (s_ReportedModes.Add(m))
                Debug.LogWarning("No hair style entry has the id " + m);
            return true;
        }

        public void SetMode(int m)
        {
            if (m == mode && modeEntry != null)
                return;
            HairWidthSettings entry;
            if (MissingEntry(m, out entry))
                return;
            previousMode = mode;
            mode = m;
            modeEntry = entry;
        }

        public void SetSecondaryMode(int m)
        {
            if (m == secondaryMode && secondaryEntry != null)
                return;
            HairWidthSettings entry;
            if (MissingEntry(m, out entry))
                return;
            if (secondaryMode != 4)
                keepSecondary = false;
            secondaryMode = m;
            secondaryEntry = entry;
        }

        public void SetModeDirect(int m)
        {
            mode = m;
            previousMode = m;
        }

        public void StartTransition(bool popIn)
        {
            GameController root = GameController.GetRoot();
            if (root == null || root.hairSettings == null || modeEntry == null)
                return;
            transitionSoundPending = true;
            transitionCurve = popIn ? modeEntry.popInCurve : modeEntry.popOutCurve;
            transitionDuration = popIn ? modeEntry.popInDuration : modeEntry.popOutDuration;
            float delay = popIn ? (mode == 4 ? 0f : randomFactor * 0.2f) : randomFactor * 0.1f;
            transitionStart = FrameClock.time + delay;
        }

        // Pattern cell by mode and phase, then the width.
        public void ApplyAppearance(bool markDirty)
        {
            points.patternWeight = mode == 4 || kind == 1 ? 1f : 0f;
            if (isRigid)
            {
                points.SetFixedRow((int)(rigidRow * 8f));
                UpdateWidth(markDirty);
                return;
            }
            int patternBase = PatternBase(mode);
            int cell;
            bool pop = modeEntry != null && modeEntry.popTransition;
            if (!pop)
                cell = mode == 0 ? 0 : patternBase + (int)(patternPhase * 63f);
            else if (patternPhase > HairWidthSettings.popPhaseThreshold)
                cell = patternBase;
            else
                cell = (int)(patternPhase * 63f) + (previousMode == 2 ? 0 : 64);
            points.SetAtlasCell(cell < 0 ? 0 : cell);
            UpdateWidth(markDirty);
        }

        public static int PatternBase(int m)
        {
            switch (m)
            {
                case 1: return 64;
                case 3: return 192;
                case 4: return 128;
                default: return 0;
            }
        }

        public void UpdateWidth(bool markDirty)
        {
            if (isRigid)
            {
                points.SetWidthModifier(1f);
                return;
            }
            Vector3 ranges = modeEntry != null ? modeEntry.GetWidthRanges(this) : Vector3.one;
            float t = patternPhase * 4f;
            float lo = Mathf.Lerp(-10f, ranges.x, t);
            float hi = Mathf.Lerp(10f, ranges.y, t);
            float w = Mathf.Lerp(1f, ranges.z, t);
            float chainWidth = points.width;
            if (w * chainWidth > hi)
                w = hi / chainWidth;
            else if (w * chainWidth < lo)
                w = lo / chainWidth;
            targetWidthModifier = w;
            GameController root = GameController.GetRoot();
            float g = root == null || root.hairSettings == null || root.hairSettings.widthCurve == null
                ? patternPhase * 2f : root.hairSettings.widthCurve.Evaluate(patternPhase);
            float e = 0f;
            float elapsed = FrameClock.time - transitionStart;
            if (transitionCurve != null && elapsed > 0f && elapsed <= transitionDuration)
                e = transitionCurve.Evaluate(elapsed) * randomFactor * (length / maxLength);
            points.SetWidthModifier(e + Mathf.Lerp(1f, targetWidthModifier, g));
            if (markDirty)
                MarkStrandDirty();
        }

        public void MarkStrandDirty()
        {
            if (!points.hidden)
            {
                hiddenPoseApplied = false;
                isActive = true;
                updateCountdown = 3;
                return;
            }
            if (hiddenPoseApplied)
                return;
            hiddenPoseApplied = true;
            points.SetDepth(isBackLayer ? -42f : 42f);
            updateCountdown = -1;
            isActive = false;
            forceUpdate = true;
            HairStrandPoint[] chain = points.points;
            for (int i = 0; i < chain.Length; ++i)
                chain[i].position.z = 0f;
        }

        public void ClampStrandShape(float factor)
        {
            int count = shapeVectorCount;
            if (count < 2)
                return;
            float b = length * factor;
            for (int i = 0; i < count - 1; ++i)
            {
                Vector2 from = targetShape[i];
                Vector2 step = targetShape[i + 1] - from;
                float d = step.magnitude;
                if (d > 0.25f * b)
                    targetShape[i + 1] = from + step * (0.25f * b / d);
                // Coinciding vectors have no direction to stretch along.
                else if (mode == 3 && i >= 2 && d < 0.2f * b && d > HairMesh.kTinyLength)
                    targetShape[i + 1] = from + step * Mathf.Lerp(1f, 0.2f * b / d,
                        (length - 0.2f * maxLength) / (0.2f * maxLength));
            }
        }

        public void ExtendShortSegments()
        {
            float quarter = 0.25f * length;
            for (int i = 0; i < shapeVectorCount - 1; ++i)
            {
                Vector2 from = targetShape[i];
                Vector2 step = targetShape[i + 1] - from;
                float d = step.magnitude;
                if (d >= quarter || d <= HairMesh.kTinyLength)
                    continue;
                Vector2 stretched = from + step * (quarter / d);
                targetShape[i + 1] += (stretched - targetShape[i + 1]) * (FrameClock.deltaTime * 10f);
            }
        }

        // One step of the running animation: grow, else bounce, else reshape.
        public void StrandGrowStep()
        {
            if (growSteps >= 1)
            {
                length += 0.005f;
                growSteps -= 1;
                ExtendShortSegments();
                MarkStrandDirty();
            }
            else if (bounceSteps >= 1)
            {
                int last = shapeVectorCount - 1;
                Vector2 from = targetShape[last - 1];
                Vector2 step = targetShape[last] - from;
                targetShape[last] = from + (bounceSteps >= 6 ? step * 1.03f : step / 1.03f);
                bounceSteps -= 1;
                MarkStrandDirty();
            }
            else if (reshapeSteps >= 1)
            {
                reshapeSteps -= 1;
                ReshapeStep();
                ClampStrandShape(1f);
                MarkStrandDirty();
            }
        }

        public void Restyle()
        {
            isActive = true;
            updateCountdown = 1;
            LayOutStraight();
            ClampStrandShape(1f);
            MarkStrandDirty();
            ApplyAppearance(false);
        }

        public void EndPopMode()
        {
            forceUpdate = true;
            if (modeEntry == null || modeEntry.id != 4)
                return;
            StartTransition(false);
            SetMode(previousMode);
            patternPhase = mode != 0 ? randomFactor * 0.1f + 0.5f : 0f;
        }

        public void SetWobble(float amount) { points.wobble = amount; }

        public void KeepDots() {}

        public void StartBounce()
        {
            if (bounceSteps <= 0)
                bounceSteps = 10;
            StrandGrowStep();
        }

        public void StartReshape(int steps)
        {
            reshapeSteps = reshapeTotal = steps;
        }

        public void ReshapeStep()
        {
            float at = reshapeTotal > 0 ? 1f - (float)reshapeSteps / reshapeTotal : 1f;
            float c = modeEntry != null && modeEntry.reshapeCurve != null ? modeEntry.reshapeCurve.Evaluate(at) : 1f;
            if (mode == 3)
                CurlRule(c);
            else
                DroopRule(c);
            if (reshapeSteps == 0)
                pushVector = Vector2.zero;
        }

        void DroopRule(float c)
        {
            Vector3 down = cachedTransform.InverseTransformDirection(new Vector3(0f, -1f, 0f));
            Vector2 g = new Vector2(down.x, down.y) * 0.04f;
            float s = Mathf.Min(pushVector.magnitude / FrameClock.deltaTime / 10f, 1f);
            if (pushAge / 10f < 1f && s < 0.1f)
                s = pushAge / 10f;
            g *= Mathf.Lerp(0f, 0.9f, s);
            float v = 1f;
            for (int i = 1; i < shapeVectorCount; ++i, v -= 0.2f)
            {
                Vector2 dir = HairMesh.Direction(targetShape[i] - targetShape[i - 1]);
                var perp = new Vector2(-dir.y, dir.x);
                Vector2 push = (perp * shapeVelocity[i].x + dir * (c * Mathf.Max(0f, shapeVelocity[i].y))) * v;
                targetShape[i] += ((targetShape[i - 1] - targetShape[i]) * 0.01f + g + push * 0.8f) * c;
                g *= 0.75f;
                shapeVelocity[i] *= 0.8f;
            }
        }

        void CurlRule(float c)
        {
            Vector3 down = cachedTransform.InverseTransformDirection(new Vector3(0f, -0.012f, 0f));
            Vector2 g = new Vector2(down.x, down.y) * Mathf.Clamp01((length - 0.1f * maxLength) / (0.1f * maxLength));
            for (int i = 1; i < shapeVectorCount; ++i)
            {
                targetShape[i] += (targetShape[i - 1] - targetShape[i]) * (0.05f * droopFactor * c);
                if (i >= 3)
                    targetShape[i] += g;
            }
        }

        public void SetColorAmount(float amount)
        {
            colorAmount = Mathf.Clamp(amount, 0f, 0.4f);
            Color32[] colours = points.hairMesh.colours;
            byte alpha = (byte)(int)((1f - colorAmount) * 255f);
            int first = points.firstVertex;
            for (int i = 0; i < points.pointCount; ++i)
            {
                Color32 c = colours[first + 2 * i];
                c.a = alpha;
                colours[first + 2 * i] = c;
                colours[first + 2 * i + 1] = c;
            }
            points.hairMesh.MarkColoursChanged();
        }

        public void ApplyStrandColour(float t)
        {
            if (isRigid)
                return;
            Color32 c = Color32.LerpUnclamped(colouring.baseColour, points.hairMesh.colours[points.firstVertex], t);
            if (colorAmount > 0f)
                c = Color32.LerpUnclamped(c, darkColour, colorAmount);
            points.SetStrandColour(c);
        }

        // The target shape's pose at once, straight from the Lagrange weights:
        // no tables, no shift, no vertices.
        public void EvaluateShapeNow()
        {
            Vector2 u = HairMesh.Direction(targetShape[1]);
            ApplyStrandColour(isBackLayer ? 1f : (1f - u.y) * 0.5f);
            Vector2 o = HairMesh.RootOffset(this, u);
            float d = 1f / pointCount;
            if (isRigid && isKind2)
                d *= 0.5f;
            float zStep = isRigid ? 0f : 0.0011f;
            int count = shapeVectorCount;
            HairStrandPoint[] chain = points.points;
            float t = 0f;
            for (int j = 0; j < pointCount; ++j)
            {
                if (j == 1 && !isRigid)
                    t = 0.04f / length;
                Vector2 s = Vector2.zero;
                if (j >= 1 && count >= 2)
                    for (int m = 1; m < count; ++m)
                        if (targetShape[m] != Vector2.zero)
                            s += targetShape[m] * EvenLagrange(m, count, t);
                float z = j * zStep * length;
                if (mode == 4)
                    z *= HairMesh.PopDepthFactor(j, pointCount);
                chain[j].position = new Vector3(s.x - o.x, s.y - o.y, z);
                t += d;
            }
            isActive = false;
        }

        static float EvenLagrange(int m, int count, float t)
        {
            float xm = (float)m / (count - 1);
            float w = 1f;
            for (int k = 0; k < count && w != 0f; ++k)
                if (k != m)
                {
                    float xk = (float)k / (count - 1);
                    w *= (t - xk) / (xm - xk);
                }
            return w;
        }

        // Per frame from the hair driver: a pending dot, the pop transition's
        // width and sound.
        public void UpdateStrand()
        {
            EndCut();
            if (pendingDot != null)
            {
                HairDotManager manager = HairDotManager.GetDotManager();
                HairDot dot = manager != null ? manager.CreateDot(pendingDot) : null;
                pendingDot = null;
                if (dot != null)
                {
                    dots.Add(dot);
                    dotDropDelay = 60f;
                }
            }
            float elapsed = FrameClock.time - transitionStart;
            if (elapsed >= 0f && elapsed < transitionDuration)
                UpdateWidth(true);
            if (transitionSoundPending && FrameClock.time >= transitionStart)
            {
                transitionSoundPending = false;
                if (Time.frameCount >= nextSoundFrame)
                {
                    nextSoundFrame = Time.frameCount + Random.Range(2, 5);
                    soundPitchPhase = (soundPitchPhase + Random.Range(0.05f, 0.1f)) % 0.5f;
                }
            }
        }

        // ---- cuts

        public void CutStrand(int pointIndex, Vector3 velocity)
        {
            if (cutPiece != null)
                return;
            GameController root = GameController.GetRoot();
            HairStyleLibrary library = root != null ? root.styleLibrary : null;
            if (library != null)
                cutPiece = library.TakePiece(this, pointIndex, velocity.x, velocity.y, velocity.z);
            if (cutPiece != null && onCut != null)
                onCut(this, pointIndex);
        }

        public void EndCut()
        {
            if (cutPiece == null)
                return;
            cutPiece.Release();
            cutPiece = null;
        }

        // ---- dots

        // At most 3 dots of one kind share a group of points; one request waits at a time.
        public void RequestDot(int point, HairDotSettings settings, Vector3 position, float left, float top, float right, float bottom)
        {
            if (pendingDot != null || HairDotManager.GetDotManager() == null)
                return;
            int group = point / shapeVectorCount, counted = 0;
            for (int i = 0; i < dots.Count; ++i)
                if (dots[i].kind == settings.kind && dots[i].pointOnStrand == group && ++counted > 3)
                    return;
            pendingDot = new HairDotRequest { settings = settings, pointIndex = point, strand = this,
                                              left = left, top = top, right = right, bottom = bottom };
        }

        public void CutDotsAbove(float a)
        {
            for (int i = dots.Count - 1; i >= 0; --i)
                if (dots[i].pointIndex > a * pointCount)
                    dots[i].RemoveFromStrand();
            if (hairGroup != null)
                hairGroup.TrimAttachments(this, (int)a);
        }

        public void DropDots(float a, float b, float c)
        {
            if (dotDropDelay >= 0f)
                return;
            var point = new Vector3(a, b, c);
            for (int i = 0; i < dots.Count; ++i)
                dots[i].Drop(point);
            dots.Clear();
        }

        public void RemoveDotsNear(int mask, float x, float y, float z)
        {
            float r2 = HairDot.dotRadius * HairDot.dotRadius;
            for (int i = dots.Count - 1; i >= 0; --i)
            {
                HairDot dot = dots[i];
                float dx = dot.position.x - x, dy = dot.position.y - y;
                if ((dot.kind & mask) != 0 && dx * dx + dy * dy < r2)
                    dot.RemoveFromStrand();
            }
        }

        public void ReportDot()
        {
            GameController root = GameController.GetRoot();
            if (isBackLayer || root == null)
                return;
            for (int i = 0; i < dots.Count; ++i)
                if (dots[i].kind == 2)
                {
                    root.hairEffects.PlayHairEffect(1, false, dots[i].position);
                    return;
                }
        }

        public void ReportTip()
        {
            GameController root = GameController.GetRoot();
            if (colorAmount <= 0.35f || markerObject != null || isBackLayer || root == null)
                return;
            int tip = length > 1.5f ? (int)(pointCount * 0.7f) : pointCount - 1;
            root.hairEffects.PlayHairEffect(0, false, cachedTransform.TransformPoint(points.points[tip].position));
        }

        // ---- captured colours

        public void SaveReference()
        {
            referenceLength = length;
            savedEntry = modeEntry != null && modeEntry.id == 4 ? HairStyleLibrary.FindEntry(styleTable, previousMode) : modeEntry;
            savedPhase = patternPhase;
        }

        // The captured colours stretched to the length since the capture, at once.
        public void ApplyCapturedColours()
        {
            if (points != null && colouring != null)
            {
                lengthLimitArmed = false;
                lengthLimit = float.PositiveInfinity;
                BlendCaptured(1f);
            }
            if (savedEntry != null)
                SetMode(savedEntry.id);
            patternPhase = savedPhase;
        }

        // The same, eased in over the frames, while no length limit is armed.
        public void RefreshCapturedColours()
        {
            if (points != null && colouring != null && !lengthLimitArmed)
                BlendCaptured(10f * FrameClock.deltaTime);
        }

        void BlendCaptured(float blend)
        {
            // Nothing was captured: there is nothing to re-apply.
            if (colouring.capturedColours == null || referenceLength <= 0f)
                return;
            points.BlendColours(colouring.capturedColours, length / referenceLength, blend);
        }

        public void StretchColours(float x)
        {
            if (lengthLimitArmed && length < lengthLimit)
            {
                lengthLimitArmed = false;
                lengthLimit = float.PositiveInfinity;
            }
            points.StretchColours(x);
        }

        public void ApplyTipFade()
        {
            if (isBackLayer)
                return;
            float x = kind == 2 ? (length - 0.2f) / (maxLength - 0.2f) : (length - 0.1f) / (maxLength * 0.25f);
            points.SetColourBand(Mathf.Min(x, 1f));
        }

        public void DrawDebug()
        {
            if (mode != 3 && length >= 0.1f * maxLength)
                return;
            for (int i = 0; i + 1 < shapeVectorCount; ++i)
            {
                float at = shapeVectorCount > 2 ? (float)i / (shapeVectorCount - 2) : 0f;
                Vector3 a = cachedTransform.TransformPoint(targetShape[i]);
                Vector3 b = cachedTransform.TransformPoint(targetShape[i + 1]);
                Debug.DrawLine(a, b, Color.Lerp(Color.red, Color.green, at));
            }
        }
    }
}
