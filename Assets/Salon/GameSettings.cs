using VelmoEngine;

namespace KavoSalon
{
    // Values carried across scene loads, and the frame rate, antialiasing and
    // cutting limit chosen once for the device.
    public class GameSettings
    {
        public static GameSettings instance;
        // Build index of the active scene as last reported, and the one before it.
        public static int currentLevel = 0;
        public static int previousLevel = -1;
        public static int hairPointsPerStrand = 18;
        // Written by the menu when it starts.
        public static float screenWidthFactor;
        public static float screenWidthBlend;

        public Gradient currentGradient;
        public int maxCutPieces = 15;
        public string modelResourceName;

        const string kModelResourceName = "SalonCustomer";

        public GameSettings()
        {
            modelResourceName = kModelResourceName;
            if (instance == null)
                instance = this;
        }

        public static GameSettings GetGameSettings()
        {
            if (instance == null)
                new GameSettings().Init();
            return instance;
        }

        public static void SetLevel(int level)
        {
            if (level == currentLevel)
                return;
            previousLevel = currentLevel;
            currentLevel = level;
        }

        // Generations 3 to 8 are old devices.
        public static bool IsLowEnd(int generation)
        {
            return generation >= 3 && generation <= 8;
        }

        public static int FrameRateFor(int generation)
        {
            return IsLowEnd(generation) ? 30 : 60;
        }

        public static int MaxCutPiecesFor(int generation, int standard)
        {
            return IsLowEnd(generation) ? 1 : standard;
        }

        void Init()
        {
            int generation = (int)VelmoEngine.iOS.Device.generation;
            Application.targetFrameRate = FrameRateFor(generation);
            DeviceQualitySettings quality = DeviceQualitySettings.Instance;
            if (quality == null)
                return;
            QualitySettings.antiAliasing = quality.antialiasing;
            maxCutPieces = MaxCutPiecesFor(generation, maxCutPieces);
        }
    }
}
