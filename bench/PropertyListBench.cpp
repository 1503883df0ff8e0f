// Reading a property list of the size bound: the worst files the bounds let
// through against a plain file of the same size, in the same run. libplist
// decodes a text's entities in time of their count times the text's length;
// the reader hands it long texts in pieces, so each costs time linear in its
// bytes. Rows: Plain (one string of plain characters), Entities (one string
// of "&lt;", as the fuzzing found: 2 million took 282 s at every launch),
// EntitiesThenPlain (the most entities the reader leaves in one piece, then
// plain text: each entity moves the rest of it) and Entities10th (a tenth of
// Entities, for the scaling row).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include <plist/plist.h>

#include "Platform/UIKit/PropertyListFile.h"
#include "Platform/UIKit/Tests/PropertyListFixtures.h"

namespace
{
using plistfixtures::EntitiesXml;

// The largest file of count "&lt;" entities within the size bound.
size_t MostEntities()
{
    const size_t overhead = EntitiesXml(0).size();
    return (kPropertyListMaxBytes - overhead) / 4;
}

// The files, written once into a folder of the run's own.
class BenchFiles
{
public:
    BenchFiles()
    {
        char pattern[] = "/tmp/velmo-plistbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_Folder = pattern;
        const size_t most = MostEntities();
        const std::string entities = EntitiesXml(most);
        Add("Entities", entities);
        Add("Entities10th", EntitiesXml(most / 10));
        const std::string head = EntitiesXml(16);
        Add("EntitiesThenPlain", EntitiesXml(16, "&lt;", entities.size() - head.size()));
        Add("Plain", EntitiesXml(0, "&lt;", entities.size() - EntitiesXml(0).size()));
    }
    ~BenchFiles()
    {
        for (const auto& [name, path] : m_Paths)
            unlink(path.c_str());
        rmdir(m_Folder.c_str());
    }
    const std::string& Path(const std::string& name) const { return m_Paths.at(name); }

private:
    void Add(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_Folder + "/" + name + ".plist";
        std::ofstream file(path, std::ios::binary);
        file << bytes;
        if (!file.flush() || bytes.size() > kPropertyListMaxBytes)
            std::abort();
        m_Paths[name] = path;
    }

    std::string m_Folder;
    std::map<std::string, std::string> m_Paths;
};

const BenchFiles& Files()
{
    static BenchFiles files;
    return files;
}

void ReadOne(benchmark::State& state, const std::string& name)
{
    const std::string& path = Files().Path(name);
    for (auto _ : state)
    {
        plist_t root = nullptr;
        std::string error;
        if (ReadPropertyListDictionary(path, root, error) != PropertyListReadResult::Read)
        {
            state.SkipWithError(error.c_str());
            plist_free(root);
            break;
        }
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
}

void BM_ReadPropertyList_Plain(benchmark::State& state) { ReadOne(state, "Plain"); }
void BM_ReadPropertyList_Entities(benchmark::State& state) { ReadOne(state, "Entities"); }
void BM_ReadPropertyList_Entities10th(benchmark::State& state) { ReadOne(state, "Entities10th"); }
void BM_ReadPropertyList_EntitiesThenPlain(benchmark::State& state) { ReadOne(state, "EntitiesThenPlain"); }
}

BENCHMARK(BM_ReadPropertyList_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPropertyList_Entities)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPropertyList_Entities10th)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPropertyList_EntitiesThenPlain)->Unit(benchmark::kMillisecond);
