using System;
using System.Collections.Generic;
using KavoGrowTool;
using VelmoEngine;

namespace KavoSalon
{
    // The game's own analytics events, sent through the services' analytics
    // with their prefix, and the frame rate sampled for the pause report.
    public class GameAnalytics : Singleton<GameAnalytics>
    {
        public const string kCharacterChosenEvent = "Character Chosen";
        public const string kPhotoEvent = "Photo Taken";
        public const string kAverageFrameRateEvent = "Average Frame Rate";
        public const string kMinFrameRateEvent = "Minimum Frame Rate";
        public const string kCharacterKey = "character";
        public const string kStyleKey = "style";
        public const string kClothKey = "cloth";
        public const string kAverageKey = "fps";
        public const string kMinimumKey = "fps_tool";
        public const string kNoStyle = "No Style";
        public const string kNoCloth = "No Cloth";
        public const string kSeparator = " / ";
        const int kKept = 32;

        public struct Event
        {
            public string name;
            public Dictionary<string, object> properties;
        }

        // The newest events, last at the end, for the developer views and tests.
        public static readonly List<Event> recorded = new List<Event>();
        // Where events go; tests replace it.
        public static Action<string, Dictionary<string, object>> send =
            (name, properties) => ServicesFacade.TrackAnalyticsEvent(name, properties, true);

        [NonSerialized] public bool sampling;
        [NonSerialized] public float startDelay = 1f;
        [NonSerialized] public float samplingStartTime;
        [NonSerialized] public float sampleInterval = 0.5f;
        [NonSerialized] public float rateSum;
        [NonSerialized] public int frameCount;
        [NonSerialized] public float timeToNextSample;
        [NonSerialized] public List<int> samples = new List<int>();
        [NonSerialized] public int minFrameRate = 60;

        public static void TrackEvent(string name, Dictionary<string, object> properties)
        {
            if (recorded.Count == kKept)
                recorded.RemoveAt(0);
            recorded.Add(new Event { name = name, properties = properties });
            send(name, properties);
        }

        public static void TrackEvent(string name, string key, object value)
        {
            TrackEvent(name, new Dictionary<string, object> { { key, value } });
        }

        public static void TrackCharacterChosen()
        {
            SalonCharacter character = ChosenCharacter.character;
            if (character == null)
                return;
            CharacterRequest request = ChosenCharacter.request;
            HairStylePreset preset = request != null ? request.stylePreset : null;
            TrackEvent(kCharacterChosenEvent, new Dictionary<string, object> {
                { kCharacterKey, character.name },
                { kStyleKey, preset != null ? preset.name : kNoStyle } });
        }

        public static void TrackPhotoTaken()
        {
            SalonCharacter character = ChosenCharacter.character;
            if (character == null)
                return;
            GameController root = GameController.GetRoot();
            SalonCharacter customer = root != null ? root.CurrentCharacter() : null;
            ClothItem cloth = customer != null ? customer.cloth.CurrentItem : null;
            TrackEvent(kPhotoEvent, new Dictionary<string, object> {
                { kCharacterKey, character.name },
                { kClothKey, cloth != null ? cloth.name : kNoCloth } });
        }

        public void ReportAverageFrameRate()
        {
            TrackEvent(kAverageFrameRateEvent, kAverageKey, AverageFrameRate());
        }

        public void ReportMinFrameRate()
        {
            GameController root = GameController.GetRoot();
            if (root == null)
                return;
            HairTool tool = root.toolRack.SelectedTool;
            string kind = tool != null ? tool.GetType().Name : "";
            TrackEvent(kMinFrameRateEvent, kMinimumKey, minFrameRate + kSeparator + kind);
        }

        public static void StartSampling()
        {
            if (Instance != null)
                Instance.StartSampling(1f);
        }

        public void StartSampling(float delay)
        {
            startDelay = delay;
            samplingStartTime = Time.time;
            timeToNextSample = sampleInterval;
            sampling = true;
        }

        public static void StopSampling()
        {
            if (Instance != null)
                Instance.sampling = false;
        }

        public int AverageFrameRate()
        {
            if (samples.Count == 0)
                return 0;
            int sum = 0;
            foreach (int s in samples)
                sum += s;
            return sum / samples.Count;
        }

        public int MinFrameRate() { return minFrameRate; }

        void Update()
        {
            Sample(Time.time, Time.deltaTime, Time.timeScale);
        }

        // One frame of the sampling at game time now.
        public void Sample(float now, float deltaTime, float timeScale)
        {
            if (!sampling || now <= samplingStartTime + startDelay || deltaTime <= 0f)
                return;
            timeToNextSample -= deltaTime;
            rateSum += timeScale / deltaTime;
            frameCount += 1;
            if (timeToNextSample > 0f)
                return;
            int sample = Mathf.RoundToInt(rateSum / frameCount);
            samples.Add(sample);
            if (sample < minFrameRate)
                minFrameRate = sample;
            timeToNextSample = sampleInterval;
            rateSum = 0f;
            frameCount = 0;
        }

        internal void OnApplicationPause(bool pausing)
        {
            if (!pausing)
                return;
            ReportAverageFrameRate();
            ReportMinFrameRate();
        }
    }
}
