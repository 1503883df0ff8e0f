#pragma once
// The part of a collider the kit callbacks read: the pair filter and the
// wheel pre-filter rebuild it from a shape's filter data and ask whether it
// is a trigger and whether it ignores another collider. The component itself
// (shapes, layers, messages) is built on top of this record.
#include <vector>

class Collider
{
public:
    virtual ~Collider() = default;

    // Whether this kind of collider can be a trigger at all.
    virtual bool SupportsIsTrigger() const { return true; }
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTriggerFlag(bool trigger) { m_IsTrigger = trigger; }

    // Only this collider's own list is searched; whoever adds a pair keeps
    // the relation symmetric.
    bool IsIgnoring(const Collider* other) const;
    void AddIgnoredCollider(const Collider* other);

protected:
    bool m_IsTrigger = false;
    std::vector<const Collider*> m_IgnoredColliders;
};
