/*
 * Implements the CanvasManager interface with plain containers that a test can read directly.
 * Being dirty is held in two places that must change together: a canvas's vector in the map and
 * the tag on the renderer that names that canvas. Marking sets both, while unmarking, forgetting
 * and syncing undo both. Removing a canvas also forgets its dirty renderers.
 */
#pragma once
// A stand-in for the canvas manager of the tests and benchmarks: it keeps the
// canvas list in call order (overlay sorting is the batching code's), keeps
// dirty sets in marking order (each renderer once, through its dirty-set
// tag), syncs them, and records every call as text.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasManager.h"
#include "Runtime/UI/CanvasRenderer.h"

class RecordingCanvasManager : public CanvasManager
{
public:
    std::vector<UI::Canvas*> canvases;
    std::map<UI::Canvas*, std::vector<UI::CanvasRenderer*>> dirty;
    std::vector<std::string> calls;
    // Turning this off stops only the text log; the canvas list and dirty sets still change.
    bool record = true;

    static std::string NameOf(const UI::Canvas* canvas)
    {
        return canvas != nullptr && canvas->GetGameObjectPtr() != nullptr ? canvas->GetName() : "null";
    }
    void Record(const std::string& text)
    {
        if (record)
            calls.push_back(text);
    }
    // Calls starting with prefix.
    std::vector<std::string> CallsWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
        {
            // Searching backwards from position 0 can match only at the start, so "add" finds "add
            // Root" but not "remove add".
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        }
        return out;
    }
    bool IsListed(const UI::Canvas* canvas) const
    {
        return std::find(canvases.begin(), canvases.end(), canvas) != canvases.end();
    }
    size_t DirtyCount(UI::Canvas* canvas) const
    {
        // A lookup with find keeps this query from inserting an entry, as operator[] would.
        auto found = dirty.find(canvas);
        return found != dirty.end() ? found->second.size() : 0;
    }

    void AddCanvas(UI::Canvas& canvas) override
    {
        Record("add " + NameOf(&canvas));
        canvases.push_back(&canvas);
    }
    void RemoveCanvas(UI::Canvas& canvas) override
    {
        Record("remove " + NameOf(&canvas));
        auto found = std::find(canvases.begin(), canvases.end(), &canvas);
        if (found != canvases.end())
            canvases.erase(found);
        // Runs even for a canvas that was not listed. Without it renderers would keep a tag naming
        // the removed canvas, and marking them for it again would return early.
        ForgetDirtyRenderers(canvas);
    }
    void SortCanvases() override { Record("sort"); }
    int GetCanvasIndex(const UI::Canvas& canvas) const override
    {
        // A canvas that is not listed gives the list's size, not -1.
        return int(std::find(canvases.begin(), canvases.end(), &canvas) - canvases.begin());
    }
    void MarkRendererDirty(UI::Canvas* canvas, UI::CanvasRenderer& renderer) override
    {
        if (canvas == nullptr || renderer.GetDirtySetCanvas() == canvas)
            return;
        // This test comes before the move below, so a renderer refused for an inactive canvas
        // stays in its earlier set.
        if (canvas->GetGameObjectPtr() == nullptr || !canvas->GetGameObject().IsActiveInHierarchy())
            return;
        // A renderer is in one set at most: going from canvas A to B, it first leaves A's vector.
        if (UI::Canvas* previous = renderer.GetDirtySetCanvas())
            UnmarkRendererDirty(previous, renderer);
        dirty[canvas].push_back(&renderer);
        renderer.SetDirtySetCanvas(canvas);
    }
    void UnmarkRendererDirty(UI::Canvas* canvas, UI::CanvasRenderer& renderer) override
    {
        if (canvas == nullptr || renderer.GetDirtySetCanvas() != canvas)
            return;
        std::vector<UI::CanvasRenderer*>& set = dirty[canvas];
        // Relies on the tag checked above: a renderer tagged with this canvas is in its vector, so
        // find does not return end(), which erase must not be given.
        set.erase(std::find(set.begin(), set.end(), &renderer));
        renderer.SetDirtySetCanvas(nullptr);
    }
    void ForgetDirtyRenderers(UI::Canvas& canvas) override
    {
        auto found = dirty.find(&canvas);
        if (found == dirty.end())
            return;
        for (UI::CanvasRenderer* renderer : found->second)
            renderer->SetDirtySetCanvas(nullptr);
        dirty.erase(found);
    }
    void SyncDirtyRenderers(UI::Canvas& canvas) override
    {
        auto found = dirty.find(&canvas);
        if (found == dirty.end())
            return;
        for (UI::CanvasRenderer* renderer : found->second)
        {
            renderer->SetDirtySetCanvas(nullptr);
            renderer->SyncToRenderData();
        }
        // The entry stays with an empty vector, which DirtyCount reports as 0, just as for a
        // canvas without an entry.
        found->second.clear();
    }
    void MarkAllHierarchiesDirty() override
    {
        for (UI::Canvas* canvas : canvases)
            MarkTree(*canvas);
    }

private:
    // Flags a canvas before its nested ones, to any depth. The walk starts from listed canvases,
    // so a tree is reached only through one of them.
    static void MarkTree(UI::Canvas& canvas)
    {
        canvas.SetCanvasFlags(UI::kCanvasRenderDataDirty);
        for (UI::Canvas* nested : canvas.GetNestedCanvases())
            MarkTree(*nested);
    }
};
