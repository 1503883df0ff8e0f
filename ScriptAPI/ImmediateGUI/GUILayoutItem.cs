using System;
using System.Text;

namespace VelmoEngine
{
    // One size override a script passes to a layout call; made by GUILayout's factories.
    public sealed class GUILayoutConstraint
    {
        internal const int kFixedWidth = 0;
        internal const int kFixedHeight = 1;
        internal const int kMinWidth = 2;
        internal const int kMaxWidth = 3;
        internal const int kMinHeight = 4;
        internal const int kMaxHeight = 5;
        internal const int kStretchWidth = 6;
        internal const int kStretchHeight = 7;
        internal const int kSpacing = 13;

        internal int kind;
        internal object value;

        internal GUILayoutConstraint(int kind, object value)
        {
            this.kind = kind;
            this.value = value;
        }
    }

    // A leaf of the layout tree: the sizes it accepts and the rectangle it was placed at.
    internal class GUILayoutItem
    {
        public float minWidth;
        public float maxWidth;
        public float minHeight;
        public float maxHeight;
        public Rect rect = new Rect(0f, 0f, 0f, 0f);
        public int stretchWidth;
        public int stretchHeight;
        GUIStyle m_Style;

        // Depth of the diagnostic text forms.
        internal static int indent;

        public GUILayoutItem(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style)
        {
            this.minWidth = minWidth;
            this.maxWidth = maxWidth;
            this.minHeight = minHeight;
            this.maxHeight = maxHeight;
            this.style = style ?? GUIStyle.none;
        }

        public GUILayoutItem(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style,
                             GUILayoutConstraint[] constraints)
        {
            this.minWidth = minWidth;
            this.maxWidth = maxWidth;
            this.minHeight = minHeight;
            this.maxHeight = maxHeight;
            this.style = style;
            ApplyConstraints(constraints);
        }

        public GUIStyle style
        {
            get { return m_Style; }
            set
            {
                m_Style = value;
                ApplyStyle(value);
            }
        }

        public virtual RectOffset margin { get { return m_Style.margin; } }

        // A plain item's sizes are fixed when it is made.
        public virtual void MeasureWidth() {}
        public virtual void MeasureHeight() {}

        public virtual void PlaceHorizontally(float x, float width)
        {
            rect.x = x;
            rect.width = width;
        }

        public virtual void PlaceVertically(float y, float height)
        {
            rect.y = y;
            rect.height = height;
        }

        // Only the stretch flags: containers take the fixed sizes when they measure.
        public virtual void ApplyStyle(GUIStyle style)
        {
            int stretchX = style.fixedWidth == 0f && style.stretchWidth ? 1 : 0;
            int stretchY = style.fixedHeight == 0f && style.stretchHeight ? 1 : 0;
            stretchWidth = stretchX;
            stretchHeight = stretchY;
            m_Style = style;
        }

        // In order: later constraints see what earlier ones did.
        public virtual void ApplyConstraints(GUILayoutConstraint[] constraints)
        {
            if (constraints == null)
                return;
            foreach (GUILayoutConstraint constraint in constraints)
            {
                int kind = constraint.kind;
                switch (kind)
                {
                case GUILayoutConstraint.kFixedWidth:
                {
                    float v = (float)constraint.value;
                    minWidth = maxWidth = v;
                    stretchWidth = 0;
                    break;
                }
                case GUILayoutConstraint.kFixedHeight:
                {
                    float v = (float)constraint.value;
                    minHeight = maxHeight = v;
                    stretchHeight = 0;
                    break;
                }
                case GUILayoutConstraint.kMinWidth:
                {
                    float v = (float)constraint.value;
                    minWidth = v;
                    if (maxWidth < v)
                        maxWidth = v;
                    break;
                }
                case GUILayoutConstraint.kMaxWidth:
                {
                    float v = (float)constraint.value;
                    maxWidth = v;
                    if (minWidth > v)
                        minWidth = v;
                    stretchWidth = 0;
                    break;
                }
                case GUILayoutConstraint.kMinHeight:
                {
                    float v = (float)constraint.value;
                    minHeight = v;
                    if (maxHeight < v)
                        maxHeight = v;
                    break;
                }
                case GUILayoutConstraint.kMaxHeight:
                {
                    float v = (float)constraint.value;
                    maxHeight = v;
                    if (minHeight > v)
                        minHeight = v;
                    stretchHeight = 0;
                    break;
                }
                case GUILayoutConstraint.kStretchWidth:
                    stretchWidth = (int)constraint.value;
                    break;
                case GUILayoutConstraint.kStretchHeight:
                    stretchHeight = (int)constraint.value;
                    break;
                }
            }
            // A maximum of 0 means no limit and is left alone.
            if (maxWidth != 0f && maxWidth < minWidth)
                maxWidth = minWidth;
            if (maxHeight != 0f && maxHeight < minHeight)
                maxHeight = minHeight;
        }

        internal static string Indentation()
        {
            return new string(' ', indent);
        }

        public override string ToString()
        {
            var text = new StringBuilder(Indentation());
            text.Append(m_Style != null ? m_Style.name : "(no style)").Append(' ').Append(GetType().Name);
            text.Append(" x ").Append(rect.x).Append('-').Append(rect.x + rect.width);
            text.Append(" y ").Append(rect.y).Append('-').Append(rect.y + rect.height);
            text.Append("   w ").Append(minWidth).Append("..").Append(maxWidth);
            if (stretchWidth != 0)
                text.Append(" +");
            text.Append(", h ").Append(minHeight).Append("..").Append(maxHeight);
            if (stretchHeight != 0)
                text.Append(" +");
            return text.ToString();
        }
    }

    // An item of word-wrapped content: its height follows the width it was placed at.
    internal sealed class GUILayoutWrapItem : GUILayoutItem
    {
        GUIContent m_Content;
        float m_ForcedMinHeight;
        float m_ForcedMaxHeight;

        public GUILayoutWrapItem(GUIStyle style, GUIContent content, GUILayoutConstraint[] constraints)
            : base(0f, 0f, 0f, 0f, style)
        {
            m_Content = new GUIContent(content);
            ApplyConstraints(constraints);
            m_ForcedMinHeight = minHeight;
            m_ForcedMaxHeight = maxHeight;
        }

        public override void MeasureWidth()
        {
            if (minWidth != 0f && maxWidth != 0f)
                return;
            float min, max;
            style.CalcMinMaxWidth(m_Content, out min, out max);
            if (minWidth == 0f)
                minWidth = min;
            if (maxWidth == 0f)
                maxWidth = max;
        }

        public override void MeasureHeight()
        {
            if (m_ForcedMinHeight != 0f && m_ForcedMaxHeight != 0f)
                return;
            float height = style.CalcHeight(m_Content, rect.width);
            minHeight = m_ForcedMinHeight == 0f ? height : m_ForcedMinHeight;
            maxHeight = m_ForcedMaxHeight == 0f ? height : m_ForcedMaxHeight;
        }
    }
}
