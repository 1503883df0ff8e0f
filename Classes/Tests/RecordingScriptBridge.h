#pragma once
// A script bridge over a small in-memory object model: made values can be
// read back, raised exceptions and static calls are recorded as text.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Classes/PlatformScriptBridge.h"

struct TestScriptValue
{
    ScriptValueKind kind = ScriptValueKind::Other;
    std::vector<std::pair<void*, void*>> entries;
    std::vector<void*> elements;
    std::string text; // string, record type name
    int64_t integer = 0;
    double real = 0;
    void* native = nullptr;             // the texture a wrapper stands for
    std::vector<uint8_t> record;        // boxed record bytes, or an array's
    size_t recordSize = 0, recordCount = 0;
};

class RecordingScriptBridge final : public PlatformScriptBridge
{
public:
    RecordingScriptBridge() { SetPlatformScriptBridge(this); }
    ~RecordingScriptBridge() override { SetPlatformScriptBridge(nullptr); }

    TestScriptValue* Make(ScriptValueKind kind)
    {
        m_Values.push_back(std::make_unique<TestScriptValue>());
        m_Values.back()->kind = kind;
        return m_Values.back().get();
    }
    static TestScriptValue* Value(void* object) { return static_cast<TestScriptValue*>(object); }

    void* NewHashtable() override { return Make(ScriptValueKind::Dictionary); }
    void HashtableAdd(void* table, void* key, void* value) override { Value(table)->entries.emplace_back(key, value); }
    void* NewArrayList() override { return Make(ScriptValueKind::List); }
    void ArrayListAdd(void* list, void* value) override { Value(list)->elements.push_back(value); }
    void* NewString(const std::string& text) override
    {
        TestScriptValue* value = Make(ScriptValueKind::String);
        value->text = text;
        return value;
    }
    void* Integer(ScriptValueKind kind, int64_t integer)
    {
        TestScriptValue* value = Make(kind);
        value->integer = integer;
        return value;
    }
    void* Real(ScriptValueKind kind, double real)
    {
        TestScriptValue* value = Make(kind);
        value->real = real;
        return value;
    }
    void* BoxBoolean(bool v) override { return Integer(ScriptValueKind::Boolean, v ? 1 : 0); }
    void* BoxInt32(int32_t v) override { return Integer(ScriptValueKind::Int32, v); }
    void* BoxInt64(int64_t v) override { return Integer(ScriptValueKind::Int64, v); }
    void* BoxSingle(float v) override { return Real(ScriptValueKind::Single, v); }
    void* BoxDouble(double v) override { return Real(ScriptValueKind::Double, v); }
    void* BoxByte(uint8_t v) override { return Integer(ScriptValueKind::Byte, v); }
    void* NewDateTime(int64_t ticks) override { return Integer(ScriptValueKind::DateTime, ticks); }
    void RaiseEngineException(const char* message) override { exceptions.push_back(message); }

    ScriptValueKind KindOf(void* object) override { return object != nullptr ? Value(object)->kind : ScriptValueKind::Null; }
    std::vector<std::pair<void*, void*>> DictionaryEntries(void* d) override { return Value(d)->entries; }
    std::vector<void*> ListElements(void* list) override { return Value(list)->elements; }
    std::string StringValue(void* string) override { return Value(string)->text; }
    int64_t UniversalTicks(void* dateTime) override { return Value(dateTime)->integer; }
    int64_t IntegerValue(void* boxed) override { return Value(boxed)->integer; }
    double RealValue(void* boxed) override { return Value(boxed)->real; }

    std::string Describe(const Argument& argument)
    {
        if (argument.kind == Argument::kInt)
            return std::to_string(argument.integer);
        if (argument.object == nullptr)
            return "null";
        TestScriptValue* value = Value(argument.object);
        if (value->kind == ScriptValueKind::String)
            return "\"" + value->text + "\"";
        if (value->native != nullptr)
            return "texture";
        return value->text.empty() ? "object" : value->text.substr(value->text.rfind('.') + 1);
    }
    void InvokeStatic(const char* className, const char* method, const std::vector<Argument>& arguments) override
    {
        std::string call = std::string(method) + "(";
        for (size_t i = 0; i < arguments.size(); ++i)
            call += (i != 0 ? "," : "") + Describe(arguments[i]);
        calls.push_back(call + ")");
        callClasses.push_back(className);
        callArguments.push_back(arguments);
    }
    void InvokeInstance(void*, const char* method, const std::vector<Argument>& arguments) override
    {
        instanceCalls.push_back(method);
        instanceArguments.push_back(arguments);
    }
    void* WrapTexture(void* texture) override
    {
        TestScriptValue* value = Make(ScriptValueKind::Other);
        value->native = texture;
        return value;
    }
    void* BoxRecord(const char* typeName, const void* record, size_t size) override
    {
        TestScriptValue* value = Make(ScriptValueKind::Other);
        value->text = typeName;
        value->record.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
        value->recordSize = size;
        value->recordCount = 1;
        return value;
    }
    void* NewRecordArray(const char* typeName, const void* records, size_t size, size_t count) override
    {
        TestScriptValue* value = Make(ScriptValueKind::Other);
        value->text = std::string(typeName) + "[]";
        value->record.assign(static_cast<const uint8_t*>(records), static_cast<const uint8_t*>(records) + size * count);
        value->recordSize = size;
        value->recordCount = count;
        return value;
    }
    template<class T>
    T RecordAt(void* object, size_t index = 0)
    {
        T out;
        std::memcpy(&out, Value(object)->record.data() + index * sizeof(T), sizeof(T));
        return out;
    }

    std::vector<std::string> calls;
    std::vector<std::string> callClasses;
    std::vector<std::vector<Argument>> callArguments;
    std::vector<std::string> instanceCalls;
    std::vector<std::vector<Argument>> instanceArguments;
    std::vector<std::string> exceptions;

private:
    std::deque<std::unique_ptr<TestScriptValue>> m_Values;
};
