using VelmoEngine;
using VelmoEngine.SocialPlatforms.GameCenter;

namespace VelmoSample
{
    // Signs the player in to the game service at start and logs the answer
    // (on this host no service exists: the sign-in fails at once).
    public class GameServiceSignIn : ScriptBehaviour
    {
        void Start()
        {
            GameCenterPlatform platform = new GameCenterPlatform();
            platform.Authenticate(platform.localUser, signedIn =>
                Debug.Log(signedIn ? "Game service: signed in as " + platform.localUser.userName
                                   : "Game service: sign-in failed"));
        }
    }
}
