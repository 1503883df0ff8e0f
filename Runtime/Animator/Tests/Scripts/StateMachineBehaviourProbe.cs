// State-machine behaviours for the message tests: each logs what it got.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using VelmoEngine;
using VelmoEngine.Experimental.Director;

namespace VelmoBehaviourProbe
{
    public static class Log
    {
        static readonly List<string> s_Lines = new List<string>();

        public static void Add(string line)
        {
            s_Lines.Add(line);
        }

        // Everything logged since the last call, joined by "|".
        public static string Take()
        {
            string all = string.Join("|", s_Lines.ToArray());
            s_Lines.Clear();
            return all;
        }
    }

    public static class Native
    {
        // Takes the controller away from the playable sending the message.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Unbind();
    }

    public class WithPlayable : StateMachineBehaviour
    {
        public override void OnStateEnter(Animator animator, AnimatorStateInfo state, int layer, AnimatorControllerPlayable playable)
        {
            Log.Add("four " + layer + (playable == null ? " none" : " playable"));
        }
    }

    public class Plain : StateMachineBehaviour
    {
        public override void OnStateEnter(Animator animator, AnimatorStateInfo state, int layer)
        {
            Log.Add("three " + layer);
        }

        public override void OnStateExit(Animator animator, AnimatorStateInfo state, int layer)
        {
            Log.Add("exit " + layer);
        }

        public override void OnStateMachineEnter(Animator animator, int stateMachine)
        {
            Log.Add("machine " + stateMachine);
        }
    }

    public class IKListener : StateMachineBehaviour
    {
        public override void OnStateIK(Animator animator, AnimatorStateInfo state, int layer)
        {
            Log.Add("ik " + layer);
        }
    }

    public class Thrower : StateMachineBehaviour
    {
        public override void OnStateEnter(Animator animator, AnimatorStateInfo state, int layer)
        {
            Log.Add("throw");
            throw new InvalidOperationException("from a behaviour");
        }
    }

    public class WrongSignature : StateMachineBehaviour
    {
        void OnStateEnter(Animator animator, AnimatorStateInfo state, float layer)
        {
            Log.Add("float");
        }
    }

    public class Unbinder : StateMachineBehaviour
    {
        public override void OnStateEnter(Animator animator, AnimatorStateInfo state, int layer)
        {
            Log.Add("unbind");
            Native.Unbind();
        }

        public override void OnStateMachineEnter(Animator animator, int stateMachine)
        {
            Log.Add("unbind machine");
            Native.Unbind();
        }
    }
}

namespace VelmoBehaviourProbe
{
    [SharedBetweenAnimators]
    public class Shared : StateMachineBehaviour
    {
        public override void OnStateEnter(Animator animator, AnimatorStateInfo state, int layer)
        {
            Log.Add("shared " + layer);
        }
    }
}
