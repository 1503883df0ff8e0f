/*
 * Checks the rules for adding components by class ID, by name and by script type: which requests
 * are refused and with what exact text, what is attached ahead of the class asked for, and the
 * messages and awake calls that follow. AddComponentTest covers engine classes, ScriptAddTest adds
 * script classes through FakeScriptServices, and RequirementTablesTest reads the tables behind the
 * rules. A fake script class reaches the code under test as a ScriptingClass pointer and comes
 * back through the services, which look up what it holds. Script tests depend on SetUp installing
 * the services before a script is added.
 */
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/ComponentRequirements.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
typedef std::vector<std::string> Lines;

// Names come in index order, so one comparison covers both which components are present and which
// slots they hold.
Lines ClassNames(const GameObject& gameObject)
{
    Lines names;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        names.push_back(GetClassNameByID(gameObject.GetComponentClassIDAtIndex(i)));
    return names;
}

class AddComponentTest : public SceneTest
{
protected:
    // Adds by name and returns the error text (empty on success).
    std::string TryAdd(GameObject* gameObject, const char* name, Component** added = nullptr)
    {
        core_string error;
        Component* component = AddComponentByClassName(*gameObject, name, &error);
        if (added != nullptr)
            *added = component;
        // Checks for every add made through here that a null result and an error text come
        // together. A case that gives null without a text has to call AddComponentByClassName
        // itself.
        EXPECT_EQ(component == nullptr, !error.empty()) << name;
        return error.c_str();
    }
};

TEST_F(AddComponentTest, RefusalsGiveTheExactMessageAndAttachNothing)
{
    struct Case
    {
        Lines start;
        const char* add;
        const char* message;
    };
    // A qualified name is looked up, and reported, without its namespace. In the Canvas rows the
    // object already holds a RectTransform in place of the Transform, and asking for either class
    // is refused as a duplicate under the name asked for.
    const Case cases[] = {
        {{"Transform", "Rigidbody"}, "Rigidbody", "Can't add component 'Rigidbody' to Target because such a component is already added to the game object!"},
        {{"Transform", "MeshFilter"}, "SpriteRenderer", "Can't add component 'SpriteRenderer' to Target because it conflicts with the existing 'MeshFilter' derived component!"},
        {{"Transform", "SpriteRenderer"}, "MeshFilter", "Can't add component 'MeshFilter' to Target because it conflicts with the existing 'SpriteRenderer' derived component!"},
        {{"Transform", "MeshRenderer"}, "SpriteRenderer", "Can't add component 'SpriteRenderer' to Target because it conflicts with the existing 'MeshRenderer' derived component!"},
        {{"Transform", "Rigidbody"}, "BoxCollider2D", "Can't add component 'BoxCollider2D' to Target because it conflicts with the existing 'Rigidbody' derived component!"},
        {{"Transform"}, "Renderer", "Cannot add component of type 'Renderer' because it is abstract. Add component of type that is derived from 'Renderer' instead."},
        {{"Transform"}, "Collider", "Cannot add component of type 'Collider' because it is abstract. Add component of type that is derived from 'Collider' instead."},
        {{"Transform"}, "Material", "Can't add component because 'Material' is not derived from Component."},
        {{"Transform"}, "Nope", "Can't add component because class 'Nope' doesn't exist!"},
        {{"Transform"}, "VelmoEngine.Nope", "Can't add component because class 'Nope' doesn't exist!"},
        {{"Transform"}, "Transform", "Can't add component 'Transform' to Target because such a component is already added to the game object!"},
        {{"Transform", "Canvas"}, "Transform", "Can't add component 'Transform' to Target because such a component is already added to the game object!"},
        {{"Transform", "Canvas"}, "RectTransform", "Can't add component 'RectTransform' to Target because such a component is already added to the game object!"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.add);
        GameObject* target = Make("Target", {});
        for (const std::string& name : entry.start)
            AddComponentsByName(target, name.c_str(), nullptr);
        // Taken after the start components, because Canvas changes the list on its way in:
        // Transform and Canvas end as RectTransform and Canvas.
        const Lines before = ClassNames(*target);
        EXPECT_EQ(TryAdd(target, entry.add), entry.message);
        EXPECT_EQ(ClassNames(*target), before);
    }
}

TEST_F(AddComponentTest, DyingAndGeneratedPrefabGameObjectsAreRefused)
{
    GameObject* dying = Make("Dying");
    dying->WillDestroyGameObject();
    EXPECT_EQ(TryAdd(dying, "MeshFilter"), "Can't add component to object that is being destroyed.");

    GameObject* prefab = CreateGameObjectWithHideFlags("Prefab", false, 8, "Transform", nullptr);
    prefab->SetIsPersistent(true);
    EXPECT_EQ(TryAdd(prefab, "MeshFilter"),
              "Can't add component 'MeshFilter' to Prefab because the game object is a generated prefab and can only be modified through an AssetPostprocessor.");
    // Without the error text the result alone tells.
    EXPECT_EQ(AddComponentWithRules(*dying, kClassMeshFilter, nullptr), nullptr);
}

TEST_F(AddComponentTest, AttachStepRefusesASecondTransformAndWhatCannotBeProduced)
{
    GameObject* target = Make("Target");
    core_string error;
    // Called directly, the attach step refuses with texts of its own, different from those a full
    // add gives for the same two classes. Both go to the same string, so the second comparison
    // also needs the new text to replace the first.
    EXPECT_EQ(AttachNewComponent(*target, kClassTransform, nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add a Transform component because one is already added.");
    EXPECT_EQ(AttachNewComponent(*target, kClassRenderer, nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because the component 'Renderer' can't be produced.");
    EXPECT_EQ(ClassNames(*target), (Lines{"Transform"}));
}

TEST_F(AddComponentTest, RequirementsAreAttachedFirst)
{
    struct Case
    {
        const char* add;
        Lines result;
    };
    // The objects start with no components, so even the Transform comes from the requirements.
    // Canvas asks for a RectTransform and gets it straight away, with no Transform to replace;
    // GUILayer brings in a Camera, placed before it.
    const Case cases[] = {
        {"MeshRenderer", {"Transform", "MeshRenderer"}},
        {"VelmoEngine.MeshRenderer", {"Transform", "MeshRenderer"}},
        {"GUILayer", {"Transform", "Camera", "GUILayer"}},
        {"Canvas", {"RectTransform", "Canvas"}},
        {"AudioSource", {"Transform", "AudioSource"}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.add);
        GameObject* target = Make("Target", {});
        Component* added = nullptr;
        EXPECT_EQ(TryAdd(target, entry.add, &added), "");
        EXPECT_EQ(ClassNames(*target), entry.result);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added, target->GetComponentPtrAtIndex(target->GetComponentCount() - 1)) << "the result is the class asked for";
    }
}

TEST_F(AddComponentTest, ClassesThatAllowSeveralCanBeAddedAgain)
{
    GameObject* target = Make("Target");
    for (const char* name : {"BoxCollider", "BoxCollider", "AudioSource", "AudioSource", "ScriptBehaviour", "ScriptBehaviour"})
        EXPECT_EQ(TryAdd(target, name), "") << name;
    EXPECT_EQ(target->GetComponentCount(), 7);
    EXPECT_EQ(TryAdd(target, "MeshCollider"), "") << "another Collider class is not the same class";
}

TEST_F(AddComponentTest, AttachingWakesTheComponentInOrderAndAnnouncesIt)
{
    GameObject* active = Make("Active", {"Transform", "Listener"});
    GameObject* inactive = CreateGameObjectWithHideFlags("Inactive", false, 0, "Transform", "Listener", nullptr);
    Journal().clear();
    AddComponentsByName(active, "MeshFilter", nullptr);
    AddComponentsByName(inactive, "MeshFilter", nullptr);
    // The two objects differ in their active state, and so do the first awake lines: 8 against 0.
    // The announcement comes next and the awake line with 4 last in both, so a receiver of
    // OnDidAddComponent sees the component after its first awake call and before its second.
    EXPECT_EQ(Journal(), (Lines{"awake Active.MeshFilter:8", "OnDidAddComponent Active:MeshFilter", "awake Active.MeshFilter:4",
                                "awake Inactive.MeshFilter:0", "OnDidAddComponent Inactive:MeshFilter", "awake Inactive.MeshFilter:4"}));
}

TEST_F(AddComponentTest, CanvasSwapsInARectTransformThatTakesOverTheTransform)
{
    GameObject* target = Make("Panel", {"Transform", "Listener"});
    Transform* old = target->GetTransformComponent();
    old->SetLocalPosition(Vector3f(3, 4, 5));
    old->SetLocalScale(Vector3f(2, 3, 4));
    old->SetLocalRotation(Quaternionf(0, 0, 0.6f, 0.8f));
    Transform* child = MakeTransform("Child", old);
    // Kept as an ID because the swap destroys the object: afterwards old may not be followed,
    // while the ID can still be looked up.
    const InstanceID oldID = old->GetInstanceID();
    Journal().clear();

    Component* canvas = nullptr;
    EXPECT_EQ(TryAdd(target, "Canvas", &canvas), "");
    // The RectTransform takes the slot of the Transform at index 0 instead of going to the end, so
    // the listener keeps index 1.
    EXPECT_EQ(ClassNames(*target), (Lines{"RectTransform", "Listener", "Canvas"}));
    EXPECT_EQ(FindObjectInMap(oldID), nullptr) << "the replaced transform is destroyed";
    RectTransform* rect = CastToRectTransform(target->GetTransformComponent());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(child->GetParent(), rect);
    EXPECT_EQ(rect->GetChildCount(), 1);
    // x and y of the old local position (3, 4, 5) turn into the anchored position, while z stays
    // in the local position.
    EXPECT_EQ(rect->GetAnchoredPosition(), Vector2f(3, 4));
    EXPECT_EQ(rect->GetLocalPosition().z, 5.0f);
    EXPECT_EQ(rect->GetLocalScale(), Vector3f(2, 3, 4));
    EXPECT_EQ(rect->GetLocalRotation(), Quaternionf(0, 0, 0.6f, 0.8f));
    EXPECT_EQ(JournalWith("OnDid"), (Lines{"OnDidRemoveComponent Panel:Transform", "OnDidAddComponent Panel:RectTransform",
                                           "OnDidAddComponent Panel:Canvas"}));
    EXPECT_EQ(m_Scene.Roots(), (std::vector<Transform*>{rect})) << "the new root stays in the scene";
}

TEST_F(AddComponentTest, AddComponentsByNameLogsEachRefusalAsAnError)
{
    GameObject* target = Make("Target");
    LogCapture capture;
    // A refusal does not end the call: after Nope, MeshFilter is still attached, and it is this
    // new MeshFilter that SpriteRenderer then conflicts with. The closing null ends the list of
    // names.
    AddComponentsByName(target, "Nope", "MeshFilter", "SpriteRenderer", nullptr);
    const auto entries = capture.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].message.c_str(), "Can't add component because class 'Nope' doesn't exist!");
    EXPECT_STREQ(entries[1].message.c_str(),
                 "Can't add component 'SpriteRenderer' to Target because it conflicts with the existing 'MeshFilter' derived component!");
    for (const auto& entry : entries)
        EXPECT_EQ(entry.logType, kLogTypeError);
    EXPECT_EQ(ClassNames(*target), (Lines{"Transform", "MeshFilter"}));
}

TEST_F(AddComponentTest, CreatingGameObjects)
{
    GameObject* made = CreateGameObject("Made", "Transform", "MeshFilter", nullptr);
    EXPECT_LT(made->GetInstanceID(), 0);
    EXPECT_STREQ(made->GetName(), "Made");
    EXPECT_TRUE(made->IsActiveInHierarchy());
    EXPECT_EQ(ClassNames(*made), (Lines{"Transform", "MeshFilter"}));
    EXPECT_EQ(m_Scene.Roots(), (std::vector<Transform*>{made->GetTransformComponent()}));

    GameObject* hidden = CreateGameObjectWithHideFlags("Hidden", false, 3, "MeshFilter", nullptr);
    EXPECT_FALSE(hidden->IsActive());
    EXPECT_EQ(hidden->GetHideFlags(), 3);
    // MeshFilter is at index 1 although it was the one name given, since a Transform is attached
    // ahead of it. The hide flags given for the game object reach the component as well.
    EXPECT_EQ(hidden->GetComponentPtrAtIndex(1)->GetHideFlags(), 3);
    EXPECT_EQ(JournalWith("awake Hidden"), (Lines{"awake Hidden.MeshFilter:0", "awake Hidden.MeshFilter:4"}));

    GameObject* unnamed = CreateGameObjectWithTransform(nullptr);
    EXPECT_STREQ(unnamed->GetName(), "New Game Object");
    EXPECT_EQ(ClassNames(*unnamed), (Lines{"Transform"}));
    EXPECT_TRUE(unnamed->IsActiveInHierarchy());
}

// ---- Script behaviours, through a stand-in script host ----------------------------------

struct FakeClass
{
    std::string name;
    std::string space;
    FakeClass* parent = nullptr;
    // The class that may appear once on a game object, which can be this class or one it derives
    // from; null sets no limit.
    FakeClass* single = nullptr;
    std::vector<FakeClass*> required;
    GameObject* asset = nullptr; // any named object stands in for the script asset
    // 0 is usable; the negative values each lead to a refusal, listed in
    // UnusableScriptsAreRefusedByLoadState.
    int loadState = 0;
    bool editorOnly = false;
    bool isBehaviour = true;
    bool destroyWhenBound = false;
};

// ScriptingClass serves here as an opaque handle: the pointer is cast there and back and not read
// as a ScriptingClass, and null stays null.
ScriptingClass* AsClass(FakeClass* klass)
{
    return reinterpret_cast<ScriptingClass*>(klass);
}
FakeClass* AsFake(ScriptingClass* klass)
{
    return reinterpret_cast<FakeClass*>(klass);
}

// Answers the script side's questions from FakeClass objects, found by name, by asset or from the
// handle itself. It owns none of them.
class FakeScriptServices : public ComponentScriptServices
{
public:
    std::vector<FakeClass*> classes;
    std::map<ClassID, FakeClass*> engineClasses;
    // Keyed by instance ID and not by pointer, so the entry left by a component destroyed during
    // binding holds no dead pointer.
    std::map<InstanceID, FakeClass*> bound;
    int createdAssets = 0;

    FakeClass* FindByAsset(Object* asset)
    {
        for (FakeClass* klass : classes)
        {
            if (klass->asset == asset)
                return klass;
        }
        return nullptr;
    }
    Object* FindScriptAssetByClassName(const char* name) override
    {
        for (FakeClass* klass : classes)
        {
            if (klass->name == name && klass->isBehaviour)
                return klass->asset;
        }
        return nullptr;
    }
    Object* GetScriptAssetOfClass(ScriptingClass* klass) override { return AsFake(klass)->asset; }
    Object* CreateScriptAssetForClass(ScriptingClass* klass) override
    {
        ++createdAssets;
        // The new asset is stored in the class, so later lookups by asset find the class again and
        // GetScriptAssetOfClass returns it without another creation.
        AsFake(klass)->asset = CreateGameObjectWithHideFlags(AsFake(klass)->name.c_str(), false, 0, nullptr);
        return AsFake(klass)->asset;
    }
    ScriptingClass* GetScriptAssetClass(Object* asset) override { return AsClass(FindByAsset(asset)); }
    // This lookup and the next need an asset that belongs to a listed class, since the result is
    // used without a null check.
    int GetScriptAssetLoadState(Object* asset) override { return FindByAsset(asset)->loadState; }
    bool IsEditorOnlyScript(Object* asset) override { return FindByAsset(asset)->editorOnly; }
    const char* GetClassName(ScriptingClass* klass) override { return AsFake(klass)->name.c_str(); }
    const char* GetClassNamespace(ScriptingClass* klass) override { return AsFake(klass)->space.c_str(); }
    // A class counts as a subclass of itself. This lets one test answer whether a required class
    // is already there, exact or derived: BetterHelper walks to its parent Helper and matches.
    bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* parent) override
    {
        for (FakeClass* walk = AsFake(klass); walk != nullptr; walk = walk->parent)
        {
            if (walk == AsFake(parent))
                return true;
        }
        return false;
    }
    ScriptingClass* GetManagedClassOfEngineClass(ClassID classID) override
    {
        auto found = engineClasses.find(classID);
        return found != engineClasses.end() ? AsClass(found->second) : nullptr;
    }
    bool IsScriptBehaviourClass(ScriptingClass* klass) override { return AsFake(klass)->isBehaviour; }
    // A FakeClass plays its own type object, so tests pass the class pointer straight to
    // AddComponentByScriptType.
    ScriptingClass* GetClassFromTypeObject(ScriptingObject* type) override { return reinterpret_cast<ScriptingClass*>(type); }
    ScriptingClass* GetParentTypeDisallowingMultipleInclusion(ScriptingClass* klass) override { return AsClass(AsFake(klass)->single); }
    void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& out) override
    {
        for (FakeClass* required : AsFake(klass)->required)
            out.push_back(AsClass(required));
    }
    ScriptingClass* GetBehaviourClass(Component& behaviour) override
    {
        // Null for a component that was never bound, such as an engine component; ScriptNames
        // relies on this to choose between the two names.
        auto found = bound.find(behaviour.GetInstanceID());
        return found != bound.end() ? AsClass(found->second) : nullptr;
    }
    int GetScriptExecutionOrder(Object&) override { return 0; }
    void BindScript(Component& behaviour, Object* asset, ScriptingClass* klass) override
    {
        // The asset is tested before the search because a null one would match the first class
        // that has no asset. Without an asset the class argument decides.
        FakeClass* fake = asset != nullptr ? FindByAsset(asset) : AsFake(klass);
        bound[behaviour.GetInstanceID()] = fake;
        if (fake != nullptr && fake->destroyWhenBound)
        {
            // The owner is fetched while the component is still attached. The component is removed
            // from it and then destroyed, so on return the caller's pointer is dead;
            // BindingThatDestroysTheComponentGivesNull expects the add to notice.
            GameObject& owner = behaviour.GetGameObject();
            owner.RemoveComponentAtIndex(owner.GetComponentIndex(&behaviour));
            DestroySingleObject(&behaviour);
        }
    }
    // The object itself serves as its wrapper, so a test can compare a returned wrapper with a
    // component pointer.
    ScriptingObject* GetManagedWrapper(Object& object) override { return reinterpret_cast<ScriptingObject*>(&object); }
    void SendReapplyDrivenProperties(Component&) override {}
};

class ScriptAddTest : public AddComponentTest
{
protected:
    void SetUp() override
    {
        AddComponentTest::SetUp();
        SetComponentScriptServices(&m_Services);
        for (auto [classID, name] : {std::pair<ClassID, const char*>{kClassMeshFilter, "MeshFilter"},
                                     {kClassSpriteRenderer, "SpriteRenderer"}, {kClassCollider, "Collider"},
                                     {kClassRigidbody, "Rigidbody"}, {kClassTransform, "Transform"}})
        {
            // Created without an asset, so these are not behaviours and are not found as scripts
            // by name; tests reach them by class ID, as requirements or as type objects.
            FakeClass* klass = Class(name, nullptr, false);
            klass->space = "VelmoEngine";
            m_Services.engineClasses[classID] = klass;
        }
    }

    FakeClass* Class(const char* name, FakeClass* parent = nullptr, bool withAsset = true)
    {
        // Held by unique_ptr so the FakeClass pointers handed out stay valid when the vector
        // grows.
        m_Storage.push_back(std::make_unique<FakeClass>());
        FakeClass* klass = m_Storage.back().get();
        klass->name = name;
        klass->parent = parent;
        // Having an asset and being a behaviour go together here; a test that needs a behaviour
        // without an asset sets isBehaviour afterwards.
        klass->isBehaviour = withAsset;
        if (withAsset)
            klass->asset = CreateGameObjectWithHideFlags((std::string(name) + ".vs").c_str(), false, 0, nullptr);
        m_Services.classes.push_back(klass);
        return klass;
    }
    // Good for the five IDs listed in SetUp; another ID gives null and leaves a null entry in the
    // map.
    FakeClass* Engine(ClassID classID) { return m_Services.engineClasses[classID]; }
    Lines ScriptNames(const GameObject& gameObject)
    {
        Lines names;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            FakeClass* klass = AsFake(m_Services.GetBehaviourClass(gameObject.GetComponentAtIndex(i)));
            names.push_back(klass != nullptr ? klass->name : GetClassNameByID(gameObject.GetComponentClassIDAtIndex(i)));
        }
        return names;
    }

    FakeScriptServices m_Services;
    std::vector<std::unique_ptr<FakeClass>> m_Storage;
};

TEST_F(ScriptAddTest, UnusableScriptsAreRefusedByLoadState)
{
    struct Case
    {
        int state;
        bool editorOnly;
        const char* message;
    };
    // The state is weighed together with the editor flag: -1 gives the editor script text when the
    // flag is set and the compilation text when it is not, -3 keeps its own text with the flag
    // set, and 0 is accepted even then.
    const Case cases[] = {
        {-3, true, "Can't add script behaviour Mover.vs. The scripts file name does not match the name of the class defined in the script!"},
        {-1, true, "Can't add script behaviour Mover.vs because it is an editor script. To attach a script it needs to be outside the 'Editor' folder."},
        {-5, false, "Can't add script behaviour Mover.vs. The script can't be an interface!"},
        {-4, false, "Can't add script behaviour Mover.vs. The script class can't be abstract!"},
        {-1, false, "Script Mover.vs has not finished compilation yet. Please wait until compilation of the script has finished and try again."},
        {-6, false, "Can't add script behaviour Mover.vs. Generic ScriptBehaviours are not supported!"},
        {-2, false, "Can't add script behaviour Mover.vs. The script needs to derive from ScriptBehaviour!"},
        {0, true, ""},
    };
    FakeClass* mover = Class("Mover");
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.message);
        mover->loadState = entry.state;
        mover->editorOnly = entry.editorOnly;
        GameObject* target = Make("Target");
        EXPECT_EQ(TryAdd(target, "Mover"), entry.message);
    }
}

TEST_F(ScriptAddTest, SingleInclusionNamesTheClassThatMayAppearOnce)
{
    FakeClass* base = Class("Controller");
    FakeClass* derived = Class("PlayerController", base);
    FakeClass* other = Class("EnemyController", base);
    // All three name Controller as the class that may appear once, so they exclude each other even
    // where neither derives from the other, as with PlayerController and EnemyController.
    for (FakeClass* klass : {base, derived, other})
        klass->single = base;

    GameObject* first = Make("First");
    EXPECT_EQ(TryAdd(first, "Controller"), "");
    // The existing component is Controller itself, so the short text is enough. On Second it is a
    // PlayerController, and the text gains a line naming Controller, the class the limit comes
    // from.
    EXPECT_EQ(TryAdd(first, "EnemyController"), "Can't add 'EnemyController' to First because a 'Controller' is already added to the game object!");

    GameObject* second = Make("Second");
    EXPECT_EQ(TryAdd(second, "PlayerController"), "");
    EXPECT_EQ(TryAdd(second, "EnemyController"),
              "Can't add 'EnemyController' to Second because a 'PlayerController' is already added to the game object!\n"
              "A GameObject can only contain one 'Controller' component.");
}

TEST_F(ScriptAddTest, ScriptRequirementsAreCheckedAndAttachedFirst)
{
    FakeClass* helper = Class("Helper");
    FakeClass* user = Class("User");
    user->required = {helper, Engine(kClassRigidbody)};
    // A required behaviour without an asset: Loose is absent from the expected list below, and the
    // add still succeeds without it.
    FakeClass* noAsset = Class("Loose", nullptr, false);
    noAsset->isBehaviour = true;
    user->required.push_back(noAsset);

    GameObject* target = Make("Target");
    Component* added = nullptr;
    EXPECT_EQ(TryAdd(target, "User", &added), "");
    EXPECT_EQ(ScriptNames(*target), (Lines{"Transform", "Helper", "Rigidbody", "User"}));
    EXPECT_EQ(added, target->GetComponentPtrAtIndex(3));

    // A helper already there (or a class derived from it) is not added again.
    Class("BetterHelper", helper);
    GameObject* second = Make("Second");
    EXPECT_EQ(TryAdd(second, "BetterHelper"), "");
    EXPECT_EQ(TryAdd(second, "User"), "");
    EXPECT_EQ(ScriptNames(*second), (Lines{"Transform", "BetterHelper", "Rigidbody", "User"}));
}

TEST_F(ScriptAddTest, ScriptRequirementRefusalsRefuseTheWholeRequest)
{
    FakeClass* renderer = Class("Painter");
    // Neither class is on the object, so the conflict is between two requirements of one request,
    // and the text leaves out the word "existing". MeshFilter comes first in the list, yet the
    // final check shows that it is not left behind.
    renderer->required = {Engine(kClassMeshFilter), Engine(kClassSpriteRenderer)};
    FakeClass* physical = Class("Physical");
    // Collider is abstract and cannot be attached on the caller's behalf, so the refusal names
    // classes the caller can add first.
    physical->required = {Engine(kClassCollider)};

    GameObject* target = Make("Target");
    EXPECT_EQ(TryAdd(target, "Painter"), "Can't add component 'SpriteRenderer' to Target because it conflicts with the 'MeshFilter' derived component!");
    EXPECT_EQ(TryAdd(target, "Physical"),
              "Adding component failed. Add required component of type 'MeshCollider' or 'BoxCollider' to the game object 'Target' first.");
    EXPECT_EQ(ClassNames(*target), (Lines{"Transform"}));
}

TEST_F(ScriptAddTest, BindingThatDestroysTheComponentGivesNull)
{
    FakeClass* selfish = Class("Selfish");
    selfish->destroyWhenBound = true;
    GameObject* target = Make("Target");
    core_string error;
    // Not through TryAdd, which expects a text with every null: here the component was attached
    // and then vanished during binding, so there is no refusal to report.
    EXPECT_EQ(AddComponentByClassName(*target, "Selfish", &error), nullptr);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(ClassNames(*target), (Lines{"Transform"}));
}

TEST_F(ScriptAddTest, AddComponentByScriptTypeReportsThroughTheLog)
{
    GameObject* target = Make("Target");
    FakeClass* plain = Class("Plain", nullptr, false);
    FakeClass* fresh = Class("Fresh", nullptr, false);
    // A behaviour without an asset is accepted, unlike Plain, which is neither a behaviour nor a
    // listed engine class.
    fresh->isBehaviour = true;
    FakeClass* rigidbody = Engine(kClassRigidbody);
    rigidbody->name = "Rigidbody";

    LogCapture capture;
    // This entry point takes no error string, so refusals go to the log. Of the five calls, the
    // first, second and fourth are refused and leave the three entries below.
    EXPECT_EQ(AddComponentByScriptType(*target, nullptr), nullptr);
    EXPECT_EQ(AddComponentByScriptType(*target, reinterpret_cast<ScriptingObject*>(plain)), nullptr);
    ScriptingObject* wrapper = AddComponentByScriptType(*target, reinterpret_cast<ScriptingObject*>(rigidbody));
    EXPECT_EQ(wrapper, reinterpret_cast<ScriptingObject*>(target->GetComponentPtrAtIndex(1)));
    EXPECT_EQ(AddComponentByScriptType(*target, reinterpret_cast<ScriptingObject*>(rigidbody)), nullptr);
    EXPECT_NE(AddComponentByScriptType(*target, reinterpret_cast<ScriptingObject*>(fresh)), nullptr);
    EXPECT_EQ(m_Services.createdAssets, 1) << "a script class without an asset gets one";

    const auto entries = capture.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(entries[0].message.c_str(), "AddComponent asking for invalid type");
    EXPECT_EQ(entries[0].logType, kLogTypeWarning);
    EXPECT_STREQ(entries[1].message.c_str(), "AddComponent asking for \"Plain\" which is not a Velmo engine type.");
    EXPECT_EQ(entries[1].logType, kLogTypeWarning);
    EXPECT_STREQ(entries[2].message.c_str(), "Can't add component 'Rigidbody' to Target because such a component is already added to the game object!");
    // An ordinary refusal is logged at the plain level here, while AddComponentsByName logs the
    // same kind of text as an error.
    EXPECT_EQ(entries[2].logType, kLogTypeLog);
}

// ---- Requirement tables ----------------------------------------------------------------

class RequirementTablesTest : public SceneTest
{
};

TEST_F(RequirementTablesTest, RulesApplyToDerivedClassesAndAreBuiltOnce)
{
    // A class derived from BoxCollider, registered before the first query.
    typedef StandIn<306, RecordingComponent<Component>> DerivedBox;
    RegisterClass(306, kClassBoxCollider, "DerivedBox", sizeof(DerivedBox), &ProduceObjectOfClass<DerivedBox>, false);
    InitializeAllClasses();

    EXPECT_EQ(GetRequiredComponents(kClassMeshRenderer), (ComponentClassList{kClassTransform}));
    EXPECT_EQ(GetRequiredComponents(kClassRenderer), (ComponentClassList{kClassTransform, kClassTransform}));
    EXPECT_EQ(GetRequiredComponents(kClassCanvas), (ComponentClassList{kClassRectTransform, kClassRectTransform}));
    EXPECT_EQ(GetRequiredComponents(306), (ComponentClassList{kClassTransform}));
    EXPECT_TRUE(GetRequiredComponents(kClassTransform).empty());
    EXPECT_EQ(GetRequiredComponents(183), (ComponentClassList{kClassTransform, kClassSkinnedMeshRenderer}));

    // Each rule reaches a registered class once through its derived classes and
    // once directly; an unregistered class (102, 248) only directly.
    EXPECT_EQ(GetConflictingComponents(kClassMeshFilter), (ComponentClassList{102, 102, kClassSpriteRenderer, kClassSpriteRenderer}));
    EXPECT_EQ(GetConflictingComponents(kClassSpriteRenderer),
              (ComponentClassList{kClassMeshFilter, kClassMeshFilter, kClassMeshRenderer, kClassMeshRenderer}));
    // MeshFilter and MeshRenderer both conflict with SpriteRenderer but not with each other, so
    // the two mesh components can share a game object.
    EXPECT_EQ(GetConflictingComponents(kClassMeshRenderer), (ComponentClassList{kClassSpriteRenderer, kClassSpriteRenderer}));
    EXPECT_EQ(GetConflictingComponents(248), (ComponentClassList{54, 56, 248}));

    EXPECT_TRUE(AllowsMultipleComponents(kClassBoxCollider));
    EXPECT_FALSE(AllowsMultipleComponents(306)) << "the permission is not inherited";
    EXPECT_FALSE(AllowsMultipleComponents(kClassRigidbody));

    // Built once: a class registered afterwards has no rules until a rebuild.
    typedef StandIn<307, RecordingComponent<Component>> LateRenderer;
    RegisterClass(307, kClassRenderer, "LateRenderer", sizeof(LateRenderer), &ProduceObjectOfClass<LateRenderer>, false);
    InitializeAllClasses();
    EXPECT_TRUE(GetRequiredComponents(307).empty());
    // The rebuild gives 307 the Transform once, as a class derived from Renderer; the second,
    // direct entry belongs to Renderer itself, whose list above has two.
    BuildComponentRequirements();
    EXPECT_EQ(GetRequiredComponents(307), (ComponentClassList{kClassTransform}));
}
}
