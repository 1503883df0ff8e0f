using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // A source a sound plays on: its clip length and play time decide when
    // it has finished.
    public class SoundSource
    {
        public Object sound;
        public bool hasClip = true;
        public float length = 1f;
        public float time;
        public float pan;
        public bool fading;
        float m_Volume;
        float m_Pitch = 1f;

        public virtual float volume { get { return m_Volume; } set { m_Volume = value; } }
        public virtual float pitch { get { return m_Pitch; } set { m_Pitch = value; } }

        public virtual bool IsFinished()
        {
            return !hasClip || time >= length || time <= 0f;
        }
    }

    // A tool's sound on one of the game sound player's pooled sources: what
    // the tool reads and sets goes to the engine source.
    public class PooledToolSource : SoundSource
    {
        public readonly PooledSoundSource pooled;

        public PooledToolSource(Object sound, PooledSoundSource pooled)
        {
            this.sound = sound;
            this.pooled = pooled;
            pan = pooled.source.panStereo;
        }

        // A held loop's level is its scale (its envelope sets the source's
        // volume every frame); a one-shot's is the source's own.
        public override float volume
        {
            get { return pooled.held ? pooled.volumeScale : pooled.source.volume; }
            set
            {
                if (pooled.held)
                    pooled.volumeScale = value;
                else
                    pooled.source.volume = value;
            }
        }

        public override float pitch
        {
            get { return pooled.source.pitch; }
            set { pooled.source.pitch = value; }
        }

        public override bool IsFinished() { return pooled.IsSourceFinished(); }
    }

    // What the tools ask of the sound player.
    public interface ISoundPlayer
    {
        // Volume <= 0 means the sound's own, pitch -1 its own pitch; none for an empty sound.
        SoundSource PlaySound(Object sound, float pan, float volume, float pitch);
        // Plays on the given source (kept while it still plays the sound); returns the source to keep.
        SoundSource PlaySoundOn(Object sound, SoundSource source, float pan, float loop, float volume);
        SoundSource KeepPlaying(Object sound, SoundSource source, float pan);
        // A loop at a world position; returns the source to keep.
        SoundSource KeepPlayingAt(Object sound, SoundSource source, Vector3 position);
        // A one-shot at a world position.
        void PlaySoundAt(Object sound, Vector3 position);
        void FadeOutSource(SoundSource source, float seconds);
    }

    // A sound player for tests: it plays nothing and keeps every request, so
    // the tools' timing can be followed.
    public class RecordingSoundPlayer : ISoundPlayer
    {
        public struct Call
        {
            public string what;
            public Object sound;
            public float pan;
            public float volume;
            public float pitch;
            public float time;
        }

        public readonly List<Call> calls = new List<Call>();
        public readonly List<SoundSource> sources = new List<SoundSource>();
        // The clip length the sources it makes report.
        public float clipLength = 1f;

        SoundSource Record(string what, Object sound, SoundSource source, float pan, float volume, float pitch = -1f)
        {
            calls.Add(new Call { what = what, sound = sound, pan = pan, volume = volume, pitch = pitch, time = Time.time });
            if (source == null)
            {
                source = new SoundSource { length = clipLength };
                sources.Add(source);
            }
            source.sound = sound;
            source.pan = pan;
            source.volume = volume;
            source.time = 0.0001f;
            return source;
        }

        public SoundSource PlaySound(Object sound, float pan, float volume, float pitch)
        {
            return sound == null ? null : Record("PlaySound", sound, null, pan, volume, pitch);
        }

        public SoundSource PlaySoundOn(Object sound, SoundSource source, float pan, float loop, float volume)
        {
            if (sound == null)
                return source;
            if (source != null && source.sound == sound && !ToolSoundPlayer.IsSourceFinished(source))
                return source;
            return Record("PlaySoundOn", sound, source, pan, volume);
        }

        public SoundSource KeepPlaying(Object sound, SoundSource source, float pan)
        {
            return PlaySoundOn(sound, source, pan, 1f, -1f);
        }

        public SoundSource KeepPlayingAt(Object sound, SoundSource source, Vector3 position)
        {
            if (sound == null)
                return source;
            if (source != null && source.sound == sound && !ToolSoundPlayer.IsSourceFinished(source))
                return source;
            return Record("KeepPlayingAt", sound, source, 0f, -1f);
        }

        public void PlaySoundAt(Object sound, Vector3 position)
        {
            if (sound != null)
                Record("PlaySoundAt", sound, null, 0f, -1f);
        }

        public void FadeOutSource(SoundSource source, float seconds)
        {
            if (source == null)
                return;
            calls.Add(new Call { what = "FadeOutSource", sound = source.sound, time = Time.time });
            source.fading = true;
        }

        public int Count(string what, Object sound)
        {
            int n = 0;
            foreach (Call call in calls)
                if (call.what == what && (sound == null || call.sound == sound))
                    ++n;
            return n;
        }
    }

    // The tools' sounds through the game's sound player and its sound calls:
    // one-shots on its rotating pool, loops held while they are renewed.
    // Without a sound player in the scene, or with an object that is no
    // sound definition, nothing plays and no source comes back.
    public class GameSoundPlayer : ISoundPlayer
    {
        public SoundSource PlaySound(Object sound, float pan, float volume, float pitch)
        {
            var definition = sound as SoundDefinition;
            if (definition == null || SoundPlayer.Instance == null)
                return null;
            return Wrap(sound, SoundHelpers.PlaySound(definition, pan, volume, pitch), null);
        }

        // The fourth argument only marks the call as a loop; a volume of 0
        // or less keeps the sound's own.
        public SoundSource PlaySoundOn(Object sound, SoundSource source, float pan, float loop, float volume)
        {
            var definition = sound as LoopSoundDefinition;
            if (definition == null || SoundPlayer.Instance == null)
                return null;
            PooledSoundSource held = Held(source);
            PooledSoundSource pooled = volume > 0f ? SoundHelpers.PlaySoundOn(definition, held, pan, volume, PitchOf(held, definition))
                                                   : SoundHelpers.PlaySoundOn(definition, held, pan);
            return Wrap(sound, pooled, source);
        }

        public SoundSource KeepPlaying(Object sound, SoundSource source, float pan)
        {
            var definition = sound as LoopSoundDefinition;
            if (definition == null || SoundPlayer.Instance == null)
                return null;
            return Wrap(sound, SoundHelpers.PlaySoundOn(definition, Held(source), pan), source);
        }

        public SoundSource KeepPlayingAt(Object sound, SoundSource source, Vector3 position)
        {
            var definition = sound as LoopSoundDefinition;
            SoundPlayer player = SoundPlayer.Instance;
            if (definition == null || player == null)
                return null;
            return Wrap(sound, player.HoldLoopAt(definition, Held(source), position), source);
        }

        public void PlaySoundAt(Object sound, Vector3 position)
        {
            var definition = sound as SoundDefinition;
            SoundPlayer player = SoundPlayer.Instance;
            if (definition != null && player != null)
                player.PlayAt(definition, position);
        }

        public void FadeOutSource(SoundSource source, float seconds)
        {
            var tool = source as PooledToolSource;
            if (tool == null)
                return;
            tool.fading = true;
            tool.pooled.FadeOut(seconds);
        }

        static PooledSoundSource Held(SoundSource source)
        {
            var tool = source as PooledToolSource;
            return tool != null ? tool.pooled : null;
        }

        // The scaled hold sets the pitch outright: a renewal keeps the
        // source's, a new start takes the sound's unvaried pitch.
        static float PitchOf(PooledSoundSource held, LoopSoundDefinition sound)
        {
            if (held != null && held.held && held.heldSound == sound)
                return held.source.pitch;
            return 1f + sound.pitchOffset;
        }

        // The same tool-side source while the pooled one is kept.
        static SoundSource Wrap(Object sound, PooledSoundSource pooled, SoundSource previous)
        {
            if (pooled == null)
                return null;
            var kept = previous as PooledToolSource;
            if (kept != null && kept.pooled == pooled && kept.sound == sound)
            {
                kept.pan = pooled.source.panStereo;
                return kept;
            }
            return new PooledToolSource(sound, pooled);
        }
    }

    // The sound player the tools, the shelf's buttons and the characters play
    // through (the game's, unless a test puts another in) and the helpers
    // they share.
    public static class ToolSoundPlayer
    {
        static ISoundPlayer s_Instance;

        public static ISoundPlayer Instance
        {
            get { return s_Instance ?? (s_Instance = new GameSoundPlayer()); }
            set { s_Instance = value; }
        }

        public static bool IsSourceFinished(SoundSource source)
        {
            return source == null || source.IsFinished();
        }

        public static float ScreenXToPan(float x)
        {
            return (x / Screen.width - 0.5f) * 0.8f;
        }
    }

    // What a particle group needs of a particle system.
    public interface IParticleSystemView
    {
        void Play();
        void Stop();
        bool isPlaying { get; }
        Vector3 position { get; set; }
        Color startColor { get; set; }
        void Emit(int count);
    }

    public class EngineParticleSystem : IParticleSystemView
    {
        readonly ParticleSystem system;

        public EngineParticleSystem(ParticleSystem system) { this.system = system; }

        public void Play() { system.Play(false); }
        public void Stop() { system.Stop(false); }
        public bool isPlaying { get { return system.isPlaying; } }
        public Vector3 position
        {
            get { return system.transform.position; }
            set { system.transform.position = value; }
        }
        public Color startColor
        {
            get { return system.startColor; }
            set { system.startColor = value; }
        }
        public void Emit(int count) { system.Emit(count); }
    }

    // The root's effects: the particle groups per prefab and the plane the
    // tools' trails and particles move on.
    [Serializable]
    public class EffectsPart
    {
        public Camera effectsCamera;
        public float planeZ;
        public Transform effectsRoot;
        // Trail follow speed by the touch's age, seconds.
        public AnimationCurve followCurve = new AnimationCurve(new Keyframe(0f, 20f), new Keyframe(1f, 20f));
        [NonSerialized] public readonly List<ParticleGroup> groups = new List<ParticleGroup>();
        [NonSerialized] public readonly List<GameObject> created = new List<GameObject>();

        // The prefab's group, made on the first request; none for an empty prefab.
        public ParticleGroup GetParticleGroup(GameObject prefab)
        {
            if (prefab == null || prefab.GetComponent<ParticleSystem>() == null)
                return null;
            foreach (ParticleGroup group in groups)
                if (group.SourcePrefab == prefab)
                    return group;
            GameObject instance = CreateParticleSystem(prefab);
            // A template is kept switched off so it never plays itself.
            instance.SetActive(true);
            ParticleSystem main = instance.GetComponent<ParticleSystem>();
            var views = new List<IParticleSystemView>();
            foreach (ParticleSystem system in instance.GetComponentsInChildren<ParticleSystem>())
                views.Add(new EngineParticleSystem(system));
            var made = new ParticleGroup(new EngineParticleSystem(main), views.ToArray(), prefab);
            groups.Add(made);
            return made;
        }

        // A new instance far off the screen under the effects root, remembered.
        public GameObject CreateParticleSystem(GameObject prefab)
        {
            var instance = (GameObject)Object.Instantiate(prefab, new Vector3(666f, 666f, 666f), Quaternion.identity);
            if (effectsRoot != null)
                instance.transform.parent = effectsRoot;
            created.Add(instance);
            return instance;
        }

        // The point seen through the effects camera, on the effects plane.
        public Vector3 ProjectToEffectsPlane(Vector3 world)
        {
            if (effectsCamera == null)
                return world;
            Vector3 screen = effectsCamera.WorldToScreenPoint(world);
            return QXTouch.RayOnPlane(effectsCamera.ScreenPointToRay(screen),
                                      new Plane(Vector3.forward, new Vector3(0f, 0f, planeZ)));
        }
    }

    // Asks the selected tool to apply itself once on its next update, then
    // advances the hair.
    [Serializable]
    public class HairUpdater
    {
        public bool applyRequested;

        public void Step(ToolRack rack, HairDriver hair)
        {
            if (!applyRequested)
                return;
            applyRequested = false;
            // The tool writes the strands and the shapes the vertices.
            if (hair != null)
                hair.AwaitStep();
            if (rack != null && rack.SelectedTool != null)
                rack.SelectedTool.ApplyTool();
            if (hair != null && hair.hairMesh != null)
                hair.hairMesh.UpdateStrandShapes(HairSettings.smoothingFactor);
        }
    }

    // The item the player drags from the shelf onto the character.
    public class ItemDrag
    {
        public Object item;
        public List<QXTouch> touches = new List<QXTouch>();
    }

    [Serializable]
    public class ItemDragPart
    {
        [NonSerialized] public ItemDrag current;

        public bool HoldsItem() { return current != null; }

        public ItemDrag StartDrag(Object item, QXTouch touch)
        {
            current = new ItemDrag { item = item };
            current.touches.Add(touch);
            return current;
        }

        public void DropItem() { current = null; }

        // A new item of the entry's prefab, or an empty one without a prefab.
        public HairItem SpawnItem(ItemEntry entry)
        {
            GameObject made = entry.prefab != null ? (GameObject)Object.Instantiate(entry.prefab) : new GameObject("Item");
            HairItem item = made.GetComponent<HairItem>() ?? made.AddComponent<HairItem>();
            item.kind = entry.kind;
            item.source = entry;
            return item;
        }

        // Ends the drag once its touches are gone.
        public void UpdateDrag()
        {
            if (current == null)
                return;
            current.touches.RemoveAll(t => t.phase == QXTouch.kEnded);
            if (current.touches.Count == 0)
                current = null;
        }
    }
}
