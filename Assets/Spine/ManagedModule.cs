using VelmoEngine;

namespace KavoSalon
{
    // A plain object owned by a managed component: it follows its owner's
    // phases (and guard). There is no destroy hook: a module is never told
    // that its owner went away.
    public class ManagedModule
    {
        public ManagedBehaviour owner;
        public Transform ownerTransform;

        public virtual void OnAttach() {}
        public virtual void OnModuleStart() {}
        public virtual void OnModuleFirstFrame() {}
        public virtual void OnModuleUpdate() {}
        public virtual void OnModuleLateUpdate() {}
        public virtual void OnModuleTick() {}

        public static void Log(object message)
        {
            Debug.Log(message);
        }
    }
}
