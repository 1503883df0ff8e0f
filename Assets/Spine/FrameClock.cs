namespace KavoSalon
{
    // The frame's time as the salon's root last published it, so everything
    // animated in one frame reads the same values.
    public static class FrameClock
    {
        public static float deltaTime;
        public static float time;

        public static void Publish(float frameDeltaTime, float frameTime)
        {
            deltaTime = frameDeltaTime;
            time = frameTime;
        }
    }
}
