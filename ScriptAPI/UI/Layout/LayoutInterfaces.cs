namespace VelmoEngine.UI
{
    // A component that can say how big its rectangle wants to be. The layout
    // rebuild calls the two compute operations bottom-up before the sizes are
    // read: horizontal for the whole tree first, vertical later. A negative
    // size means this component does not set it.
    public interface ILayoutSizeProvider
    {
        void ComputeHorizontalInput();
        void ComputeVerticalInput();
        float minWidth { get; }
        float preferredWidth { get; }
        float flexibleWidth { get; }
        float minHeight { get; }
        float preferredHeight { get; }
        float flexibleHeight { get; }
        // The higher priority wins among the providers of one rectangle.
        int layoutPriority { get; }
    }

    // A component that sets rectangles; called top-down by the layout rebuild.
    public interface ILayoutDriver
    {
        void ApplyHorizontalLayout();
        void ApplyVerticalLayout();
    }

    // A driver that positions its children: a rectangle carrying an active
    // one makes its children part of its layout.
    public interface ILayoutChildDriver : ILayoutDriver
    {
    }

    // A driver that sizes its own rectangle; runs before the other drivers on it.
    public interface ILayoutSelfDriver : ILayoutDriver
    {
    }

    // A child whose exclusion components all answer true is left out of its
    // parent's layout.
    public interface ILayoutExclusion
    {
        bool ignoreLayout { get; }
    }
}
