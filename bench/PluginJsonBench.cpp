// A 2 KiB properties text, as the plug-in's analytics entries receive it,
// parsed into platform objects and written back, against RapidJSON's own
// document parse and writer on the same text (the floor of that work).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"

namespace
{
// Event properties of the kinds the game sends: texts, numbers, flags and a
// nested record with a list, about 2 KiB in all.
std::string PropertiesText()
{
    std::string text = "{";
    for (int i = 0; text.size() < 1900; ++i)
    {
        if (i > 0)
            text += ",";
        text += "\"property_" + std::to_string(i) + "\":";
        switch (i % 4)
        {
            case 0: text += "\"value text " + std::to_string(i) + "\""; break;
            case 1: text += std::to_string(i * 37); break;
            case 2: text += i % 8 == 2 ? "true" : "2.5"; break;
            default: text += "{\"kind\":\"station\",\"ids\":[1,2,3],\"ok\":false}"; break;
        }
    }
    text += "}";
    return text;
}

const std::string& Text()
{
    static const std::string text = PropertiesText();
    return text;
}

void BM_KZUtilsParseAndWrite(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state)
    {
        const PlatformObjectRef object = KZUtils::kz_deserializeMessageJSON(text);
        std::string written = KZUtils::kz_serializeMessageJSON(*object);
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_KZUtilsParseAndWrite);

void BM_RapidJSONDocumentParseAndWrite(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        std::string written(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RapidJSONDocumentParseAndWrite);
}
