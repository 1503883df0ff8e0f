using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class CharacterTouchTests
    {
        static IEnumerator Done() { yield break; }

        // A character stand-in whose animation records its calls, at rest
        // and never locked, with both hold groups.
        static SalonCharacter Character(GameTestContext context, RecordingAnimationPlayer player, System.Func<float> clock)
        {
            SalonCharacter character = context.Make("Touched Character").AddComponent<SalonCharacter>();
            CharacterAnimation animation = character.animation;
            animation.player = player;
            animation.clock = clock;
            animation.inSalon = false;
            var entries = new List<KeyValuePair<int, string>>();
            foreach (int role in new[] { 1, 23, 24, 25, 33, 34, 35 })
                entries.Add(new KeyValuePair<int, string>(role, "r" + role));
            animation.BuildClipGroups(entries, null, null);
            animation.Update(1f / 30f, 1f / 30f);
            player.calls.Clear();
            return character;
        }

        [GameTest]
        static IEnumerator OnlyALongPressHoldsAndItsReleaseEndsTheHold(GameTestContext context)
        {
            float now = 10f;
            var player = new RecordingAnimationPlayer();
            SalonCharacter character = Character(context, player, () => now);
            CharacterHoldHandler handler = context.Make("Hold Handler").AddComponent<CharacterHoldHandler>();
            handler.character = character;
            handler.clock = () => now;

            handler.Began(null);
            now += 0.4f;
            handler.Moved(null);
            handler.Ended(null);
            Check.AreEqual(0, player.calls.Count, "a short press plays nothing");
            Check.AreEqual(0, character.animation.state, "and holds nothing");

            handler.Began(null);
            now += 0.6f;
            handler.Moved(null);
            handler.Moved(null);
            Check.AreEqual("xq r33 PlayNow 0.2,pq r34 CompleteOthers", string.Join(",", player.calls.ToArray()), "a long one starts the hold once");
            Check.IsTrue(character.animation.holdBActive && character.animation.state == 11, "hold B is on");
            handler.Ended(null);
            Check.IsTrue(!character.animation.holdBActive && character.animation.state == 0, "the release ends it");
            Check.AreEqual("xq r35 PlayNow 0.3", player.calls[2], "with its end clip");
            return Done();
        }

        [GameTest]
        static IEnumerator TheHeadPicksTheFacialHairToolUntilItGrowsThenHintsOnce(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                f.hair.BuildHair();
                HairStrand beard = f.Strand(1);
                beard.isKind1 = true;
                beard.length = 0f;
                float now = 3f;
                var body = new RecordingAnimationPlayer();
                SalonCharacter character = Character(context, body, () => now);
                character.hair = f.hair;

                HeadTouchHandler head = context.Make("Head Handler").AddComponent<HeadTouchHandler>();
                var player = new RecordingAnimationPlayer();
                var selected = new List<int>();
                int sounds = 0;
                head.player = player;
                head.selectTool = selected.Add;
                head.playSound = sound => ++sounds;
                head.clock = () => now;
                head.defaultTool = 4;
                head.Bind(character);
                Check.IsTrue(!head.pendingSelect, "nothing grown: nothing waits to be selected");

                for (int touch = 0; touch < 2; ++touch)
                {
                    head.Began(null);
                    head.Ended(null);
                }
                Check.AreEqual("19,19", string.Join(",", selected.ConvertAll(t => t.ToString()).ToArray()), "each touch picks tool 19");
                Check.IsTrue(head.armed && player.calls.Count == 0 && sounds == 0, "no hint yet");

                beard.length = 0.2f;
                head.Began(null);
                head.Moved(null);
                head.Ended(null);
                head.Began(null);
                head.Ended(null);
                Check.AreEqual(2, selected.Count, "grown: no more tool 19");
                Check.AreEqual("xf Head Hint In 0.3,pq Head Hint Loop CompleteOthers", string.Join(",", player.calls.ToArray()), "the hint plays once");
                Check.AreEqual(1, sounds, "with its sound");
                Check.IsTrue(!head.armed, "and stays disarmed while the hair is grown");

                // Shaved off again: the release offers the tool and re-arms.
                beard.length = 0f;
                head.Began(null);
                head.Ended(null);
                Check.IsTrue(head.armed, "re-armed");
                Check.AreEqual("xf Head Hint In 0.3,pq Head Hint Loop CompleteOthers,xf Head Offer In 0.3,pq Head Offer Loop CompleteOthers",
                               string.Join(",", player.calls.ToArray()), "the offer plays");

                // A character met with its beard grown waits to offer the default tool.
                beard.length = 0.5f;
                head.Bind(character);
                Check.IsTrue(head.pendingSelect && head.currentTool == HeadTouchHandler.kNoTool, "a selection is pending");
                head.Began(null);
                player.playing.Add(HeadTouchHandler.kHintLoop);
                head.Moved(null);
                Check.IsTrue(!head.pendingSelect && head.currentTool == 4 && selected[selected.Count - 1] == 4,
                             "the hint's loop offers the default tool");

                now += 1f;
                head.Moved(null);
                Check.IsTrue(character.animation.holdAActive, "a long press on the head starts hold A");
                head.Ended(null);
                Check.IsTrue(!character.animation.holdAActive, "its release ends it");
            }
            return Done();
        }

        [GameTest]
        static IEnumerator HeadButtonsWhileArmedOnlyStartTheDemonstration(GameTestContext context)
        {
            HeadTouchHandler head = context.Make("Head Buttons").AddComponent<HeadTouchHandler>();
            var selected = new List<int>();
            int demos = 0;
            head.selectTool = selected.Add;
            head.startDemo = () => ++demos;
            head.headTools = new[] { 19, 20 };
            head.ButtonPressed(20, true);
            Check.IsTrue(demos == 0 && selected.Count == 0, "armed, no tool 19 current: nothing");
            head.currentTool = HeadTouchHandler.kFacialHairTool;
            head.ButtonPressed(20, true);
            Check.IsTrue(demos == 1 && selected.Count == 0, "with tool 19 current: its demonstration");
            head.ButtonPressed(7, false);
            Check.IsTrue(selected.Count == 0 && head.currentTool == 19, "a disabled button selects nothing");
            head.armed = false;
            head.ButtonPressed(20, true);
            Check.IsTrue(selected.Count == 1 && selected[0] == 20 && head.currentTool == 20, "disarmed, a head button selects its tool");
            return Done();
        }

        [GameTest]
        static IEnumerator PiecesCycleThroughTheirPoolAndPlayBackFromTheirEnd(GameTestContext context)
        {
            GameObject template = context.Make("Piece Template");
            template.transform.position = new Vector3(1f, 2f, 3f);
            Transform parent = context.Make("Piece Parent").transform;
            template.transform.parent = parent;
            template.AddComponent<MeshFilter>();
            template.AddComponent<Animation>();
            AnimatedMeshPiece prefab = template.AddComponent<AnimatedMeshPiece>();
            prefab.meshFilter = template.GetComponent<MeshFilter>();
            prefab.animation = template.GetComponent<Animation>();
            AnimatedMeshPiecePool pool = context.Make("Piece Pool").AddComponent<AnimatedMeshPiecePool>();
            pool.prefab = prefab;
            Mesh first = context.Keep(new Mesh()), second = context.Keep(new Mesh());
            pool.Init(first);
            foreach (AnimatedMeshPiece piece in pool.pieces)
                context.Keep(piece.gameObject);
            Check.AreEqual(10, pool.pieces.Length, "ten pieces");
            Check.IsTrue(!template.activeSelf, "the template is put away");
            Check.IsTrue(pool.pieces[0].gameObject.activeSelf && pool.pieces[0].meshFilter.sharedMesh == first, "the first shows the mesh");
            Check.IsTrue(!pool.pieces[1].gameObject.activeSelf, "the others wait");
            Check.IsTrue(pool.pieces[3].transform.parent == parent && pool.pieces[3].transform.position == template.transform.position,
                         "copies hang where the template does");

            for (int i = 0; i < 10; ++i)
                pool.Next(second);
            Check.AreEqual(0, pool.current, "ten steps come back to the first piece");
            Check.IsTrue(pool.pieces[0].meshFilter.sharedMesh == second && pool.pieces[0].gameObject.activeSelf && !pool.pieces[0].hiding,
                         "shown again with the new mesh");
            Check.IsTrue(pool.pieces[9].hiding, "the one before hides");
            pool.pieces[9].StepHiding();
            Check.IsTrue(!pool.pieces[9].gameObject.activeSelf && !pool.pieces[9].hiding, "and goes once its clip has stopped");

            AnimatedMeshPiece single = context.Make("Single Piece").AddComponent<AnimatedMeshPiece>();
            var player = new RecordingAnimationPlayer();
            single.player = player;
            single.PlayBackwards();
            Check.Near(-0.35f, player.speeds[AnimatedMeshPiece.kShowClip], 1e-6f, "backwards, slowly");
            Check.AreEqual(1f, player.times[AnimatedMeshPiece.kShowClip], "a stopped piece starts from its end");
            Check.AreEqual("play " + AnimatedMeshPiece.kShowClip, player.calls[0], "and plays");
            player.playing.Add(AnimatedMeshPiece.kShowClip);
            player.times.Clear();
            single.PlaySlow();
            Check.Near(0.5f, player.speeds[AnimatedMeshPiece.kShowClip], 1e-6f, "half speed");
            single.PlayBackwards();
            Check.IsTrue(player.times.Count == 0 && player.calls.Count == 1, "a playing piece turns where it is");
            return Done();
        }

        [GameTest]
        static IEnumerator ACutPieceComesFromThePoolAndAWaitingOneOnALaterFrame(GameTestContext context)
        {
            CutHairPiece template = context.Make("Cut Piece Template").AddComponent<CutHairPiece>();
            Transform parent = context.Make("Cut Pieces").transform;
            var pool = new ObjectPool<CutHairPiece>(template, 1, parent, false);
            foreach (PoolEntry<CutHairPiece> entry in pool.entries)
                context.Keep(entry.instance.gameObject);
            HairDriver hair = context.Make("Cut Hair").AddComponent<HairDriver>();
            HairStrand strand = context.Make("Cut Strand").AddComponent<HairStrand>();

            var request = new CutPieceRequest(hair, strand, 7, 0.125f, 0.25f, 0.5f, 0.75f);
            CutHairPiece piece = request.Spawn(pool);
            Check.IsTrue(piece != null && piece == pool.entries[0].instance, "the pool's piece is handed out");
            Check.IsTrue(piece.hair == hair && piece.strand == strand && piece.pointIndex == 7, "set up with the hair, strand and point");
            Check.AreEqual("0.125 0.25 0.5 0.75", piece.uMin + " " + piece.vMin + " " + piece.uMax + " " + piece.vMax, "and the texture rectangle");
            Check.IsTrue(new CutPieceRequest(hair, strand, 3, 0f, 0f, 1f, 1f).Spawn(pool) == null, "an empty pool gives none");
            Check.AreEqual(7, piece.pointIndex, "a failed spawn leaves the handed-out piece alone");

            int frame = 40;
            var spawned = new List<CutPieceRequest>();
            hair.frameCount = () => frame;
            hair.spawnCutPiece = r => { spawned.Add(r); return piece; };
            hair.RequestCutPiece(request);
            Check.IsTrue(hair.SpawnPendingCutPiece() == null && spawned.Count == 0, "not on the frame that asked");
            var newer = new CutPieceRequest(hair, strand, 9, 0f, 0f, 1f, 1f);
            hair.RequestCutPiece(newer);
            frame = 41;
            Check.IsTrue(hair.SpawnPendingCutPiece() == piece, "the next frame spawns it");
            Check.IsTrue(spawned.Count == 1 && spawned[0] == newer, "only the one request kept, the newer");
            frame = 42;
            Check.IsTrue(hair.SpawnPendingCutPiece() == null && spawned.Count == 1, "and only once");
            return Done();
        }
    }
}
