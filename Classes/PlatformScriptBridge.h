#pragma once
// What the platform services need of the script runtime: making and reading
// the script objects platform values convert to and from, raising the engine's
// script exception, and calling static script methods by name. Script objects
// are opaque pointers. The engine's implementation is installed with the
// shell's services; tests install a recording one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ScriptValueKind
{
    Null,
    Dictionary, // implements IDictionary
    List,       // implements IList
    String,
    DateTime,
    Int32,
    Int64,
    Single,
    Double,
    Boolean,
    Byte,
    Other,
};

class PlatformScriptBridge
{
public:
    virtual ~PlatformScriptBridge();

    // --- Making script values
    virtual void* NewHashtable() = 0;
    virtual void HashtableAdd(void* table, void* key, void* value) = 0;
    virtual void* NewArrayList() = 0;
    virtual void ArrayListAdd(void* list, void* value) = 0;
    virtual void* NewString(const std::string& text) = 0;
    virtual void* BoxBoolean(bool value) = 0;
    virtual void* BoxInt32(int32_t value) = 0;
    virtual void* BoxInt64(int64_t value) = 0;
    virtual void* BoxSingle(float value) = 0;
    virtual void* BoxDouble(double value) = 0;
    virtual void* BoxByte(uint8_t value) = 0;
    virtual void* NewDateTime(int64_t ticks) = 0;
    // Raises "VelmoEngine.VelmoException" with the message in the calling script.
    virtual void RaiseEngineException(const char* message) = 0;

    // --- Reading script values
    virtual ScriptValueKind KindOf(void* object) = 0;
    // Key and value pairs in enumeration order.
    virtual std::vector<std::pair<void*, void*>> DictionaryEntries(void* dictionary) = 0;
    virtual std::vector<void*> ListElements(void* list) = 0;
    virtual std::string StringValue(void* string) = 0;
    // The ticks of the value converted to universal time.
    virtual int64_t UniversalTicks(void* dateTime) = 0;
    // Boxed numbers and booleans (Int32, Int64, Byte, Boolean as integers).
    virtual int64_t IntegerValue(void* boxed) = 0;
    virtual double RealValue(void* boxed) = 0;

    // --- Calling scripts: a static method of the named class, with no
    // argument, one int, one object, or an object and an int.
    struct Argument
    {
        enum Kind { kInt, kObject } kind;
        int32_t integer;
        void* object;
    };
    virtual void InvokeStatic(const char* className, const char* method, const std::vector<Argument>& arguments) = 0;
    // An instance method of a script object with object arguments.
    virtual void InvokeInstance(void* target, const char* method, const std::vector<Argument>& arguments) = 0;
    // The script object of a run-time texture, or null.
    virtual void* WrapTexture(void* texture) = 0;
    // A boxed script value type (named by its full class name) holding a copy
    // of the native record, and an array of such records.
    virtual void* BoxRecord(const char* typeName, const void* record, size_t size) = 0;
    virtual void* NewRecordArray(const char* typeName, const void* records, size_t size, size_t count) = 0;
};

// The installed bridge; null until the shell's services are installed.
PlatformScriptBridge* GetPlatformScriptBridge();
void SetPlatformScriptBridge(PlatformScriptBridge* bridge);
