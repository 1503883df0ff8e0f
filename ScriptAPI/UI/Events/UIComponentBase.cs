using VelmoEngine;

namespace VelmoEngine.UI
{
    // The base of every UI component: the engine's lifecycle messages and the
    // rect-transform, animation and canvas notifications as overridable
    // entry points, and a common activity test. Subclasses call the base.
    public abstract class UIComponentBase : ScriptBehaviour
    {
        protected UIComponentBase() {}

        protected virtual void Awake() {}
        protected virtual void OnEnable() {}
        protected virtual void Start() {}
        protected virtual void OnDisable() {}
        protected virtual void OnDestroy() {}

        // Enabled and on a game object active in the hierarchy.
        public virtual bool IsActive()
        {
            return isActiveAndEnabled;
        }

        protected virtual void OnRectTransformDimensionsChange() {}
        protected virtual void OnBeforeTransformParentChanged() {}
        protected virtual void OnTransformParentChanged() {}
        protected virtual void OnDidApplyAnimationProperties() {}
        protected virtual void OnCanvasGroupChanged() {}
        protected virtual void OnCanvasHierarchyChanged() {}

        // True once the engine object is gone, while this script object lives on.
        public bool IsDestroyed()
        {
            return this == null;
        }
    }
}
