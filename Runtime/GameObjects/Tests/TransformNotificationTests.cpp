/*
 * Checks which change bits a transform reports, who hears them, and when. Immediate setters notify
 * the subtree at once, while deferred setters only collect pending bits until
 * SendPendingTransformChanges or a change of an ancestor delivers them. Listener components record
 * each delivery in the shared journal, which the tests clear just before the step they measure. In
 * the decimal masks 1 is position, 2 rotation, 8 scale and 32 a new parent, and 256 marks bits
 * inherited from an ancestor.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Matrix3x3.h"

namespace
{
typedef std::vector<std::string> Lines;

class TransformNotificationTest : public SceneTest
{
protected:
    Transform* WithListener(const char* name, Transform* parent = nullptr)
    {
        Transform* transform = Make(name, {"Transform", "Listener"})->GetTransformComponent();
        if (parent != nullptr)
            transform->SetParent(parent, kLocalPositionStays);
        return transform;
    }
    // Leaves out the parent and children messages. It is static so that the lambdas without
    // captures in the case tables can call it.
    static Lines Changes() { return JournalWith("OnTransformChanged"); }
};

// The parent reports what the setter touched. The child gets those bits plus 256, and also the
// position bit, because turning or scaling a parent moves what hangs below it: rotation is 2 on
// the parent and 256+2+1 = 259 on the child.
TEST_F(TransformNotificationTest, SettersReportTheirBitsToTheSubtree)
{
    Transform* parent = WithListener("P");
    WithListener("C", parent);
    struct Case
    {
        const char* name;
        void (*change)(Transform&);
        Lines expected;
    };
    // The cases share one parent and run in order, each starting from the values the last one
    // left. The scale of 2 set early on is what makes the later scale of 1 a real change. Setting
    // equal local values reports nothing, whereas the world setter reports 3 even for the current
    // placement.
    const Case cases[] = {
        {"same position", [](Transform& t) { t.SetLocalPosition(t.GetLocalPosition()); }, {}},
        {"position", [](Transform& t) { t.SetLocalPosition(Vector3f(1, 0, 0)); }, {"OnTransformChanged P:1", "OnTransformChanged C:257"}},
        {"same rotation", [](Transform& t) { t.SetLocalRotation(t.GetLocalRotation()); }, {}},
        {"rotation", [](Transform& t) { t.SetLocalRotation(Quaternionf(0, 0, 0.6f, 0.8f)); }, {"OnTransformChanged P:2", "OnTransformChanged C:259"}},
        {"same scale", [](Transform& t) { t.SetLocalScale(t.GetLocalScale()); }, {}},
        {"scale", [](Transform& t) { t.SetLocalScale(Vector3f(2, 2, 2)); }, {"OnTransformChanged P:11", "OnTransformChanged C:267"}},
        {"world position and rotation", [](Transform& t) { t.SetPositionAndRotation(t.GetPosition(), t.GetRotation()); },
         {"OnTransformChanged P:3", "OnTransformChanged C:259"}},
        {"same TRS", [](Transform& t) { t.SetLocalTRS(t.GetLocalPosition(), t.GetLocalRotation(), t.GetLocalScale()); }, {}},
        {"TRS without scale", [](Transform& t) { t.SetLocalTRS(Vector3f(5, 0, 0), t.GetLocalRotation(), t.GetLocalScale()); },
         {"OnTransformChanged P:3", "OnTransformChanged C:259"}},
        {"TRS with scale", [](Transform& t) { t.SetLocalTRS(Vector3f(5, 0, 0), t.GetLocalRotation(), Vector3f(1, 1, 1)); },
         {"OnTransformChanged P:11", "OnTransformChanged C:267"}},
        {"rotate about a zero axis", [](Transform& t) { t.RotateAround(Vector3f(0, 0, 0), 1.0f); }, {}},
        {"rotate about an axis", [](Transform& t) { t.RotateAround(Vector3f(0, 1, 0), 1.0f); }, {"OnTransformChanged P:2", "OnTransformChanged C:259"}},
        {"silent setters", [](Transform& t) {
             // These setters do change the transform; only the messages are left out.
             t.SetPositionAndRotationWithoutNotification(Vector3f(9, 9, 9), Quaternionf::identity);
             t.SetWorldRotationAndScale(Matrix3x3().SetIdentity());
         }, {}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // Cleared for each case, since the expected lists hold only what that one change sends.
        Journal().clear();
        entry.change(*parent);
        EXPECT_EQ(Changes(), entry.expected);
    }
}

// Bits already pending on a descendant are delivered together with the ancestor's change, so the
// descendant is told once instead of twice.
TEST_F(TransformNotificationTest, OwnPendingBitsJoinAnAncestorsChange)
{
    Transform* parent = WithListener("P");
    Transform* child = WithListener("C", parent);
    Transform* grand = WithListener("G", child);
    child->SetLocalRotationDeferred(Quaternionf(0, 0, 0.6f, 0.8f));
    EXPECT_EQ(child->GetPendingChangeMask(), kRotationChanged);
    Journal().clear();

    // The child combines the inherited position bit with its own rotation, 1+2 = 3. For the
    // grandchild both come from above, which gives 256+3 = 259. The delivery also uses up the
    // pending bits.
    parent->SetLocalPosition(Vector3f(1, 2, 3));
    // The child reports its own rotation without the from-ancestor bit; its
    // child inherits the bits with it.
    EXPECT_EQ(Changes(), (Lines{"OnTransformChanged P:1", "OnTransformChanged C:3", "OnTransformChanged G:259"}));
    EXPECT_EQ(child->GetPendingChangeMask(), 0);
    EXPECT_EQ(grand->GetPendingChangeMask(), 0);
}

// Writes on several levels are collected without any message and delivered by one walk from the
// root, from which each changed transform gets a single report.
TEST_F(TransformNotificationTest, DeferredWritesAreReportedOnceEach)
{
    Transform* root = WithListener("R");
    Transform* a = WithListener("A", root);
    Transform* b = WithListener("B", root);
    Transform* deep = WithListener("D", b);
    Journal().clear();

    a->SetLocalPositionDeferred(Vector3f(1, 0, 0));
    b->SetLocalScaleDeferred(Vector3f(2, 1, 1));
    deep->SetLocalRotationDeferred(Quaternionf(0, 0.6f, 0, 0.8f));
    // The scale kind is updated by the deferred write itself and does not wait for the delivery.
    EXPECT_EQ(b->GetScaleKind(), kNonUniformScaleTransform);
    EXPECT_TRUE(Journal().empty());
    root->SendPendingTransformChanges();
    // B's delivery covers D: D's own rotation joins B's bits (0x109) and drops
    // the from-ancestor bit; D is reported once.
    EXPECT_EQ(Changes(), (Lines{"OnTransformChanged A:1", "OnTransformChanged B:8", "OnTransformChanged D:11"}));

    Journal().clear();
    // A second walk has nothing to report because the first one cleared the pending bits.
    root->SendPendingTransformChanges();
    EXPECT_TRUE(Changes().empty());
}

// Deferred writes compare with the current value and set a bit only for a noticeable difference.
TEST_F(TransformNotificationTest, DeferredWritesIgnoreTinyAndEquivalentChanges)
{
    Transform* t = WithListener("T");
    const Quaternionf q = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    t->SetLocalRotation(q);
    // Delivers what is still pending, so that each mask below shows only the effect of its own
    // write.
    t->SendPendingTransformChanges();
    struct Case
    {
        const char* name;
        void (*write)(Transform&, const Quaternionf&);
        int pending;
    };
    // A quaternion and its negative describe the same rotation. A move of 5e-6 on one axis is
    // ignored, while one of 1e-4 counts.
    const Case cases[] = {
        {"negated quaternion", [](Transform& x, const Quaternionf& r) { x.SetLocalRotationDeferred(-r); }, 0},
        {"tiny move", [](Transform& x, const Quaternionf&) { x.SetLocalPositionDeferred(Vector3f(5e-6f, 0, 0)); }, 0},
        {"move", [](Transform& x, const Quaternionf&) { x.SetLocalPositionDeferred(Vector3f(1e-4f, 0, 0)); }, kPositionChanged},
        {"tiny scale", [](Transform& x, const Quaternionf&) { x.SetLocalScaleDeferred(x.GetLocalScale() + Vector3f(0, 5e-6f, 0)); }, 0},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        entry.write(*t, q);
        EXPECT_EQ(t->GetPendingChangeMask(), entry.pending);
        // Clears the bit left by the real move, which would otherwise show up in the case after
        // it.
        t->SendPendingTransformChanges();
    }
}

// A new transform has never been reported and has no computed matrix, so all three local values
// count as changed. It sends no change messages until something on its object listens.
TEST_F(TransformNotificationTest, NewTransformsStartWithPendingTRS)
{
    Transform* t = static_cast<Transform*>(ProduceObject(kClassTransform, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_EQ(t->GetPendingChangeMask(), kTRSChanged);
    EXPECT_FALSE(t->IsLocalToWorldCacheValid());
    EXPECT_FALSE(t->GetSendsTransformChanged());
}

// Neither the new parent nor the moved transform listens, yet the walk has to reach the child
// below them. Its mask is 256+32+8+2+1 = 299, the value for a move that keeps the local placement.
TEST_F(TransformNotificationTest, ParentMessagesGoOutWithoutListeners)
{
    Transform* parent = MakeTransform("P");
    Transform* moved = MakeTransform("M");
    Transform* kid = WithListener("K", moved);
    Journal().clear();
    moved->SetParent(parent, kLocalPositionStays);
    // Only the listening game object can record; it hears both.
    EXPECT_EQ(Journal(), (Lines{"OnBeforeTransformParentChanged K", "OnTransformChanged K:299", "OnTransformParentChanged K"}));
    (void)kid;
}

TEST_F(TransformNotificationTest, ChangesInvalidateTheSubtreeCaches)
{
    Transform* root = MakeTransform("R");
    Transform* child = MakeTransform("C", root);
    Transform* other = MakeTransform("O");
    // Computing the child's matrix also fills the cache of its parent, as the checks before the
    // change confirm.
    child->GetLocalToWorldMatrix();
    other->GetLocalToWorldMatrix();
    ASSERT_TRUE(root->IsLocalToWorldCacheValid());
    ASSERT_TRUE(child->IsLocalToWorldCacheValid());
    root->SetLocalPosition(Vector3f(0, 1, 0));
    EXPECT_FALSE(root->IsLocalToWorldCacheValid());
    EXPECT_FALSE(child->IsLocalToWorldCacheValid());
    // The other root lies outside the changed subtree and keeps its matrix.
    EXPECT_TRUE(other->IsLocalToWorldCacheValid());
    // Asking again recomputes the matrix from the moved root, so a stale value cannot come back.
    EXPECT_EQ(child->GetLocalToWorldMatrix().GetPosition(), Vector3f(0, 1, 0));
}

// A change walk that found nothing to do below a transform skips that subtree
// next time; whatever appears there afterwards must still be reached.
TEST_F(TransformNotificationTest, SubtreesLeftWithoutWorkStillHearWhatAppearsInThem)
{
    // Three transforms in a line without a listener, so that at first nothing below the root needs
    // a visit.
    struct Chain
    {
        Transform* root;
        Transform* middle;
        Transform* leaf;
        Transform* spare; // a listening root of its own
    };
    struct Case
    {
        const char* name;
        // The first function adds something that needs a visit, the second checks that the next
        // change of the root reached it.
        void (*appear)(Chain&);
        void (*check)(Chain&);
    };
    // Four things can make a skipped subtree matter again: a new listener, a listening child moved
    // in, a pending write, and a filled matrix cache. The last two involve no listener, so they
    // are checked on the leaf itself and not in the journal.
    const Case cases[] = {
        {"a listener component added to the leaf",
         [](Chain& c) { ASSERT_NE(AddComponentByClassName(*c.leaf->GetGameObjectPtr(), "Listener"), nullptr); },
         [](Chain&) { EXPECT_EQ(Changes(), (Lines{"OnTransformChanged L:257"})); }},
        {"a listening child moved under the leaf",
         [](Chain& c) { ASSERT_TRUE(c.spare->SetParent(c.leaf, kLocalPositionStays)); },
         [](Chain&) { EXPECT_EQ(Changes(), (Lines{"OnTransformChanged K:257"})); }},
        {"a deferred write on the leaf", [](Chain& c) { c.leaf->SetLocalScaleDeferred(Vector3f(2, 2, 2)); },
         [](Chain& c) { EXPECT_EQ(c.leaf->GetPendingChangeMask(), 0); }},
        {"the leaf's matrix filled", [](Chain& c) { c.leaf->GetLocalToWorldMatrix(); },
         [](Chain& c) {
             EXPECT_FALSE(c.leaf->IsLocalToWorldCacheValid());
             // Middle and leaf sit at their parents' origins, so the leaf's world position equals
             // the root's local one, (3, 0, 0) by then.
             EXPECT_EQ(c.leaf->GetLocalToWorldMatrix().GetPosition(), c.root->GetLocalPosition());
         }},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        Chain chain;
        chain.root = MakeTransform("R");
        chain.middle = MakeTransform("M", chain.root);
        chain.leaf = MakeTransform("L", chain.middle);
        chain.spare = WithListener("K");
        // Twice: the first walk clears the pending bits new transforms start with.
        chain.root->SetLocalPosition(Vector3f(1, 0, 0));
        // This walk finds no pending bits, no listener and no filled cache below the root, which
        // is the state that lets later walks skip the subtree.
        chain.root->SetLocalPosition(Vector3f(2, 0, 0));
        entry.appear(chain);
        // Moving the spare sends messages of its own, which must not mix with those of the root's
        // next move.
        Journal().clear();
        chain.root->SetLocalPosition(Vector3f(3, 0, 0));
        entry.check(chain);
    }
}
}
