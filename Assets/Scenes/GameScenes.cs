namespace KavoSalon
{
    // The game's scenes by build index; every scene change loads the next or
    // the previous one.
    public static class GameScenes
    {
        public const int Loader = 0;
        public const int Menu = 1;
        public const int Salon = 2;
        public const int Count = 3;
    }
}
