using VelmoEngine;

namespace KavoSalon
{
    // Copies a prefab a number of times and lays the copies out along a path
    // (or at its own transform), with variation drawn from a seeded generator
    // so a seed always gives the same layout.
    [EditModeExecution]
    public class HairStrandSpawner : ScriptBehaviour
    {
        public BezierPath spline;
        public Component prefab;
        [ValueRange(1, 100)] public int count = 10;
        public StrandSpawnSettings placement = new StrandSpawnSettings();
        public float itemValue;
        public float itemScale = 1f;
        public int itemNumber = 40;
        public Object itemReference;
        public float itemFactor;
        public bool itemFlagA;
        public bool itemFlagB;
        public int seed;

        [System.NonSerialized] public Component[] items;
        [System.NonSerialized] public System.Random random;

        const string kItemName = "Strand {0}";

        public bool HasItems() { return items != null && items.Length > 0; }

        public void Respawn()
        {
            count = Mathf.Clamp(count, 1, 100);
            if (items != null)
                DestroyItems();
            items = new Component[count];
            System.Type type = prefab.GetType();
            for (int i = 0; i < count; ++i)
            {
                var copy = (GameObject)Instantiate(prefab.gameObject);
                items[i] = copy.GetComponent(type);
                copy.transform.parent = transform;
                copy.name = string.Format(kItemName, i);
            }
            Place();
        }

        public void DestroyItems()
        {
            for (int i = 0; i < items.Length; ++i)
            {
                if (items[i] == null)
                    continue;
                if (Application.isPlaying)
                    Destroy(items[i].gameObject);
                else
                    DestroyImmediate(items[i].gameObject);
            }
            items = null;
        }

        // The parameter of item i; a single item sits at the end, as 0 / 0
        // fails the comparison and the second value is taken.
        public static float ItemParameter(int i, int count)
        {
            float t = (float)i / (count - 1);
            return t < 0.999f ? t : 0.999f;
        }

        public void Place()
        {
            seed = Mathf.Clamp(seed, 0, 100);
            random = new System.Random(seed);
            placement.SetRandomSource(random);
            if (items == null || items.Length == 0 || items.Length != count)
            {
                Respawn();
                return;
            }
            if (spline != null)
                spline.UpdatePath(false);
            for (int i = 0; i < count; ++i)
                PlaceItem(i);
        }

        void PlaceItem(int i)
        {
            float t = ItemParameter(i, count);
            Transform item = items[i].transform;
            Vector3 position;
            Quaternion rotation;
            Quaternion euler = Quaternion.Euler(placement.rotationEuler);
            if (spline != null)
            {
                position = spline.GetPoint(t);
                rotation = placement.fixedRotation ? euler
                    : Quaternion.LookRotation(spline.GetVelocity(t), placement.upVector) * euler;
            }
            else
            {
                position = transform.position;
                rotation = transform.rotation;
            }
            if (placement.offsetEnabled && spline != null && placement.offsetRange != Vector2.zero)
            {
                Vector2 range = placement.offsetRange;
                float v = placement.alternateOffsets ? (i % 2 == 1 ? range.x : range.y)
                    : placement.RandomBetween(range.x, range.y);
                position += rotation * placement.upVector * (v * placement.offsetCurve.Evaluate(t));
            }
            item.position = position;
            item.rotation = rotation;
            Vector3 scale = item.localScale;
            scale.x = placement.StrandWidth(t);
            item.localScale = scale;
            var spawned = items[i] as IHairSpawnItem;
            if (spawned != null)
                spawned.ReceiveSpawnValues(itemValue, itemNumber, itemReference, itemFactor, itemFlagA, itemFlagB, item.gameObject);
        }
    }

    // What a spawned copy is handed; the meaning of the values is the copy's.
    public interface IHairSpawnItem
    {
        void ReceiveSpawnValues(float value, int number, Object reference, float factor, bool flagA, bool flagB, GameObject owner);
    }
}
