using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // One customer of the picker: the template it copies and its line-up.
    [Serializable]
    public class CharacterSlot
    {
        public SalonCharacter character;
        public CharacterLineup lineup = new CharacterLineup();
    }

    // The menu's customer choice: one character of every line-up on a card
    // in random order; pressing a card and lifting on it chooses; a new deal
    // flies covers onto the cards and swaps the characters behind them.
    [Serializable]
    public class CharacterPicker : ManagedModule
    {
        public SoundDefinition dealSound, hoverSound, unhoverSound, chooseSound;
        public GameObject flyerPrefab;
        public Transform dealOrigin;
        public TiltCard[] cards = new TiltCard[0];
        public AnimationCurve coverFadeCurve = Linear();
        public AnimationCurve flightPositionCurve = Linear();
        public AnimationCurve flightRotationCurve = Linear();
        public AnimationCurve pressCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(0.15f, 1.1f));
        public AnimationCurve chosenPopCurve = Linear();
        public CharacterSlot[] slots = new CharacterSlot[0];
        [NonSerialized] public Action<int> landedEvent;
        [NonSerialized] public QXTouch trackedTouch;
        [NonSerialized] public int selectedIndex = -1;
        [NonSerialized] public float[] pressProgress = new float[0];
        [NonSerialized] public float pressCurveLength;
        [NonSerialized] public float chosenProgress;
        public float chosenPopDuration = 0.25f;
        [NonSerialized] public int[] order = new int[0];
        [NonSerialized] public CharacterRequest[] requests = new CharacterRequest[0];
        [NonSerialized] public FlyingItem[] flyers = new FlyingItem[0];
        public int flyerPoolSize = 32;
        [NonSerialized] public int flyerIndex;
        public float dealDuration = 1.5f;
        public float flightTime = 0.55f;
        public float jitter = 0.22f;
        public float maxSpin = 180f;
        [NonSerialized] public float dealStartTime = float.NegativeInfinity, dealEndTime;
        [NonSerialized] public float minDealInterval;
        [NonSerialized] public float revealLead;
        public Vector3[] coverOffsets = { new Vector3(0f, 0.3f, 0f), new Vector3(0f, 0.2f, 0f), new Vector3(0f, 0.1f, 0f), Vector3.zero };
        [NonSerialized] public bool replaced, tiltPending, dealing, anyFlying;
        public int cardQueue = 3500, frameQueue = 3501, shadowQueue = 3502, coverCardQueue = 3503, coverQueue = 3504;
        public Vector3 characterScale = new Vector3(0.22f, 0.22f, 0.1f);
        public Vector2 zoomDepthScale = new Vector2(0.1f, 0.22f);
        public Vector2 zoomDepthOffset = new Vector2(0f, 0.01f);
        [NonSerialized] public bool chosen;
        [NonSerialized] public int hoverIndex = -1;
        [NonSerialized] public Collider pressedCollider;
        // The menu the picker serves, the camera touches are cast through,
        // the clock and the frame's time step; tests replace them.
        [NonSerialized] public MenuController menu;
        [NonSerialized] public Camera touchCamera;
        [NonSerialized] public Func<float> clock = () => Time.time;
        [NonSerialized] public Func<float> deltaTime = () => Time.deltaTime;
        [NonSerialized] public bool registered;

        const float kCardRayLength = 100f;
        static readonly Vector3 kCharacterOffset = new Vector3(0f, -0.26f, 0f);

        static AnimationCurve Linear() { return new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(1f, 1f, 1f, 1f)); }

        public override void OnAttach()
        {
            menu = owner as MenuController;
        }

        public override void OnModuleStart()
        {
            if (!Application.isPlaying)
                return;
            Prepare();
            StartPicker();
        }

        public override void OnModuleUpdate()
        {
            UpdatePicker();
        }

        public override void OnModuleLateUpdate()
        {
            ApplyPendingTilt();
        }

        public void Prepare()
        {
            requests = new CharacterRequest[slots.Length];
            foreach (CharacterSlot slot in slots)
                slot.lineup.Prepare();
            if (flyerPrefab != null)
            {
                flyers = new FlyingItem[flyerPoolSize];
                for (int i = 0; i < flyerPoolSize; ++i)
                {
                    var copy = (GameObject)Object.Instantiate(flyerPrefab, dealOrigin.position, dealOrigin.rotation);
                    if (!copy.activeSelf)
                        copy.SetActive(true);
                    flyers[i] = copy.GetComponent<FlyingItem>();
                    flyers[i].picker = this;
                }
            }
            foreach (TiltCard card in cards)
                card.cardRenderer.enabled = false;
            PrepareTimes();
            PrepareRenderOrder();
        }

        public void PrepareTimes()
        {
            int covers = cards.Length > 0 ? flyerPoolSize / cards.Length : 1;
            minDealInterval = dealDuration / Mathf.Max(covers, 1);
            revealLead = dealDuration - flightTime;
        }

        // Cards under their covers, every later group of covers above the
        // earlier ones.
        void PrepareRenderOrder()
        {
            if (cards.Length == 0)
                return;
            Material frame = cards[0].frameRenderer.sharedMaterial;
            Material cover = cards[0].cardRenderer.material;
            frame.renderQueue = frameQueue;
            cover.renderQueue = cardQueue;
            foreach (TiltCard card in cards)
            {
                card.frameRenderer.sharedMaterial = frame;
                card.cardRenderer.material = cover;
            }
            if (flyers.Length == 0 || flyers[0] == null)
                return;
            Material shadow = flyers[0].shadowRenderer.sharedMaterial;
            shadow.renderQueue = shadowQueue;
            Material flyerCard = flyers[0].rendererA.sharedMaterial;
            for (int g = 0; g * cards.Length < flyers.Length; ++g)
            {
                var groupCard = new Material(flyerCard);
                groupCard.renderQueue = coverQueue + 32 * (g + 1);
                var groupCover = new Material(cover);
                groupCover.renderQueue = coverCardQueue + 32 * (g + 1);
                for (int i = g * cards.Length; i < (g + 1) * cards.Length && i < flyers.Length; ++i)
                {
                    flyers[i].shadowRenderer.sharedMaterial = shadow;
                    flyers[i].rendererA.sharedMaterial = groupCard;
                    if (flyers[i].rendererB != null)
                        flyers[i].rendererB.sharedMaterial = groupCover;
                }
            }
        }

        public void StartPicker()
        {
            Keyframe[] keys = pressCurve.keys;
            pressCurveLength = keys.Length > 0 ? keys[keys.Length - 1].time : 0f;
            AssignCharacters();
            TouchInput hub = TouchInput.Instance;
            if (hub != null && !registered)
            {
                hub.AddTouchHandler(OnTouches, QXTouchPriority.Table[5]);
                registered = true;
            }
            landedEvent += CardLanded;
        }

        public void Teardown()
        {
            landedEvent = null;
            TouchInput hub = TouchInput.Instance;
            if (hub != null && registered)
                hub.RemoveTouchHandler(OnTouches);
            registered = false;
        }

        public void AssignCharacters()
        {
            order = new int[cards.Length];
            for (int i = 0; i < order.Length; ++i)
                order[i] = i;
            for (int k = order.Length; k >= 2; --k)
            {
                int j = RandomBelow(k);
                int t = order[k - 1];
                order[k - 1] = order[j];
                order[j] = t;
            }
            pressProgress = new float[slots.Length];
            if (requests.Length != slots.Length)
                requests = new CharacterRequest[slots.Length];
            for (int i = 0; i < slots.Length && i < order.Length; ++i)
                AssignSlot(i, cards[order[i]]);
        }

        static int RandomBelow(int below) { return Random.Range(0, below); }

        void AssignSlot(int i, TiltCard card)
        {
            CharacterSlot slot = slots[i];
            CharacterLineup lineup = slot.lineup;
            Transform anchor = card.tiltTransform;
            bool reused = lineup.copy != null;
            if (!reused)
            {
                var copy = (GameObject)Object.Instantiate(slot.character.gameObject, anchor.position, anchor.rotation);
                foreach (Renderer r in copy.GetComponentsInChildren<Renderer>(true))
                    if (r.GetComponent<SetRenderQueue>() == null)
                        r.gameObject.AddComponent<SetRenderQueue>();
                copy.transform.localScale = Vector3.Scale(copy.transform.localScale, characterScale);
                lineup.copy = copy;
            }
            GameObject placed = lineup.copy;
            SalonCharacter character = placed.GetComponent<SalonCharacter>();
            placed.transform.position = anchor.position;
            placed.transform.rotation = anchor.rotation;
            placed.transform.SetParent(anchor, true);
            placed.transform.localPosition = kCharacterOffset + character.slotOffset;
            lineup.character = character;
            CharacterRequest request = lineup.NextRequest();
            requests[i] = request;
            character.animationOverrides = request.animationOverrides;
            character.soundSet = request.soundSet;
            character.stylePreset = request.stylePreset;
            HairStylePreset preset = request.stylePreset;
            if (preset != null)
            {
                preset.ChooseCloth();
                preset.ChooseAccessorySet();
                card.SetCardColours(preset.displayColourA, preset.displayColourB);
            }
            // A new copy's hair is built, and its look applied with the
            // choices just made, as it wakes.
            if (!placed.activeSelf)
                placed.SetActive(true);
            if (reused)
            {
                if (character.hair != null)
                    character.hair.ResetHair();
                character.animation.BuildClipGroups(character.animationOverrides, character.soundSet);
            }
            foreach (SetRenderQueue queue in placed.GetComponentsInChildren<SetRenderQueue>(true))
                queue.Apply();
        }

        bool IsBlocked()
        {
            return chosen || (menu != null && (menu.IsBusy || menu.IsTitleView));
        }

        Camera RayCamera()
        {
            return touchCamera != null ? touchCamera : TouchInput.InputCamera;
        }

        public void OnTouches(List<QXTouch> touches)
        {
            if (IsBlocked())
                return;
            if (trackedTouch == null)
            {
                QXTouch touch = TouchInput.FindTouchIn(touches, QXTouch.kBegan, false);
                if (touch == null)
                    return;
                trackedTouch = touch;
                pressedCollider = HitCardCollider(touch.GetTouchWorldRayFrom(RayCamera()));
                UpdateSelection(touch);
                return;
            }
            if (trackedTouch.phase != QXTouch.kEnded)
            {
                UpdateSelection(trackedTouch);
                return;
            }
            trackedTouch = null;
            if (selectedIndex == -1)
            {
                hoverIndex = -1;
                pressedCollider = null;
                return;
            }
            chosen = true;
            if (menu != null)
                menu.CharacterChosen(slots[selectedIndex].character, requests[selectedIndex]);
            SalonCharacter character = slots[selectedIndex].lineup.character;
            if (character != null)
                character.animation.PlayChosen();
            SoundHelpers.PlaySound(chooseSound);
            hoverIndex = -1;
            pressedCollider = null;
        }

        // The first uncovered card under the ray, by order position.
        public Collider HitCardCollider(Ray ray)
        {
            int index = HitCardIndex(ray);
            return index >= 0 ? cards[order[index]].cardCollider : null;
        }

        public int HitCardIndex(Ray ray)
        {
            for (int i = 0; i < order.Length; ++i)
            {
                TiltCard card = cards[order[i]];
                if (card.IsFadedIn())
                    continue;
                RaycastHit hit;
                if (card.cardCollider.Raycast(ray, out hit, kCardRayLength))
                    return i;
            }
            return -1;
        }

        public void UpdateSelection(QXTouch touch)
        {
            if (chosen)
                return;
            Ray ray = touch.GetTouchWorldRayFrom(RayCamera());
            int index = HitCardIndex(ray);
            Collider under = HitCardCollider(ray);
            bool same = pressedCollider != null && pressedCollider == under;
            float pan = SoundHelpers.ScreenXToPan(touch.position.x);
            if (same)
            {
                if (index == -1 || !cards[order[index]].pickerFlag)
                    return;
                if (hoverIndex == -1 || hoverIndex == index)
                {
                    if (selectedIndex == -1)
                        SoundHelpers.PlaySound(hoverSound, pan);
                    selectedIndex = hoverIndex = index;
                    return;
                }
            }
            if (selectedIndex != -1)
                SoundHelpers.PlaySound(unhoverSound, pan);
            selectedIndex = -1;
        }

        public void UpdatePicker()
        {
            if (dealing)
                DealStep();
            float dt = deltaTime();
            for (int i = 0; i < pressProgress.Length && i < order.Length; ++i)
            {
                float target = i == selectedIndex ? pressCurveLength : 0f;
                if (pressProgress[i] == target)
                    continue;
                float rate = pressProgress[i] > target ? 2f : 1f;
                pressProgress[i] = Mathf.MoveTowards(pressProgress[i], target, dt * rate);
                cards[order[i]].tiltTransform.localScale = Vector3.one * pressCurve.Evaluate(pressProgress[i]);
            }
            if (chosen && selectedIndex >= 0)
            {
                chosenProgress = Mathf.Clamp01(chosenProgress + dt / chosenPopDuration);
                Transform tilt = cards[order[selectedIndex]].tiltTransform;
                tilt.localScale = Vector3.one * pressCurve.Evaluate(pressProgress[selectedIndex]) * chosenPopCurve.Evaluate(chosenProgress);
                tilt.localPosition += new Vector3(0f, 0f, -0.05f * dt);
            }
        }

        public void ResetSelection()
        {
            trackedTouch = null;
            chosen = false;
            hoverIndex = -1;
            selectedIndex = -1;
            pressedCollider = null;
        }

        bool AnyCoverFlying()
        {
            foreach (FlyingItem flyer in flyers)
                if (flyer != null && flyer.IsActive())
                    return true;
            return false;
        }

        // The start delay of the cover for order position i of n: the first
        // position's cover leaves last.
        public static float CoverDelay(int i, int n, float randomPart)
        {
            return randomPart + (1f - (float)i / n) * 0.3f;
        }

        public void DealNext()
        {
            float now = clock();
            if (now < dealStartTime + minDealInterval)
                return;
            ResetSelection();
            Vector3 origin = dealOrigin.position;
            bool flying = AnyCoverFlying();
            int n = cards.Length;
            for (int i = 0; i < n; ++i)
            {
                TiltCard card = cards[i];
                if (!flying)
                    card.NextAngle();
                card.pickerFlag = false;
                FlyingItem flyer = flyers[(flyerIndex + i) % flyerPoolSize];
                float flight = flightTime - Random.Range(0f, jitter);
                float delay = CoverDelay(i, n, Random.Range(0f, 0.05f));
                float spin = -Random.Range(-45f, -maxSpin);
                flyer.Launch(i, flight, delay, origin + coverOffsets[i], card.tiltTransform.position, spin, card.CurrentAngle());
            }
            flyerIndex = (flyerIndex + slots.Length) % flyerPoolSize;
            dealStartTime = now;
            dealEndTime = now + dealDuration;
            replaced = false;
            SoundHelpers.PlaySound(dealSound);
            dealing = true;
        }

        public void CardLanded(int cardIndex)
        {
            TiltCard card = cards[cardIndex];
            card.pickerFlag = true;
            card.StopFade();
            card.SetFadeValue(1f);
            card.cardRenderer.enabled = true;
            card.ApplyAngle();
        }

        public void DealStep()
        {
            foreach (FlyingItem flyer in flyers)
                if (flyer != null)
                    flyer.UpdateItem();
            anyFlying = AnyCoverFlying();
            float now = clock();
            if (!anyFlying && now >= dealEndTime - revealLead && !replaced)
            {
                foreach (TiltCard card in cards)
                {
                    card.RestoreRotation();
                    card.StartFade(revealLead - Random.Range(0f, jitter));
                }
                AssignCharacters();
                replaced = true;
                tiltPending = true;
            }
            if (!anyFlying && now > dealEndTime + jitter)
            {
                foreach (TiltCard card in cards)
                {
                    card.StopFade();
                    card.cardRenderer.enabled = false;
                }
                dealing = false;
            }
        }

        public void ApplyPendingTilt()
        {
            if (!tiltPending)
                return;
            ApplyTilts();
            tiltPending = false;
        }

        public void ApplyTilts()
        {
            foreach (TiltCard card in cards)
                card.ApplyAngle();
        }

        public void ApplyZoom(float zoom)
        {
            float depthScale = Mathf.Lerp(zoomDepthScale.x, zoomDepthScale.y, zoom);
            float depth = Mathf.Lerp(zoomDepthOffset.x, zoomDepthOffset.y, zoom);
            foreach (CharacterSlot slot in slots)
            {
                if (slot.lineup.copy == null)
                    continue;
                Transform t = slot.lineup.copy.transform;
                t.localScale = new Vector3(0.22f, 0.22f, depthScale);
                Vector3 p = t.localPosition;
                t.localPosition = new Vector3(p.x, p.y, depth);
            }
        }

        public SalonCharacter SelectedCharacter()
        {
            return selectedIndex >= 0 ? slots[selectedIndex].lineup.character : null;
        }

        public Transform SelectedCardTransform()
        {
            return selectedIndex >= 0 ? cards[order[selectedIndex]].transform : null;
        }

        public bool HasTrackedTouch() { return trackedTouch != null; }
        public QXTouch TrackedTouch() { return trackedTouch; }
    }
}
