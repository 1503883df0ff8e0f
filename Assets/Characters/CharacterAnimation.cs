using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // What the character animation needs of the model's animation: four play
    // primitives and a look at a clip's state.
    public interface ICharacterAnimationPlayer
    {
        void CrossFadeQueued(string clip, QueueMode queue, float fade);
        void PlayQueued(string clip, QueueMode queue);
        void CrossFade(string clip, PlayMode mode, float fade);
        void Play(string clip);
        float StateLength(string clip);
        void SetStateSpeed(string clip, float speed);
        void SetStateTime(string clip, float normalizedTime);
        // An additive pose held on its own layer, at its start and full weight.
        void PreparePose(string clip);
        // Where the pose stands (0 to 1) and how much it counts.
        void SetPose(string clip, float normalizedTime, float weight);
        // Whether that clip plays; with none, whether any does.
        bool IsPlaying(string clip);
    }

    public class EngineAnimationPlayer : ICharacterAnimationPlayer
    {
        readonly Animation animation;

        public EngineAnimationPlayer(Animation animation) { this.animation = animation; }

        public void CrossFadeQueued(string clip, QueueMode queue, float fade) { animation.CrossFadeQueued(clip, fade, queue); }
        public void PlayQueued(string clip, QueueMode queue) { animation.PlayQueued(clip, queue); }
        public void CrossFade(string clip, PlayMode mode, float fade) { animation.CrossFade(clip, fade, mode); }
        public void Play(string clip) { animation.Play(clip); }

        public float StateLength(string clip)
        {
            AnimationState state = animation[clip];
            return state != null ? state.length : 0f;
        }

        public void SetStateSpeed(string clip, float speed)
        {
            AnimationState state = animation[clip];
            if (state != null)
                state.speed = speed;
        }

        public void SetStateTime(string clip, float normalizedTime)
        {
            AnimationState state = animation[clip];
            if (state != null)
                state.normalizedTime = normalizedTime;
        }

        // The sway poses' layer, above every other clip.
        const int kPoseLayer = 10;

        public void PreparePose(string clip)
        {
            AnimationState state = animation[clip];
            if (state == null)
                return;
            state.layer = kPoseLayer;
            state.blendMode = AnimationBlendMode.Additive;
            state.wrapMode = WrapMode.ClampForever;
            state.enabled = true;
            state.normalizedTime = 0f;
            state.weight = 1f;
        }

        public bool IsPlaying(string clip)
        {
            return clip != null ? animation.IsPlaying(clip) : animation.isPlaying;
        }

        public void SetPose(string clip, float normalizedTime, float weight)
        {
            AnimationState state = animation[clip];
            if (state == null)
                return;
            state.normalizedTime = normalizedTime;
            state.weight = weight;
        }
    }

    [Serializable]
    public class ClipEntry
    {
        public int role;
        public AnimationClip clip;
    }

    [Serializable]
    public class SongPlaylistEntry
    {
        public AnimationClip leadIn;
        public AnimationClip part;
        public SoundDefinition sound;
    }

    // The sing-along songs; lead-ins run one entry behind the parts.
    [Serializable]
    public class SongPlaylist
    {
        public SongPlaylistEntry[] entries = new SongPlaylistEntry[0];
        [NonSerialized] public int partIndex;
        [NonSerialized] public int leadInIndex = -1;
        [NonSerialized] public SoundDefinition currentSound;

        public int Count { get { return entries != null ? entries.Length : 0; } }

        public AnimationClip NextLeadIn()
        {
            if (leadInIndex < 0)
                leadInIndex = entries.Length - 1;
            AnimationClip clip = entries[leadInIndex].leadIn;
            leadInIndex = (leadInIndex + 1) % entries.Length;
            return clip;
        }

        public AnimationClip NextPart()
        {
            SongPlaylistEntry entry = entries[partIndex];
            currentSound = entry.sound;
            partIndex = (partIndex + 1) % entries.Length;
            return entry.part;
        }
    }

    public class ClipGroup
    {
        public string start;
        public string loop;
        public string end;
    }

    [Serializable]
    public class RoleClips
    {
        public int role;
        public AnimationClip[] clips = new AnimationClip[0];
    }

    // A character's replacement clips by role, handed over with its request.
    public class AnimationOverrideSet : ScriptableObject
    {
        public int id;
        public List<RoleClips> overrides = new List<RoleClips>();
    }

    [Serializable]
    public class RoleSound
    {
        public int role;
        public SoundDefinition sound;
    }

    [Serializable]
    public class SongSound
    {
        public SoundDefinition sound;
        public int song;
    }

    [Serializable]
    public class SongSoundList
    {
        public List<SongSound> entries = new List<SongSound>();
    }

    public class CharacterSoundSet : ScriptableObject
    {
        public List<RoleSound> roleSounds = new List<RoleSound>();
        public SongSoundList songSounds;
        public StepSequence entranceSteps;
    }

    public static class AnimationRole
    {
        public const int Idle = 1, IdleGesture = 2, LikeStart = 3, LikeLoop = 4, LikeEnd = 5;
        public const int DislikeStart = 6, DislikeLoop = 7, DislikeEnd = 8, QuickReaction = 9;
        public const int Reaction11Start = 10, Reaction11Loop = 11, Reaction16Start = 14, Reaction16Loop = 15;
        public const int ToolGesture = 16, Entrance = 18, Chosen = 20, SwayNegative = 21, SwayPositive = 22;
        public const int HoldAStart = 23, HoldALoop = 24, HoldAEnd = 25, Reaction19Start = 26, Reaction19Loop = 27;
        public const int Reaction4Start = 28, Reaction4Loop = 29, Reaction15 = 30, HoldAReaction = 31;
        public const int HoldBStart = 33, HoldBLoop = 34, HoldBEnd = 35, HoldBReaction = 36;
    }

    // The character's animation state machine: clips by role, reactions,
    // holds, singing along and the look-at followers.
    [Serializable]
    public class CharacterAnimation
    {
        public Transform lookTransform;
        public Transform followBoneA, followBoneB, followBoneC, followBoneD, counterBone;
        public List<ClipEntry> clipEntries = new List<ClipEntry>();
        public SongPlaylist playlist = new SongPlaylist();
        public List<Transform> restoreTransforms = new List<Transform>();
        public float swayFollowRate = 6f;
        public float swayDecayRate = 8f;
        public float reactionHoldTime = 1.5f;
        public float minReactionInterval = 4f;
        public float voiceVolume = 0.6f;

        [NonSerialized] public Dictionary<int, List<string>> clipsByRole = new Dictionary<int, List<string>>();
        [NonSerialized] public Dictionary<int, Object> soundsByRole = new Dictionary<int, Object>();
        [NonSerialized] public List<LookAtPositionFollower> positionFollowers = new List<LookAtPositionFollower>();
        [NonSerialized] public List<LookAtRotationFollower> rotationFollowers = new List<LookAtRotationFollower>();
        [NonSerialized] public List<string> idleClips, gestureClips, quickReactionClips, reaction15Clips;
        [NonSerialized] public List<string> entranceClips, holdAReactionClips, holdBReactionClips, chosenClips;
        [NonSerialized] public ClipGroup reaction11, like, dislike, holdA, holdB, reaction16, reaction19, reaction4;
        [NonSerialized] public int state;
        [NonSerialized] public bool locked = true;
        [NonSerialized] public ICharacterAnimationPlayer player;
        [NonSerialized] public ISoundPlayer soundPlayer;
        [NonSerialized] public Func<float> clock = () => Time.time;
        [NonSerialized] public Func<bool> touchActive = () => false;
        [NonSerialized] public Func<Vector3> touchPoint = () => Vector3.zero;
        [NonSerialized] public float entranceStart, entranceLength;
        [NonSerialized] public bool inSalon, touchWasActive;
        [NonSerialized] public Vector3 lookTarget;
        [NonSerialized] public float releaseTime, releaseHold;
        [NonSerialized] public Vector3[] restorePositions;
        [NonSerialized] public float restoreTimer;
        [NonSerialized] public float nextGestureTime;
        [NonSerialized] public float likeTime = float.NegativeInfinity, dislikeTime = float.NegativeInfinity, reactionLength;
        [NonSerialized] public bool holdAActive, holdAReady, holdAHasReactions, holdBActive, holdBReady, holdBHasReactions;
        [NonSerialized] public bool singing, canSing;
        [NonSerialized] public float singStopTime = float.NegativeInfinity, songTime, songPairLength, nextSongTime;
        [NonSerialized] public string pendingPart;
        [NonSerialized] public float pendingPartTime;
        [NonSerialized] public string currentSongClip;
        [NonSerialized] public float lean;
        [NonSerialized] public float lastChangeTime = float.NegativeInfinity, lastClipLength;
        // The two additive lean poses, driven by the sway.
        [NonSerialized] public bool swayReady;
        [NonSerialized] public string swayNegativeState, swayPositiveState;
        [NonSerialized] public float sway, swayImpulse;
        // The entrance's step sounds, advancing while the character is locked.
        [NonSerialized] public SoundSequencePlayer entranceSounds;
        // Whether the salon is finishing (a locked character then skips its steps).
        [NonSerialized] public Func<bool> finishing = () => false;

        float Now { get { return clock(); } }

        public bool IsLocked { get { return locked; } }

        // Sets up the followers and the clip groups; ownerScale is the x of
        // the character's local scale.
        public void Init(ICharacterAnimationPlayer player, ISoundPlayer sounds, bool inSalon, float ownerScale,
                         AnimationOverrideSet overrides, CharacterSoundSet soundSet)
        {
            this.player = player;
            soundPlayer = sounds;
            this.inSalon = inSalon;
            float s = ownerScale;
            positionFollowers.Clear();
            rotationFollowers.Clear();
            if (followBoneA != null && followBoneB != null && followBoneC != null && followBoneD != null)
            {
                positionFollowers.Add(new LookAtPositionFollower(followBoneA, null, 0, 0.4f, s * 0.02f, 0.8f, s * 0.02f));
                positionFollowers.Add(new LookAtPositionFollower(followBoneB, null, 0, 0.4f, s * 0.02f, 0.8f, s * 0.02f));
                positionFollowers.Add(new LookAtPositionFollower(followBoneC, null, 1, 0.1f, s * 0.02f, 0.95f, s * 0.035f));
                positionFollowers.Add(new LookAtPositionFollower(followBoneD, counterBone, 1, 0.2f, s * 0.03f, 0.95f, s * 0.05f));
                rotationFollowers.Add(new LookAtRotationFollower(followBoneD, 1, 0.1f, s * 0.03f, 0.95f));
            }
            BuildClipGroups(overrides, soundSet);
            if (restoreTransforms != null)
            {
                restorePositions = new Vector3[restoreTransforms.Count];
                for (int i = 0; i < restoreTransforms.Count; ++i)
                    restorePositions[i] = restoreTransforms[i].localPosition;
            }
        }

        static string NameOf(AnimationClip clip) { return clip != null ? clip.name : null; }

        public void BuildClipGroups(AnimationOverrideSet overrides, CharacterSoundSet soundSet)
        {
            var entries = new List<KeyValuePair<int, string>>();
            foreach (ClipEntry entry in clipEntries)
                entries.Add(new KeyValuePair<int, string>(entry.role, NameOf(entry.clip)));
            var replaced = new List<KeyValuePair<int, List<string>>>();
            if (overrides != null)
            {
                foreach (RoleClips roleClips in overrides.overrides)
                {
                    var names = new List<string>();
                    foreach (AnimationClip clip in roleClips.clips)
                        names.Add(NameOf(clip));
                    replaced.Add(new KeyValuePair<int, List<string>>(roleClips.role, names));
                }
            }
            BuildClipGroups(entries, replaced, soundSet);
        }

        // The same by clip names: the entries in order, then the overrides,
        // which replace only roles the entries have.
        public void BuildClipGroups(IList<KeyValuePair<int, string>> entries,
                                    IList<KeyValuePair<int, List<string>>> overrides, CharacterSoundSet soundSet)
        {
            entranceSounds = inSalon && soundSet != null && soundSet.entranceSteps != null
                                 ? new SoundSequencePlayer(soundSet.entranceSteps)
                                 : null;
            soundsByRole.Clear();
            if (soundSet != null)
            {
                foreach (RoleSound roleSound in soundSet.roleSounds)
                    if (!soundsByRole.ContainsKey(roleSound.role))
                        soundsByRole.Add(roleSound.role, roleSound.sound);
            }
            clipsByRole.Clear();
            foreach (KeyValuePair<int, string> entry in entries)
            {
                List<string> list;
                if (!clipsByRole.TryGetValue(entry.Key, out list))
                    clipsByRole.Add(entry.Key, list = new List<string>());
                list.Add(entry.Value);
            }
            if (overrides != null)
            {
                foreach (KeyValuePair<int, List<string>> entry in overrides)
                    if (clipsByRole.ContainsKey(entry.Key))
                        clipsByRole[entry.Key] = new List<string>(entry.Value);
            }
            chosenClips = Clips(20);
            idleClips = Clips(1);
            quickReactionClips = Clips(9);
            reaction15Clips = Clips(30);
            gestureClips = Clips(2);
            holdAReactionClips = Clips(31);
            holdBReactionClips = Clips(36);
            entranceClips = Clips(18);
            reaction11 = Group(10, 11, 0);
            like = Group(3, 4, 5);
            dislike = Group(6, 7, 8);
            holdA = Group(23, 24, 25);
            holdB = Group(33, 34, 35);
            reaction16 = Group(14, 15, 0);
            reaction19 = Group(26, 27, 0);
            reaction4 = Group(28, 29, 0);
            holdAReady = holdA.start != null;
            holdAHasReactions = holdAReactionClips != null && holdAReactionClips.Count > 0;
            holdBReady = holdB.start != null;
            holdBHasReactions = holdBReactionClips != null && holdBReactionClips.Count > 0;

            canSing = playlist != null && playlist.Count > 0;
            if (canSing && soundSet != null && soundSet.songSounds != null)
            {
                for (int i = 0; i < playlist.entries.Length; ++i)
                {
                    foreach (SongSound song in soundSet.songSounds.entries)
                    {
                        if (song.song == i + 1)
                        {
                            playlist.entries[i].sound = song.sound;
                            break;
                        }
                    }
                }
            }

            List<string> leanLeft = Clips(AnimationRole.SwayNegative), leanRight = Clips(AnimationRole.SwayPositive);
            swayReady = leanLeft != null && leanLeft.Count > 0 && leanRight != null && leanRight.Count > 0;
            if (swayReady)
            {
                swayNegativeState = leanLeft[0];
                swayPositiveState = leanRight[0];
                player.PreparePose(swayNegativeState);
                player.PreparePose(swayPositiveState);
            }

            float now = Now;
            if (entranceClips != null && entranceClips.Count > 0)
            {
                entranceLength = player.StateLength(RandomClipName(entranceClips));
                entranceStart = inSalon ? float.PositiveInfinity : now;
                if (!inSalon)
                    StartRandomIdle(Random.value);
            }
            else
            {
                entranceLength = 0f;
                entranceStart = float.NegativeInfinity;
            }
            releaseTime = now - 1.5f * releaseHold;
            touchWasActive = false;
            foreach (LookAtRotationFollower follower in rotationFollowers)
                follower.ResetAngle();
            foreach (LookAtPositionFollower follower in positionFollowers)
                follower.ResetOffset();
        }

        List<string> Clips(int role)
        {
            List<string> list;
            return role != 0 && clipsByRole.TryGetValue(role, out list) ? list : null;
        }

        ClipGroup Group(int start, int loop, int end)
        {
            return new ClipGroup { start = First(start), loop = First(loop), end = First(end) };
        }

        string First(int role)
        {
            List<string> list = Clips(role);
            return list != null && list.Count > 0 ? list[0] : null;
        }

        public static string RandomClipName(List<string> list)
        {
            return list[Random.Range(0, list.Count)];
        }

        public void CrossFadeQueued(string clip, QueueMode queue, float fade) { player.CrossFadeQueued(clip, queue, fade); }
        public void PlayQueued(string clip, QueueMode queue) { player.PlayQueued(clip, queue); }
        public void CrossFade(string clip, PlayMode mode, float fade) { player.CrossFade(clip, mode, fade); }
        public void Play(string clip) { player.Play(clip); }

        public void PlayRoleSound(int role)
        {
            Object sound;
            if (soundPlayer != null && soundsByRole.TryGetValue(role, out sound) && sound != null)
                soundPlayer.PlaySound(sound, 0f, voiceVolume, -1f);
        }

        public void StartRandomIdle(float phase)
        {
            string clip = RandomClipName(idleClips);
            Play(clip);
            player.SetStateTime(clip, phase);
        }

        void CrossFadeToRandomIdle(float fade)
        {
            string clip = RandomClipName(idleClips);
            player.SetStateTime(clip, Random.value);
            CrossFade(clip, PlayMode.StopSameLayer, fade);
        }

        public bool Chance(float probability)
        {
            if (Mathf.Approximately(probability, 1f))
                return true;
            if (Mathf.Approximately(probability, 0f) || Random.value >= probability)
                return false;
            return Now > lastChangeTime + minReactionInterval;
        }

        public bool IsExpired(float time) { return lastChangeTime + minReactionInterval < time; }

        public void SetFollowersInverted(bool flag)
        {
            foreach (LookAtPositionFollower follower in positionFollowers)
                follower.invert = flag;
            foreach (LookAtRotationFollower follower in rotationFollowers)
                follower.invert = flag;
        }

        public static int StateForReaction(int kind)
        {
            switch (kind)
            {
                case 10: return 2;
                case 11: return 1;
                case 15: return 10;
                case 16: return 3;
                case 19: return 8;
                case 4: return 9;
                default: return 0;
            }
        }

        public void StartEntrance()
        {
            float now = Now;
            entranceStart = now;
            nextGestureTime = now + entranceLength + Random.Range(10f, 20f);
            PlayRoleGesture(18, 1f);
        }

        // An object dragged near the character leans it (five times its
        // horizontal move of the frame).
        public void SetSwayImpulse(float value)
        {
            swayImpulse = Mathf.Clamp(value, -1f, 1f);
        }

        // The lean follows the impulse, which dies away; the look transform
        // leans with it.
        void UpdateSway(float now, float deltaTime)
        {
            float w = locked ? Mathf.Clamp01((now - entranceStart) / entranceLength) : 1f;
            sway = w * Mathf.Lerp(sway, swayImpulse, deltaTime * swayFollowRate);
            swayImpulse = Mathf.Lerp(swayImpulse, 0f, deltaTime * swayDecayRate);
            if (float.IsNaN(sway) || Mathf.Approximately(sway, 0f))
                sway = 0f;
            float left = sway < 0f ? Mathf.Clamp01(-sway) : 0f;
            float right = sway > 0f ? Mathf.Clamp01(sway) : 0f;
            player.SetPose(swayNegativeState, left, left);
            player.SetPose(swayPositiveState, right, right);
            if (lookTransform != null)
                lookTransform.position += new Vector3(0.4f * sway, 0f, 0f);
        }

        public void Update(float deltaTime, float smoothDeltaTime)
        {
            float now = Now;
            locked = inSalon && now < entranceStart + entranceLength;
            if (swayReady && inSalon)
                UpdateSway(now, deltaTime);
            if (locked)
            {
                if (entranceSounds != null && !finishing())
                    entranceSounds.Update();
                return;
            }
            bool active = touchActive();
            if (active != touchWasActive)
            {
                if (!active)
                {
                    releaseHold = Random.Range(0f, 1f) + 1f;
                    releaseTime = now;
                }
                touchWasActive = active;
            }
            bool followersActive;
            if (active)
            {
                lookTarget = Vector3.Lerp(lookTarget, touchPoint(), deltaTime * (inSalon ? 100f : 10f));
                followersActive = true;
            }
            else
            {
                followersActive = now - releaseTime < releaseHold;
            }
            if (restoreTimer > 0f && restorePositions != null)
            {
                for (int i = 0; i < restorePositions.Length; ++i)
                    restoreTransforms[i].localPosition = restorePositions[i];
                restoreTimer -= deltaTime;
            }
            if (state == 0 && now > nextGestureTime && gestureClips != null && gestureClips.Count > 0)
            {
                if (nextGestureTime > lastChangeTime + lastClipLength + 5f)
                    PlayRoleGesture(2, 1f);
                nextGestureTime = now + Random.Range(10f, 20f);
            }
            if ((state == 4 && now > likeTime + reactionHoldTime) || (state == 5 && now > dislikeTime + reactionHoldTime))
            {
                CrossFadeQueued((state == 4 ? like : dislike).end, QueueMode.PlayNow, 0.2f);
                PlayQueued(RandomClipName(idleClips), QueueMode.CompleteOthers);
                state = 0;
            }
            if (smoothDeltaTime > 0.1f || smoothDeltaTime < 0.001f)
                return;
            foreach (LookAtPositionFollower follower in positionFollowers)
                follower.Follow(followersActive, lookTarget, smoothDeltaTime);
            foreach (LookAtRotationFollower follower in rotationFollowers)
                follower.Follow(followersActive, lookTarget, smoothDeltaTime);
        }

        public void PlayRoleGesture(int role, float probability)
        {
            if (role == 0 || !Chance(probability))
                return;
            List<string> list = Clips(role);
            if (list == null || list.Count == 0)
                return;
            string clip = RandomClipName(list);
            CrossFadeQueued(clip, QueueMode.PlayNow, 0.2f);
            CrossFadeQueued(RandomClipName(idleClips), QueueMode.CompleteOthers, 0.2f);
            if (inSalon)
                PlayRoleSound(role);
            lastChangeTime = Now;
            lastClipLength = player.StateLength(clip);
        }

        public void PlayToolGesture(bool kindNonZero, float probability)
        {
            PlayRoleGesture(kindNonZero ? 16 : 0, probability);
        }

        // False when the character has no clip for either role: nothing is
        // asked of the player (an empty name would be an engine error).
        bool StartThenLoop(ClipGroup group)
        {
            if (group.start == null && group.loop == null)
                return false;
            if (group.start != null)
                CrossFadeQueued(group.start, QueueMode.PlayNow, 0.2f);
            if (group.loop != null)
                CrossFadeQueued(group.loop, group.start != null ? QueueMode.CompleteOthers : QueueMode.PlayNow, 0.2f);
            return true;
        }

        // The lean the shelf's motion gives the character, in [-1, 1].
        public void SetLean(float value) { lean = Mathf.Clamp(value, -1f, 1f); }

        public void PlayReaction(int kind)
        {
            if (locked)
                return;
            int target = StateForReaction(kind);
            if (target == state)
                return;
            switch (kind)
            {
                case 10:
                {
                    string clip = RandomClipName(quickReactionClips);
                    player.SetStateSpeed(clip, 2f);
                    CrossFadeQueued(clip, QueueMode.PlayNow, 0.2f);
                    SetFollowersInverted(true);
                    break;
                }
                case 11:
                    if (!StartThenLoop(reaction11))
                        return;
                    SetFollowersInverted(false);
                    break;
                case 15:
                    if (reaction15Clips == null || reaction15Clips.Count == 0)
                        return;
                    CrossFadeQueued(RandomClipName(reaction15Clips), QueueMode.PlayNow, 0.2f);
                    SetFollowersInverted(false);
                    break;
                case 16:
                    if (!StartThenLoop(reaction16))
                        return;
                    SetFollowersInverted(true);
                    break;
                case 19:
                    if (!StartThenLoop(reaction19))
                        return;
                    SetFollowersInverted(false);
                    break;
                case 4:
                    if (!StartThenLoop(reaction4))
                        return;
                    SetFollowersInverted(false);
                    break;
                case 0:
                    CrossFade(RandomClipName(idleClips), PlayMode.StopSameLayer, 0.3f);
                    SetFollowersInverted(false);
                    break;
            }
            state = target;
        }

        // The grow tool 19's own animation: its reaction clips.
        public void PlayToolAnimation19() { PlayReaction(19); }

        public void ReactToStyling(int dislikeFlag, float probability, float holdTime)
        {
            if (locked)
                return;
            float now = Now;
            if (!(now > (dislikeFlag != 0 ? dislikeTime : likeTime) + reactionLength + minReactionInterval) ||
                !Chance(probability))
                return;
            reactionHoldTime = holdTime;
            lastChangeTime = now;
            if (holdAActive && holdAHasReactions)
                HoldReaction(holdAReactionClips, holdA, dislikeFlag);
            else if (holdBActive && holdBHasReactions)
                HoldReaction(holdBReactionClips, holdB, dislikeFlag);
            else if (dislikeFlag == 0)
                StartLikeOrDislike(false, reactionHoldTime);
            else if (dislikeFlag == 1)
                StartLikeOrDislike(true, reactionHoldTime);
        }

        void HoldReaction(List<string> clips, ClipGroup group, int dislikeFlag)
        {
            string clip = RandomClipName(clips);
            CrossFadeQueued(clip, QueueMode.PlayNow, 0.2f);
            CrossFadeQueued(group.loop, QueueMode.CompleteOthers, 0.2f);
            if (dislikeFlag == 0)
                likeTime = lastChangeTime;
            else if (dislikeFlag == 1)
                dislikeTime = lastChangeTime;
            reactionLength = player.StateLength(clip);
            PlayRoleSound(3);
        }

        void StartLikeOrDislike(bool disliked, float hold)
        {
            ClipGroup group = disliked ? dislike : like;
            CrossFadeQueued(group.start, QueueMode.PlayNow, 0.2f);
            PlayQueued(group.loop, QueueMode.CompleteOthers);
            state = disliked ? 5 : 4;
            if (disliked)
                dislikeTime = lastChangeTime;
            else
                likeTime = lastChangeTime;
            reactionLength = player.StateLength(group.start) + hold + player.StateLength(group.end);
            PlayRoleSound(disliked ? 6 : 3);
        }

        public void ReactToCloth()
        {
            if (locked)
                return;
            float now = Now;
            if (now < lastChangeTime + 0.25f * reactionLength)
                return;
            lastChangeTime = now;
            StartLikeOrDislike(Random.value > 0.5f, 1f);
        }

        public void PlayChosen()
        {
            if (chosenClips == null || chosenClips.Count == 0)
                return;
            CrossFadeQueued(RandomClipName(chosenClips), QueueMode.PlayNow, 0.2f);
            PlayRoleSound(20);
        }

        void StartHold(ClipGroup group, bool ready, ref bool active, int holdState)
        {
            if (locked || !ready || active)
                return;
            CrossFadeQueued(group.start, QueueMode.PlayNow, 0.2f);
            PlayQueued(group.loop, QueueMode.CompleteOthers);
            state = holdState;
            active = true;
        }

        void EnterHoldLoop(ClipGroup group, bool ready, ref bool active, int holdState)
        {
            if (locked || !ready || state == holdState)
                return;
            CrossFadeQueued(group.loop, QueueMode.PlayNow, 0.2f);
            active = true;
            state = holdState;
        }

        void EndHold(ClipGroup group, bool ready, ref bool active)
        {
            if (locked || !ready || !active)
                return;
            CrossFadeQueued(group.end, QueueMode.PlayNow, 0.3f);
            CrossFadeToRandomIdle(0.3f);
            state = 0;
            active = false;
            lastChangeTime = Now;
        }

        public void StartHoldA() { StartHold(holdA, holdAReady, ref holdAActive, 6); }
        public void EnterHoldALoop() { EnterHoldLoop(holdA, holdAReady, ref holdAActive, 6); }
        public void EndHoldA() { EndHold(holdA, holdAReady, ref holdAActive); }
        public void StartHoldB() { StartHold(holdB, holdBReady, ref holdBActive, 11); }
        public void EnterHoldBLoop() { EnterHoldLoop(holdB, holdBReady, ref holdBActive, 11); }
        public void EndHoldB() { EndHold(holdB, holdBReady, ref holdBActive); }

        public void SingAlong(bool startNew, float deltaTime)
        {
            if (locked || !canSing || Now < singStopTime + 0.2f)
                return;
            if (state != 7)
                restoreTimer = 0.25f;
            state = 7;
            if (startNew && (!singing || songTime >= songPairLength))
                NextSongPair(!singing);
            if (pendingPart != null && songTime >= pendingPartTime)
            {
                Play(pendingPart);
            }
            singing = true;
            songTime += deltaTime;
        }

        public void NextSongPair(bool crossFade)
        {
            float now = Now;
            if (now < nextSongTime)
                return;
            string leadIn = NameOf(playlist.NextLeadIn());
            string part = NameOf(playlist.NextPart());
            currentSongClip = leadIn;
            if (crossFade)
                CrossFade(leadIn, PlayMode.StopSameLayer, 0.3f);
            else
                Play(leadIn);
            pendingPart = part;
            float leadInLength = player.StateLength(leadIn);
            pendingPartTime = leadInLength;
            if (playlist.currentSound != null && soundPlayer != null)
                soundPlayer.PlaySound(playlist.currentSound, 0f, voiceVolume, -1f);
            songPairLength = leadInLength + player.StateLength(part) - 0.05f;
            nextSongTime = now + 0.8f * leadInLength;
            songTime = 0f;
        }

        public void StopSinging()
        {
            if (!singing)
                return;
            float now = Now;
            singing = false;
            pendingPartTime = 0f;
            singStopTime = now;
            pendingPart = null;
            state = 0;
            lastChangeTime = now;
            songTime = 0f;
            CrossFadeToRandomIdle(0.3f);
            restoreTimer = 0.25f;
        }
    }
}
