using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The base of the game's components: the scene's root drives them through
    // the phases below; they override only the seven hooks. The engine's awake
    // runs their start-up (initialise, then start), so a component added at
    // run time is registered at once; its destroy leaves the root's list.
    [EditModeExecution]
    public class ManagedBehaviour : ScriptBehaviour
    {
        public List<ManagedModule> modules;
        public Transform cachedTransform;

        // Outside play only the initialisation runs.
        internal static bool IsPlaying
        {
            get { return !outsidePlay && Application.isPlaying; }
        }

        // Set by tests to run a component as outside play.
        internal static bool outsidePlay;

        protected internal virtual void ManagedInit()
        {
            cachedTransform = transform;
            modules = new List<ManagedModule>();
            RootRegistry.AddListener(this);
            OnManagedInit();
        }

        protected internal virtual void ManagedStart()
        {
            OnManagedStart();
            for (int i = 0; i < modules.Count; ++i)
                modules[i].OnModuleStart();
        }

        protected internal virtual void ManagedFirstFrame()
        {
            OnManagedFirstFrame();
            for (int i = 0; i < modules.Count; ++i)
                modules[i].OnModuleFirstFrame();
        }

        // The phases below skip a disabled component and one whose own object
        // is switched off (its own flag, not its activity in the hierarchy).
        bool Guard()
        {
            return enabled && gameObject.activeSelf;
        }

        protected internal virtual void ManagedUpdate()
        {
            if (!Guard())
                return;
            OnManagedUpdate();
            for (int i = 0; i < modules.Count; ++i)
                modules[i].OnModuleUpdate();
        }

        protected internal virtual void ManagedLateUpdate()
        {
            if (!Guard())
                return;
            OnManagedLateUpdate();
            for (int i = 0; i < modules.Count; ++i)
                modules[i].OnModuleLateUpdate();
        }

        protected internal virtual void ManagedTick()
        {
            if (!Guard())
                return;
            OnManagedTick();
            for (int i = 0; i < modules.Count; ++i)
                modules[i].OnModuleTick();
        }

        protected virtual void OnManagedInit() {}
        protected virtual void OnManagedStart() {}
        protected virtual void OnManagedFirstFrame() {}
        protected virtual void OnManagedUpdate() {}
        protected virtual void OnManagedLateUpdate() {}
        protected virtual void OnManagedTick() {}
        protected virtual void OnManagedDestroy() {}

        // Attaches (again): OnAttach runs on every call; the module is listed once.
        public void AddModule(ManagedModule module)
        {
            module.owner = this;
            module.ownerTransform = transform;
            module.OnAttach();
            if (!modules.Contains(module))
                modules.Add(module);
        }

        // The module in the field, made on first use, attached (again).
        public T GetModule<T>(ref T field) where T : ManagedModule, new()
        {
            if (field == null)
                field = new T();
            AddModule(field);
            return field;
        }

        // The owner's child part in the slot, made and attached when the slot is empty.
        public static T EnsureChild<T>(ManagedBehaviour owner, ref T slot) where T : ManagedModule, new()
        {
            if (slot == null)
            {
                slot = new T();
                owner.AddModule(slot);
            }
            return slot;
        }

        protected virtual void Awake()
        {
            ManagedInit();
            if (IsPlaying)
                ManagedStart();
        }

        void OnDestroy()
        {
            OnManagedDestroy();
            RootRegistry.RemoveListener(this);
        }
    }
}
