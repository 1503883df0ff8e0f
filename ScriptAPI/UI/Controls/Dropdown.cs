using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // The row of one option in the shown list, placed on the template's item.
    public class DropdownRow : ScriptBehaviour, IPointerEnterReceiver, ICancelReceiver
    {
        [SerializeField] Text m_Text;
        [SerializeField] Image m_Image;
        [SerializeField] RectTransform m_RectTransform;
        [SerializeField] Toggle m_Toggle;

        public Text text { get { return m_Text; } set { m_Text = value; } }
        public Image image { get { return m_Image; } set { m_Image = value; } }
        public RectTransform rectTransform { get { return m_RectTransform; } set { m_RectTransform = value; } }
        public Toggle toggle { get { return m_Toggle; } set { m_Toggle = value; } }

        // Hovering moves the selection.
        public virtual void ReceivePointerEnter(PointerEventRecord eventData)
        {
            EventSystem system = EventSystem.current;
            if (system != null)
                system.SelectObject(gameObject, system.sharedBaseRecord);
        }

        public virtual void ReceiveCancel(EventRecordBase eventData)
        {
            Dropdown dropdown = GetComponentInParent<Dropdown>();
            if (dropdown != null)
                dropdown.Hide();
        }
    }

    // Shows the caption of its current option; a click or submit opens a
    // list of every option, built from an inactive template, in a canvas of
    // its own above everything, with a transparent blocker behind it that
    // closes the list on a click anywhere else. Choosing an item sets the
    // value and closes the list.
    [ComponentMenu("UI/Dropdown", 35)]
    [RequiredComponents(typeof(RectTransform))]
    public class Dropdown : Selectable, IPointerClickReceiver, ISubmitReceiver, ICancelReceiver
    {
        [Serializable]
        public class DropdownOption
        {
            [SerializeField] string m_Text;
            [SerializeField] Sprite m_Image;

            public DropdownOption() {}
            public DropdownOption(string text) { m_Text = text; }
            public DropdownOption(Sprite image) { m_Image = image; }
            public DropdownOption(string text, Sprite image)
            {
                m_Text = text;
                m_Image = image;
            }

            public string text { get { return m_Text; } set { m_Text = value; } }
            public Sprite image { get { return m_Image; } set { m_Image = value; } }
        }

        [Serializable]
        public class DropdownOptionList
        {
            [SerializeField] List<DropdownOption> m_Options = new List<DropdownOption>();

            public List<DropdownOption> options { get { return m_Options; } set { m_Options = value; } }
        }

        [Serializable]
        public class DropdownValueEvent : PersistentEvent<int> {}

        const float kFadeSeconds = 0.15f;
        const int kListSortingOrder = 30000;
        const string kListName = "Option List";
        const string kBlockerName = "List Blocker";
        const string kItemNamePrefix = "Row ";
        const string kItemNameSeparator = " - ";

        static readonly DropdownOption s_NoOption = new DropdownOption();

        [SerializeField] RectTransform m_Template;
        [SerializeField] Text m_CaptionText;
        [SerializeField] Image m_CaptionImage;
        [SerializeField] Text m_ItemText;
        [SerializeField] Image m_ItemImage;
        [SerializeField] int m_Value;
        [SerializeField] DropdownOptionList m_Options = new DropdownOptionList();
        [SerializeField] DropdownValueEvent m_OnValueChanged = new DropdownValueEvent();

        [NonSerialized] GameObject m_ShownList;
        [NonSerialized] GameObject m_Blocker;
        [NonSerialized] readonly List<DropdownRow> m_Items = new List<DropdownRow>();
        [NonSerialized] UITweenRunner<ScalarTween> m_FadeRunner;
        [NonSerialized] bool m_TemplateValid;

        protected Dropdown() {}

        public RectTransform template
        {
            get { return m_Template; }
            set { m_Template = value; RefreshCaption(); }
        }

        public Text captionText
        {
            get { return m_CaptionText; }
            set { m_CaptionText = value; RefreshCaption(); }
        }

        public Image captionImage
        {
            get { return m_CaptionImage; }
            set { m_CaptionImage = value; RefreshCaption(); }
        }

        public Text itemText
        {
            get { return m_ItemText; }
            set { m_ItemText = value; RefreshCaption(); }
        }

        public Image itemImage
        {
            get { return m_ItemImage; }
            set { m_ItemImage = value; RefreshCaption(); }
        }

        public List<DropdownOption> options
        {
            get { return m_Options.options; }
            set { m_Options.options = value; RefreshCaption(); }
        }

        public DropdownValueEvent onValueChanged
        {
            get { return m_OnValueChanged; }
            set { m_OnValueChanged = value; }
        }

        // Out-of-range values clamp; while playing, the same value or an
        // empty list changes nothing.
        public int value
        {
            get { return m_Value; }
            set
            {
                if (Application.isPlaying && (value == m_Value || options.Count == 0))
                    return;
                m_Value = Mathf.Clamp(value, 0, options.Count - 1);
                RefreshCaption();
                m_OnValueChanged.Invoke(m_Value);
            }
        }

        // Whether the list (open or still fading out) exists.
        public bool isListShown
        {
            get { return m_ShownList != null; }
        }

        protected override void Awake()
        {
            base.Awake();
            m_FadeRunner = new UITweenRunner<ScalarTween>();
            m_FadeRunner.Init(this);
            if (m_CaptionImage != null)
                m_CaptionImage.enabled = m_CaptionImage.sprite != null;
            if (m_Template != null)
                m_Template.gameObject.SetActive(false);
        }

        public void RefreshCaption()
        {
            List<DropdownOption> list = options;
            DropdownOption shown = list.Count == 0 ? s_NoOption : list[Mathf.Clamp(m_Value, 0, list.Count - 1)];
            if (m_CaptionText != null)
                m_CaptionText.text = shown.text ?? string.Empty;
            if (m_CaptionImage != null)
            {
                m_CaptionImage.sprite = shown.image;
                m_CaptionImage.enabled = m_CaptionImage.sprite != null;
            }
        }

        public void AddOptions(List<DropdownOption> added)
        {
            options.AddRange(added);
            RefreshCaption();
        }

        public void AddOptions(List<string> added)
        {
            for (int i = 0; i < added.Count; i++)
                options.Add(new DropdownOption(added[i]));
            RefreshCaption();
        }

        public void AddOptions(List<Sprite> added)
        {
            for (int i = 0; i < added.Count; i++)
                options.Add(new DropdownOption(added[i]));
            RefreshCaption();
        }

        public void ClearOptions()
        {
            options.Clear();
            RefreshCaption();
        }

        public virtual void ReceivePointerClick(PointerEventRecord eventData)
        {
            Show();
        }

        public virtual void ReceiveSubmit(EventRecordBase eventData)
        {
            Show();
        }

        public virtual void ReceiveCancel(EventRecordBase eventData)
        {
            Hide();
        }

        // ---- The template

        // Checks the template's shape once and equips it with the row, its
        // own canvas above everything, a raycaster and a canvas group.
        void PrepareTemplate()
        {
            m_TemplateValid = false;
            if (m_Template == null)
            {
                Debug.LogError("Dropdown: no template is set, so the list cannot open.", this);
                return;
            }
            GameObject templateObject = m_Template.gameObject;
            templateObject.SetActive(true);
            Toggle itemToggle = m_Template.GetComponentInChildren<Toggle>();
            m_TemplateValid = true;
            if (itemToggle == null || itemToggle.transform == m_Template)
            {
                m_TemplateValid = false;
                Debug.LogError("Dropdown template: it needs a Toggle on an object below it (not on the template itself) to serve as the item.", m_Template);
            }
            else if (!(itemToggle.transform.parent is RectTransform))
            {
                m_TemplateValid = false;
                Debug.LogError("Dropdown template: the item's parent has no RectTransform to stack the items in.", m_Template);
            }
            else if (m_ItemText != null && !m_ItemText.transform.IsChildOf(itemToggle.transform))
            {
                m_TemplateValid = false;
                Debug.LogError("Dropdown template: the item text lies outside the item.", m_Template);
            }
            else if (m_ItemImage != null && !m_ItemImage.transform.IsChildOf(itemToggle.transform))
            {
                m_TemplateValid = false;
                Debug.LogError("Dropdown template: the item image lies outside the item.", m_Template);
            }
            if (!m_TemplateValid)
            {
                templateObject.SetActive(false);
                return;
            }

            DropdownRow row = itemToggle.gameObject.AddComponent<DropdownRow>();
            row.text = m_ItemText;
            row.image = m_ItemImage;
            row.toggle = itemToggle;
            row.rectTransform = (RectTransform)itemToggle.transform;

            Canvas listCanvas = GetOrAddComponent<Canvas>(templateObject);
            listCanvas.overrideSorting = true;
            listCanvas.sortingOrder = kListSortingOrder;
            GetOrAddComponent<GraphicRaycaster>(templateObject);
            GetOrAddComponent<CanvasGroup>(templateObject);
            templateObject.SetActive(false);
            m_TemplateValid = true;
        }

        static T GetOrAddComponent<T>(GameObject go) where T : Component
        {
            T component = go.GetComponent<T>();
            if (component == null)
                component = go.AddComponent<T>();
            return component;
        }

        // ---- Showing and hiding the list

        public void Show()
        {
            if (!IsActive() || !CanInteract() || m_ShownList != null)
                return;
            if (!m_TemplateValid)
            {
                PrepareTemplate();
                if (!m_TemplateValid)
                    return;
            }

            List<Canvas> canvases = ReusableListPool<Canvas>.Get();
            gameObject.GetComponentsInParent(false, canvases);
            Canvas rootCanvas = canvases.Count > 0 ? canvases[0] : null;
            ReusableListPool<Canvas>.Release(canvases);
            if (rootCanvas == null)
                return;

            m_Template.gameObject.SetActive(true);
            m_ShownList = CreateList(m_Template.gameObject);
            m_ShownList.name = kListName;
            m_ShownList.SetActive(true);
            var listRect = m_ShownList.transform as RectTransform;
            listRect.SetParent(m_Template.transform.parent, false);

            DropdownRow itemTemplate = m_ShownList.GetComponentInChildren<DropdownRow>();
            GameObject content = itemTemplate.rectTransform.parent.gameObject;
            var contentRect = content.transform as RectTransform;
            itemTemplate.rectTransform.gameObject.SetActive(true);

            Rect contentArea = contentRect.rect;
            Rect itemArea = itemTemplate.rectTransform.rect;
            Vector2 itemPosition = itemTemplate.rectTransform.localPosition;
            Vector2 offsetMin = itemArea.min - contentArea.min + itemPosition;
            Vector2 offsetMax = itemArea.max - contentArea.max + itemPosition;
            Vector2 itemSize = itemArea.size;

            m_Items.Clear();
            Toggle prev = null;
            List<DropdownOption> list = options;
            for (int i = 0; i < list.Count; i++)
            {
                DropdownRow item = AddRow(list[i], itemTemplate, m_Items);
                if (item == null)
                    continue;
                Toggle itemToggle = item.toggle;
                itemToggle.isOn = i == m_Value;
                itemToggle.onValueChanged.AddListener(on => SelectItem(itemToggle));
                if (itemToggle.isOn)
                    itemToggle.Select();
                if (prev != null)
                {
                    Navigation prevNav = prev.navigation;
                    Navigation toggleNav = itemToggle.navigation;
                    prevNav.mode = NavigationMode.Explicit;
                    toggleNav.mode = NavigationMode.Explicit;
                    prevNav.selectOnDown = itemToggle;
                    prevNav.selectOnRight = itemToggle;
                    toggleNav.selectOnLeft = prev;
                    toggleNav.selectOnUp = prev;
                    prev.navigation = prevNav;
                    itemToggle.navigation = toggleNav;
                }
                prev = itemToggle;
            }

            Vector2 contentSize = contentRect.sizeDelta;
            contentSize.y = itemSize.y * m_Items.Count + offsetMin.y - offsetMax.y;
            contentRect.sizeDelta = contentSize;

            float extra = listRect.rect.height - contentRect.rect.height;
            if (extra > 0f)
                listRect.sizeDelta = new Vector2(listRect.sizeDelta.x, listRect.sizeDelta.y - extra);

            KeepOnCanvas(listRect, rootCanvas);

            for (int k = 0; k < m_Items.Count; k++)
            {
                RectTransform itemRect = m_Items[k].rectTransform;
                itemRect.anchorMin = new Vector2(itemRect.anchorMin.x, 0f);
                itemRect.anchorMax = new Vector2(itemRect.anchorMax.x, 0f);
                itemRect.anchoredPosition = new Vector2(itemRect.anchoredPosition.x,
                                                        offsetMin.y + itemSize.y * (m_Items.Count - 1 - k) + itemSize.y * itemRect.pivot.y);
                itemRect.sizeDelta = new Vector2(itemRect.sizeDelta.x, itemSize.y);
            }

            FadeList(kFadeSeconds, 0f, 1f);
            m_Template.gameObject.SetActive(false);
            itemTemplate.gameObject.SetActive(false);
            m_Blocker = BuildBlocker(rootCanvas);
        }

        // A list sticking out of the canvas on an axis is flipped on it, so a
        // list that would leave the bottom opens above the dropdown.
        static void KeepOnCanvas(RectTransform listRect, Canvas rootCanvas)
        {
            var corners = new Vector3[4];
            listRect.GetCornersInWorldSpace(corners);
            var canvasRect = rootCanvas.transform as RectTransform;
            Rect area = canvasRect.rect;
            for (int axis = 0; axis < 2; axis++)
            {
                bool outside = false;
                for (int i = 0; i < 4; i++)
                {
                    Vector3 corner = canvasRect.InverseTransformPoint(corners[i]);
                    if (corner[axis] < area.min[axis] || corner[axis] > area.max[axis])
                    {
                        outside = true;
                        break;
                    }
                }
                if (outside)
                    RectTransformUtility.FlipRectOnAxis(listRect, axis, false, false);
            }
        }

        protected virtual GameObject BuildBlocker(Canvas rootCanvas)
        {
            var blocker = new GameObject(kBlockerName);
            var blockerRect = blocker.AddComponent<RectTransform>();
            blockerRect.SetParent(rootCanvas.transform, false);
            blockerRect.anchorMin = Vector2.zero;
            blockerRect.anchorMax = Vector2.one;
            blockerRect.sizeDelta = Vector2.zero;

            Canvas blockerCanvas = blocker.AddComponent<Canvas>();
            blockerCanvas.overrideSorting = true;
            Canvas listCanvas = m_ShownList.GetComponent<Canvas>();
            blockerCanvas.sortingLayerID = listCanvas.sortingLayerID;
            blockerCanvas.sortingOrder = listCanvas.sortingOrder - 1;

            blocker.AddComponent<GraphicRaycaster>();
            blocker.AddComponent<CanvasRenderer>();
            Image blockerImage = blocker.AddComponent<Image>();
            blockerImage.color = Color.clear;
            Button blockerButton = blocker.AddComponent<Button>();
            blockerButton.onClick.AddListener(Hide);
            return blocker;
        }

        protected virtual void RemoveBlocker(GameObject blocker)
        {
            Destroy(blocker);
        }

        protected virtual GameObject CreateList(GameObject template)
        {
            return (GameObject)Instantiate(template);
        }

        protected virtual void DestroyList(GameObject list)
        {
            Destroy(list);
        }

        protected virtual DropdownRow BuildRow(DropdownRow itemTemplate)
        {
            return Instantiate(itemTemplate);
        }

        protected virtual void DestroyItem(DropdownRow item) {}

        DropdownRow AddRow(DropdownOption option, DropdownRow itemTemplate, List<DropdownRow> items)
        {
            DropdownRow item = BuildRow(itemTemplate);
            item.rectTransform.SetParent(itemTemplate.rectTransform.parent, false);
            item.gameObject.SetActive(true);
            string itemName = kItemNamePrefix + items.Count;
            if (option.text != null)
                itemName += kItemNameSeparator + option.text;
            item.gameObject.name = itemName;
            if (item.toggle != null)
                item.toggle.isOn = false;
            if (item.text != null)
                item.text.text = option.text;
            if (item.image != null)
            {
                item.image.sprite = option.image;
                item.image.enabled = item.image.sprite != null;
            }
            items.Add(item);
            return item;
        }

        void FadeList(float duration, float alpha)
        {
            CanvasGroup group = m_ShownList.GetComponent<CanvasGroup>();
            FadeList(duration, group.alpha, alpha);
        }

        void FadeList(float duration, float start, float end)
        {
            if (end.Equals(start))
                return;
            var tween = new ScalarTween { duration = duration, startValue = start, targetValue = end, ignoreTimeScale = true };
            tween.AddOnChangedCallback(SetListAlpha);
            m_FadeRunner.StartTween(tween);
        }

        void SetListAlpha(float alpha)
        {
            if (m_ShownList == null)
                return;
            m_ShownList.GetComponent<CanvasGroup>().alpha = alpha;
        }

        public void Hide()
        {
            if (m_ShownList != null)
            {
                FadeList(kFadeSeconds, 0f);
                // An inactive dropdown runs no coroutine: its list goes at once.
                if (IsActive())
                    StartCoroutine(DestroyListAfterDelay(kFadeSeconds));
                else
                    DestroyShownList();
            }
            if (m_Blocker != null)
                RemoveBlocker(m_Blocker);
            m_Blocker = null;
            Select();
        }

        // Real time, as the fade.
        IEnumerator DestroyListAfterDelay(float delay)
        {
            float end = Time.realtimeSinceStartup + delay;
            while (Time.realtimeSinceStartup < end)
                yield return null;
            DestroyShownList();
        }

        void DestroyShownList()
        {
            for (int i = 0; i < m_Items.Count; i++)
            {
                if (m_Items[i] != null)
                    DestroyItem(m_Items[i]);
            }
            m_Items.Clear();
            if (m_ShownList != null)
                DestroyList(m_ShownList);
            m_ShownList = null;
        }

        void SelectItem(Toggle toggle)
        {
            if (!toggle.isOn)
                toggle.isOn = true;
            Transform parent = toggle.transform.parent;
            int index = -1;
            if (parent != null)
            {
                for (int i = 0; i < parent.childCount; i++)
                {
                    if (parent.GetChild(i) == toggle.transform)
                    {
                        index = i - 1;
                        break;
                    }
                }
            }
            if (index < 0)
                return;
            value = index;
            Hide();
        }
    }
}
