using System.Collections.Generic;
using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // The salon frame benchmark's view into the game: the game's behaviours
    // switched off and back on, the customer's strand count, whether the comb
    // is at work and a signature of the hair's ribbon vertices. Every method
    // takes one unused argument, so the bench calls them all one way.
    public static class SalonFrameLoop
    {
        static readonly List<Behaviour> s_Switched = new List<Behaviour>();

        // Every enabled behaviour of the game's assembly is switched off (the
        // engine's and the UI library's stay on, so the scene draws the
        // same); answers how many.
        public static int DisableGameBehaviours(int unused)
        {
            var game = typeof(GameController).Assembly;
            foreach (ScriptBehaviour behaviour in Object.FindObjectsOfType<ScriptBehaviour>())
                if (behaviour.enabled && behaviour.GetType().Assembly == game)
                {
                    behaviour.enabled = false;
                    s_Switched.Add(behaviour);
                }
            return s_Switched.Count;
        }

        // The behaviours switched off last, on again in the same order.
        public static int RestoreGameBehaviours(int unused)
        {
            int count = s_Switched.Count;
            foreach (Behaviour behaviour in s_Switched)
                if (behaviour != null)
                    behaviour.enabled = true;
            s_Switched.Clear();
            return count;
        }

        static HairDriver CustomerHair()
        {
            GameController root = GameController.GetRoot();
            SalonCharacter customer = root != null ? root.CurrentCharacter() : null;
            return customer != null ? customer.hair : null;
        }

        public static int CustomerStrands(int unused)
        {
            HairDriver hair = CustomerHair();
            return hair != null ? hair.strands.Count : -1;
        }

        public static int ScreenWidth(int unused) { return Screen.width; }
        public static int ScreenHeight(int unused) { return Screen.height; }

        // The id of the tool in hand, -1 without one.
        public static int SelectedTool(int unused)
        {
            GameController root = GameController.GetRoot();
            return root != null && root.toolRack.HasSelectedTool() ? root.toolRack.CurrentToolId() : -1;
        }

        // 1 while the comb is the tool in hand and at work.
        public static int CombAtWork(int unused)
        {
            GameController root = GameController.GetRoot();
            if (root == null || !root.toolRack.HasSelectedTool())
                return 0;
            return root.toolRack.SelectedTool is CombTool && root.toolRack.IsSelectedToolWorking() ? 1 : 0;
        }

        // A hash of the customer's ribbon vertices as last uploaded.
        public static int HairSignature(int unused)
        {
            HairDriver hair = CustomerHair();
            if (hair == null || hair.hairMesh == null || hair.hairMesh.GetMeshHolder() == null)
                return 0;
            Vector3[] vertices = hair.hairMesh.GetMeshHolder().mesh.vertices;
            unchecked
            {
                int hash = (int)2166136261u;
                foreach (Vector3 v in vertices)
                {
                    hash = (hash ^ v.x.GetHashCode()) * 16777619;
                    hash = (hash ^ v.y.GetHashCode()) * 16777619;
                }
                return hash;
            }
        }
    }
}
