using VelmoEngine;
using VelmoEngine.SocialPlatforms.GameCenter;

namespace VelmoSample
{
    // Signs the player in to the game service at start and logs the answer.
    // This build has no game service: the sign-in is refused at once, which
    // the line says as what it is.
    public class GameServiceSignIn : ScriptBehaviour
    {
        void Start()
        {
            GameCenterPlatform platform = new GameCenterPlatform();
            platform.Authenticate(platform.localUser, signedIn =>
                Debug.Log(signedIn ? "Game service: signed in as " + platform.localUser.userName
                                   : "Game service: offline in this build, not signed in"));
        }
    }
}
