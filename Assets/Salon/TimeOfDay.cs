using System;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // The game's one clock of local date and time; tests and recorded runs
    // set it (a run through "VELMO_GAME_CLOCK", "yyyy-MM-dd HH:mm").
    public static class GameClock
    {
        public const string kVariable = "VELMO_GAME_CLOCK";
        public static Func<DateTime> now = DefaultNow;

        static DateTime DefaultNow()
        {
            string fixedTime = Environment.GetEnvironmentVariable(kVariable);
            DateTime parsed;
            if (!string.IsNullOrEmpty(fixedTime) &&
                DateTime.TryParseExact(fixedTime, "yyyy-MM-dd HH:mm", System.Globalization.CultureInfo.InvariantCulture,
                                       System.Globalization.DateTimeStyles.None, out parsed))
                return parsed;
            return DateTime.Now;
        }

        public static DateTime Now { get { return now(); } }
    }

    // A day of the year as (day, month).
    [Serializable]
    public class DayOfYear
    {
        public int first;  // day of the month
        public int second; // month, 1..12

        public DayOfYear() {}

        public DayOfYear(int day, int month)
        {
            first = day;
            second = month;
        }
    }

    // A span of days with its own weight; a start later in the year than the
    // end wraps over the year's end.
    [Serializable]
    public class DateRangeRule
    {
        public float value;
        public DayOfYear start = new DayOfYear();
        public DayOfYear end = new DayOfYear();

        static int Key(int month, int day) { return month * 100 + day; }

        public bool Contains(int month, int day)
        {
            int at = Key(month, day);
            int from = Key(start.second, start.first);
            int to = Key(end.second, end.first);
            return from <= to ? from <= at && at <= to : at >= from || at <= to;
        }
    }

    [Serializable]
    public class LookTemplate
    {
        public GameObject look;
    }

    [Serializable]
    public class TimeBand
    {
        public string name;
        public float startHour;
    }

    [Serializable]
    public class WeatherEntry
    {
        public string name;
        public float weight = 1f;
        public float cumulative;
        public DateRangeRule[] dateRules = new DateRangeRule[0];
        public bool enabled = true;

        public float WeightFor(int month, int day)
        {
            if (dateRules != null)
                foreach (DateRangeRule rule in dateRules)
                    if (rule.Contains(month, day))
                        return rule.value;
            return weight;
        }
    }

    // A time band's look: the background mesh, the first material's colour
    // and whether it wants lights.
    public class TimeBandLook : ScriptBehaviour
    {
        public MeshFilter meshSource;
        public Color color = Color.white;
        public bool wantsLights;

        public Mesh mesh { get { return meshSource != null ? meshSource.sharedMesh : null; } }
    }

    public class WeatherLook : ScriptBehaviour
    {
        public Color color = Color.white;
        public bool wantsLights;
    }

    // The salon's window follows the local hour and a bit of weather, chosen
    // by weighted chance and kept for 30 real seconds across visits.
    public class TimeOfDay : ScriptBehaviour
    {
        [HeaderText("Time of day")]
        public TimeBand[] timeBands = new TimeBand[0];
        public string resourcePrefix = "Look ";
        [HeaderText("Weather")]
        public WeatherEntry[] weathers = new WeatherEntry[0];
        // Scene templates of the looks, found by name when the resources hold
        // none of that name.
        public LookTemplate[] lookTemplates = new LookTemplate[0];

        public TimeBandLook bandInstance;
        public WeatherLook weatherInstance;
        public Material materialA;
        public Color savedColorA;
        public Material materialB;
        public Color savedColorB;

        public static int hour = -1;
        public static int day = -1;
        public static int month = -1;
        public static bool lightsOn;
        public static float lastWeatherTime = -1000000f;
        public static WeatherEntry currentWeather;

        public const float kWeatherKeepSeconds = 30f;

        public static void ForceNewWeather()
        {
            lastWeatherTime = -10000f;
        }

        // The band whose start is the last at or before the hour; an hour
        // before every start takes the last band (the one running over midnight).
        public static int ChooseBand(TimeBand[] bands, int atHour)
        {
            if (bands == null || bands.Length == 0)
                return -1;
            for (int i = 0; i < bands.Length; ++i)
                if (bands[i].startHour > atHour)
                    return i == 0 ? bands.Length - 1 : i - 1;
            return bands.Length - 1;
        }

        // Weighted choice with r in [0, total]; an entry weighing 0 or less shares
        // its running total with the entry before it, which is found first.
        public static WeatherEntry ChooseWeather(WeatherEntry[] entries, int atMonth, int atDay, Func<float, float> draw)
        {
            float total = 0f;
            foreach (WeatherEntry entry in entries)
            {
                float w = entry.WeightFor(atMonth, atDay);
                if (w > 0f)
                    total += w;
                entry.cumulative = total;
            }
            float r = draw(total);
            foreach (WeatherEntry entry in entries)
                if (entry.cumulative > 0f && r <= entry.cumulative)
                    return entry;
            return null;
        }

        GameObject LoadLook(string name)
        {
            string path = resourcePrefix + name;
            var loaded = Resources.Load(path, typeof(GameObject)) as GameObject;
            if (loaded != null)
                return loaded;
            foreach (LookTemplate template in lookTemplates)
                if (template.look != null && template.look.name == path)
                    return template.look;
            return null;
        }

        static T Place<T>(GameObject look, Transform parent) where T : Component
        {
            GameObject made = Object.Instantiate(look);
            made.SetActive(true);
            made.transform.SetParent(parent, true);
            made.transform.position = Vector3.zero;
            return made.GetComponent<T>();
        }

        public void Begin(Transform parent)
        {
            MaterialsModule materials = GameController.GetRoot().materialsModule;
            Begin(parent, materials);
        }

        internal void Begin(Transform parent, MaterialsModule materials)
        {
            materialA = materials.materialA;
            materialB = materials.materialB;
            savedColorA = materialA.color;
            savedColorB = materialB.color;
            lightsOn = false;

            DateTime local = GameClock.Now;
            if (hour == -1)
                hour = local.Hour;
            if (day == -1)
                day = local.Day;
            if (month == -1)
                month = local.Month;

            int band = ChooseBand(timeBands, hour);
            if (band >= 0)
            {
                GameObject look = LoadLook(timeBands[band].name);
                if (look != null)
                {
                    bandInstance = Place<TimeBandLook>(look, parent);
                    if (materials.meshFilter != null)
                        materials.meshFilter.sharedMesh = bandInstance.mesh;
                    materialA.color = bandInstance.color;
                    lightsOn |= bandInstance.wantsLights;
                }
            }

            float now = Time.realtimeSinceStartup;
            if (now - lastWeatherTime >= kWeatherKeepSeconds)
            {
                lastWeatherTime = now;
                currentWeather = ChooseWeather(weathers, month, day, total => Random.Range(0f, total));
            }
            if (currentWeather != null)
            {
                GameObject look = LoadLook(currentWeather.name);
                if (look != null)
                {
                    weatherInstance = Place<WeatherLook>(look, parent);
                    Color a = materialA.color;
                    Color w = weatherInstance.color;
                    materialA.color = new Color(a.r * w.r, a.g * w.g, a.b * w.b, a.a * w.a);
                    materialB.color = w;
                    lightsOn |= weatherInstance.wantsLights;
                }
            }
        }

        public void Release()
        {
            hour = day = month = -1;
            if (!Application.isPlaying)
                return;
            if (materialA != null)
                materialA.color = savedColorA;
            if (materialB != null)
                materialB.color = savedColorB;
            materialA = materialB = null;
            if (bandInstance != null)
                Destroy(bandInstance.gameObject);
            if (weatherInstance != null)
                Destroy(weatherInstance.gameObject);
            bandInstance = null;
            weatherInstance = null;
        }
    }
}
