using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // One kind of burst: a few instances of a particle prefab, made once and
    // moved to where they play.
    [Serializable]
    public class ParticlePool
    {
        public GameObject prefab;
        public int instanceCount = 1;
        public ParticleSystem[] instances;
        public int nextIndex;
        public int playCount;
        public float baseStartSize;

        public void CreateInstances()
        {
            instances = new ParticleSystem[instanceCount];
            for (int i = 0; i < instanceCount; ++i)
            {
                GameObject made = (GameObject)Object.Instantiate(prefab, Vector3.zero, prefab.transform.rotation);
                made.SetActive(true);
                instances[i] = made.GetComponent<ParticleSystem>();
                baseStartSize = instances[i].startSize;
            }
        }

        public void PlayNext(Vector3 position)
        {
            ++playCount;
            nextIndex = (nextIndex + 1) % instances.Length;
            ParticleSystem instance = instances[nextIndex];
            instance.transform.position = position;
            if (!instance.isPlaying)
                instance.Play();
        }

        public void Emit(int count, Vector3 position)
        {
            instances[0].transform.position = position;
            instances[0].Emit(count);
        }

        // The colour and size stay for later bursts of the pool.
        public void EmitColoured(int count, Vector3 position, Color colour, float sizeScale)
        {
            instances[0].startColor = colour;
            instances[0].startSize = baseStartSize * sizeScale;
            Emit(count, position);
        }

        public void EmitWithParams(ParticleSystem.EmitParams parameters, int count, int instance)
        {
            instances[Mathf.Clamp(instance, 0, instances.Length - 1)].Emit(parameters, count);
        }

        public void StopAll()
        {
            foreach (ParticleSystem instance in instances)
                if (instance.isPlaying)
                    instance.Stop();
        }

        public int GetPlayCount() { return playCount; }
        public void ResetIndex() { nextIndex = 0; }
    }

    // One instance of an effect prefab shared by every tool that asks for it.
    public class ToolEffect
    {
        public ParticleSystem particles;
        public GameObject prefabObject;

        public ToolEffect(ParticleSystem particles, GameObject prefabObject)
        {
            this.particles = particles;
            this.prefabObject = prefabObject;
        }
    }

    // The salon's particle bursts, one-off effect objects and shared effects,
    // all shown on the plane z = -0.4 in front of the customer.
    public class ParticleEffectsManager : ScriptBehaviour
    {
        public const float kPlaneZ = -0.4f;
        static readonly Vector3 kWaiting = Vector3.down * 666f;

        public ParticlePool[] pools;
        public List<Component> spawnedEffects;
        public List<ToolEffect> sharedEffects;
        public Plane effectPlane;
        public Transform effectParent;
        public Camera effectCamera;

        public void InitEffects(Transform parent)
        {
            effectParent = parent;
            effectPlane = new Plane(new Vector3(0f, 0f, 1f), new Vector3(0f, 0f, kPlaneZ));
            effectCamera = GameController.GetRoot().cameraModule.camera;
            foreach (ParticlePool pool in pools)
                pool.CreateInstances();
            spawnedEffects = new List<Component>();
            sharedEffects = new List<ToolEffect>();
        }

        public void ClearEffects()
        {
            if (sharedEffects == null)
                return;
            sharedEffects.Clear();
            spawnedEffects.Clear();
            sharedEffects = null;
            effectParent = null;
            effectCamera = null;
        }

        public T SpawnEffect<T>(T prefab) where T : Component
        {
            T made = Object.Instantiate(prefab);
            made.transform.position = kWaiting;
            made.transform.SetParent(effectParent, true);
            spawnedEffects.Add(made);
            return made;
        }

        // The point where the camera's ray through the point's screen position
        // meets the effect plane; a ray that misses it keeps the point.
        public Vector3 ProjectOntoEffectPlane(Vector3 worldPoint)
        {
            Ray ray = effectCamera.ScreenPointToRay(effectCamera.WorldToScreenPoint(worldPoint));
            float distance;
            if (!effectPlane.Raycast(ray, out distance))
                return worldPoint;
            return ray.GetPoint(distance);
        }

        public ToolEffect GetSharedEffect(Component prefab)
        {
            if (prefab == null)
                return null;
            GameObject prefabObject = prefab.gameObject;
            foreach (ToolEffect effect in sharedEffects)
                if (effect.prefabObject == prefabObject)
                    return effect;
            GameObject made = Object.Instantiate(prefabObject);
            made.SetActive(true);
            Transform t = made.transform;
            t.SetParent(effectParent, false);
            t.localPosition = Vector3.zero;
            t.localRotation = Quaternion.identity;
            var record = new ToolEffect(made.GetComponent<ParticleSystem>(), prefabObject);
            sharedEffects.Add(record);
            return record;
        }

        public void PlayAt(int pool, Vector3 position) { pools[pool].PlayNext(position); }
        public void EmitAt(int pool, int count, Vector3 position) { pools[pool].Emit(count, position); }

        public void EmitColouredAt(int pool, int count, Vector3 position, Color colour, float sizeScale)
        {
            pools[pool].EmitColoured(count, position, colour, sizeScale);
        }

        // Nothing to do late in the frame or on a scene reset yet.
        public void LateStep() {}
        public void SceneReset() {}
    }
}
