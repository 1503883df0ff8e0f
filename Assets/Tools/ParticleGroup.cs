using VelmoEngine;

namespace KavoSalon
{
    // One particle effect: its main system, every system below it and each
    // one's start alpha as made, moved, started, recoloured and burst together.
    public class ParticleGroup
    {
        // Bursts within this many frames of the last one count as one window.
        const int kWindowFrames = 10;

        public IParticleSystemView system;
        public IParticleSystemView[] systems;
        public float[] startAlphas;
        public int lastEmitFrame = -1;
        public int emittedInWindow;
        public int burstLimit = 1;
        GameObject sourcePrefab;

        public ParticleGroup(IParticleSystemView system, IParticleSystemView[] systems, GameObject prefab)
        {
            this.system = system;
            this.systems = systems;
            sourcePrefab = prefab;
            startAlphas = new float[systems.Length];
            for (int i = 0; i < systems.Length; ++i)
                startAlphas[i] = systems[i].startColor.a;
        }

        public GameObject SourcePrefab
        {
            get { return sourcePrefab; }
            set { sourcePrefab = value; }
        }

        public void Play()
        {
            foreach (IParticleSystemView s in systems)
                s.Play();
        }

        public void Stop()
        {
            foreach (IParticleSystemView s in systems)
                s.Stop();
        }

        public bool IsPlaying() { return system.isPlaying; }

        public void SetPosition(Vector3 position) { system.position = position; }
        public Vector3 GetPosition() { return system.position; }

        public void SetStartColor(float red, float green, float blue)
        {
            for (int i = 0; i < systems.Length; ++i)
                systems[i].startColor = new Color(red, green, blue, startAlphas[i]);
        }

        public void Emit(int count)
        {
            int frame = Time.frameCount;
            if (emittedInWindow > burstLimit)
            {
                if (Mathf.Abs(lastEmitFrame - frame) < kWindowFrames)
                    return;
                emittedInWindow = 0;
            }
            lastEmitFrame = frame;
            emittedInWindow += count;
            foreach (IParticleSystemView s in systems)
                s.Emit(count);
        }
    }
}
