// A recipe error stops the game data write with one line naming scene,
// object, script and field, and leaves nothing in the output folder (not
// even what an earlier build left there).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <unistd.h>

#include "Runtime/Player/Player.h"
#include "tools/DataBuilder/GameScenes.h"

namespace
{
// One deliberate mistake and the message it must produce. The change is a plain function pointer,
// so the lambdas in the table cannot capture anything.
struct RecipeErrorCase
{
    const char* name;
    void (*change)(GameSceneObjects& scenes);
    const char* line; // a regular expression of the whole line
};

// Searches the top-level objects of every scene and returns the first match. A miss records a test
// failure and hands back a shared placeholder, since a reference has to refer to something.
PlayerDataGameObject& FindObject(GameSceneObjects& scenes, const char* name)
{
    for (auto& scene : scenes)
        for (PlayerDataGameObject& object : scene)
            if (std::string(object.name) == name)
                return object;
    static PlayerDataGameObject none;
    ADD_FAILURE() << "no object " << name;
    return none;
}

// The reference points into the script's own field list, so use it before adding a field, which
// may move the elements.
PlayerDataField& FindField(PlayerDataScript& script, const char* name)
{
    for (PlayerDataField& field : script.fields)
        if (field.name == name)
            return field;
    static PlayerDataField none;
    ADD_FAILURE() << "no field " << name;
    return none;
}

// The changes in the table go to the first script of this object, so it must stay first there.
PlayerDataScript& Probe(GameSceneObjects& scenes)
{
    return FindObject(scenes, "Field Probe").scripts[0];
}

// The expected lines are regular expressions, so literal dots and brackets are escaped. Where a
// message says "holds", most cases accept any type name and check only the kind that was refused.
const RecipeErrorCase kCases[] = {
    {"UnknownField",
     [](GameSceneObjects& scenes) {
         // Only the name is set and the value keeps its default, because the name alone must cause
         // the error.
         PlayerDataField field;
         field.name = "colour";
         Probe(scenes).fields.push_back(field);
     },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field colour: no such field in FieldProbe"},
    {"FieldThatIsNotStored",
     [](GameSceneObjects& scenes) {
         // Expects another message than the unknown name does: this field has to be recognised as
         // one that is not stored.
         PlayerDataField field;
         field.name = "scratch";
         Probe(scenes).fields.push_back(field);
     },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field scratch: not a stored field of FieldProbe"},
    {"WrongKind",
     [](GameSceneObjects& scenes) {
         // Kind and text change together, so the value is a proper string and only its kind
         // clashes with the field.
         PlayerDataValue& value = FindField(Probe(scenes), "count").value;
         value.kind = PlayerDataValueKind::kString;
         value.text = "many";
     },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field count: holds [A-Za-z.0-9]+, not a string"},
    {"WrongKindInANestedRecord",
     [](GameSceneObjects& scenes) {
         PlayerDataValue& styles = FindField(Probe(scenes), "styles").value;
         // records[1] is the second style and [2] its third field, the shade. The shade's first
         // field is then given the wrong kind. The expected path is styles[1].shade.name: a list
         // element shows its index, a single nested record does not.
         PlayerDataValue& shade = styles.records[1][2].value;
         shade.records[0][0].value.kind = PlayerDataValueKind::kFloat;
     },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field styles\\[1\\]\\.shade\\.name: holds [A-Za-z.0-9]+, not a float"},
    {"ReferenceIntoAnotherScene",
     [](GameSceneObjects& scenes) { FindField(Probe(scenes), "sibling").value.text = "Salon Camera/Transform"; },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field sibling: refers to Salon Camera of another scene \\(Assets/Scenes/Salon\\.velmo\\)"},
    {"ReferenceListOnASingleReference",
     [](GameSceneObjects& scenes) {
         // Even a list with one entry must be refused by a field that holds a single reference.
         PlayerDataValue& value = FindField(Probe(scenes), "material").value;
         value.kind = PlayerDataValueKind::kReferenceList;
         value.texts = {"asset:Probe Material"};
     },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field material: holds [A-Za-z.0-9]+, not a list of references"},
    {"MissingAssetInAReferenceList",
     [](GameSceneObjects& scenes) { FindField(Probe(scenes), "targets").value.texts[1] = "asset:Nowhere"; },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field targets\\[1\\]: no asset named Nowhere in the scene"},
    {"FloatArrayOnAnIntArray",
     [](GameSceneObjects& scenes) {
         // The array shape fits and only the element type differs, so the values must not be
         // quietly converted to whole numbers.
         PlayerDataValue& value = FindField(Probe(scenes), "steps").value;
         value.kind = PlayerDataValueKind::kFloatArray;
         value.keys = {1.5f, 2.5f};
     },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.FieldProbe, "
     "field steps: holds System\\.Int32\\[\\], not a float array"},
    {"MissingScriptClass",
     [](GameSceneObjects& scenes) { Probe(scenes).className = "VanishedProbe"; },
     "DataBuilder: Assets/Scenes/Loader\\.velmo: object \"Field Probe\", script KavoSalon\\.Tests\\.VanishedProbe, "
     "field count: no script class KavoSalon\\.Tests\\.VanishedProbe in SalonGameTests\\.dll"},
};

// Test names show the case, not its bytes.
void PrintTo(const RecipeErrorCase& recipeCase, std::ostream* out)
{
    *out << recipeCase.name;
}

class GameRecipeErrorTest : public testing::TestWithParam<RecipeErrorCase>
{
};

// In the death test's own process: the write as the data builder runs it.
[[noreturn]] void WriteChangedRecipe(const char* folder, void (*change)(GameSceneObjects&))
{
    RuntimeInitialize();
    // Declared outside the block so that it outlives it. The options and scenes are destroyed at
    // the closing brace, which matters because _exit runs no destructors.
    bool written = false;
    {
        GameDataOptions options;
        options.engineAssembly = VELMO_ENGINE_ASSEMBLY;
        options.uiAssembly = VELMO_UI_ASSEMBLY;
        options.gameAssembly = VELMO_GAME_ASSEMBLY;
        options.testAssembly = VELMO_GAME_TEST_ASSEMBLY;
        GameSceneObjects scenes = MakeGameSceneObjects(options);
        // The change comes after the scenes are built and before they are written, so the error
        // has to come from the write.
        change(scenes);
        core_string error;
        // The callback must write to the folder it is handed, not to the final one; the test later
        // checks that neither keeps any files.
        written = WriteDataFolderWhole(folder, error, [&](const char* into, core_string& failure) {
            return WriteGameDataFolder(into, options, scenes, failure);
        });
        // The prefix and the line end are added here, so the patterns in the table include the
        // prefix while the error text itself has neither.
        if (!written)
            std::fprintf(stderr, "DataBuilder: %s\n", error.c_str());
    }
    // _exit does not flush stdio buffers, so the message is pushed out first.
    std::fflush(stderr);
    // A write that wrongly succeeds exits with 0, which fails the test's expectation of 1.
    _exit(written ? 0 : 1);
}

TEST_P(GameRecipeErrorTest, ExitsWithOneLineAndLeavesNothing)
{
    // In this style the child process starts the test binary anew and runs this test from its top,
    // so the folder setup below happens in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Named by the case alone: the death test's process computes it again.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string("velmo-recipe-error-") + GetParam().name) / "Data";
    // Removes the parent, which also clears a "Data.partial" left beside "Data" by an interrupted
    // run.
    std::filesystem::remove_all(folder.parent_path());
    std::filesystem::create_directories(folder);
    // What an earlier build left.
    std::ofstream(folder / "level0") << "stale";
    // The pattern is anchored at both ends, so any further output on stderr, before or after the
    // line, fails the case.
    EXPECT_EXIT(WriteChangedRecipe(folder.c_str(), GetParam().change), testing::ExitedWithCode(1),
                std::string("^") + GetParam().line + "\n$");
    // Checked in the parent process after the child has ended. The folder itself must survive;
    // only its contents, the stale level0 included, must be gone.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the output folder holds files";
    EXPECT_FALSE(std::filesystem::exists(folder.string() + ".partial"));
    std::filesystem::remove_all(folder.parent_path());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. It also names the temporary folder, which keeps the cases apart when they run
// in parallel.
INSTANTIATE_TEST_SUITE_P(Recipes, GameRecipeErrorTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RecipeErrorCase>& info) { return std::string(info.param.name); });
} // namespace
