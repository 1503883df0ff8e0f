/*
 * Collects the parameters a GPU program reads and turns them into a byte stream of values looked
 * up in property sheets. The Add methods fill the lists, and a change to the value lists sets a
 * state that makes the prepare methods sort before they write. Indices in the stream are positions
 * in the sorted lists, so a stream fits only the lists as they stood when it was written. It holds
 * the main values, one section per constant buffer, the textures and the buffers, in that order.
 */
#include "Runtime/Shaders/GpuProgramParameterList.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
// Inserts at the lower bound, which keeps the list unique and in ascending signed order; the list
// must already be sorted on entry. With 3 and 9 present, 5 goes between them and a second 9
// changes nothing.
void RecordUsedName(UsedPropertyNames* usedNames, int32_t name)
{
    if (usedNames == nullptr || IsBuiltinPropertyName(name))
        return;
    auto it = std::lower_bound(usedNames->begin(), usedNames->end(), name);
    if (it == usedNames->end() || *it != name)
        usedNames->insert(it, name);
}

bool IsOpenGLFamilyRenderer()
{
    if (!HasMainThreadGfxDevice())
        return false;
    const int renderer = GraphicsDeviceForExecution().GetRenderer();
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
           renderer == kGfxRendererOpenGLCore;
}

// Copies the raw bytes of value to the end and returns the offset where they start; an offset
// stays good when the stream reallocates, a pointer would not. T must be trivially copyable. The
// bytes are not aligned, so readers have to copy them out too.
template<typename T>
size_t Append(dynamic_array<uint8_t>& stream, const T& value)
{
    const size_t at = stream.size();
    if (stream.capacity() < at + sizeof(T))
        stream.reserve(std::max(stream.capacity() * 2, at + sizeof(T)));
    stream.resize(at + sizeof(T));
    std::memcpy(&stream[at], &value, sizeof(T));
    return at;
}

void AppendZeros(dynamic_array<uint8_t>& stream, size_t count)
{
    if (stream.capacity() < stream.size() + count)
        stream.reserve(std::max(stream.capacity() * 2, stream.size() + count));
    stream.resize(stream.size() + count, 0);
}

// An array takes the matrix path whatever its columns say, so both stream writers ask here before
// they look at columns.
bool IsMatrixValue(const ValueParameter& p)
{
    return p.isMatrix != 0 || p.arraySize > 1;
}

// Notes where in the stream a value sits when it came from the second sheet, from a built-in or
// from nowhere. Other sources leave no entry. A value that was not found keeps its name and gets
// sourceIndex -1.
void RecordBinding(dynamic_array<PreparedValueBinding>& list, ShaderValueLocation location, int32_t name,
                   int64_t streamOffset)
{
    const int source = GetShaderValueSource(location);
    if (source != kShaderValueSecondSheet && source != kShaderValueBuiltin && source != kShaderValueNotFound)
        return;
    const int32_t sourceIndex = source == kShaderValueNotFound ? -1 : int32_t(GetShaderValueIndex(location));
    list.push_back({sourceIndex, name, streamOffset, 0, 0});
}

void DestroyList(GpuProgramParameterList* list)
{
    DestroyGpuProgramParameterList(list);
}
}

// An index that matches no existing constant buffer, -1 included, selects the main list. A buffer
// therefore has to be added before its parameters, or they land outside it.
dynamic_array<ValueParameter>& GpuProgramParameterList::ListFor(int constantBuffer)
{
    if (constantBuffer >= 0 && size_t(constantBuffer) < m_ConstantBuffers.size())
        return m_ConstantBuffers[size_t(constantBuffer)].values;
    return m_Values;
}

void GpuProgramParameterList::AddVectorParam(int location, int dataType, int columns, const char* name,
                                             int constantBuffer, UsedPropertyNames* usedNames)
{
    FastPropertyName property;
    property.SetFromString(name);
    ValueParameter p;
    p.name = property.index;
    p.location = location;
    p.dataType = dataType;
    p.rows = 1;
    p.columns = uint8_t(columns);
    p.isMatrix = 0;
    ListFor(constantBuffer).push_back(p);
    RecordUsedName(usedNames, p.name);
    m_State = kStateChanged;
}

void GpuProgramParameterList::AddMatrixParam(int location, int dataType, const char* name, int rows, int columns,
                                             int constantBuffer, UsedPropertyNames* usedNames)
{
    int32_t info = 0;
    if (constantBuffer >= 0 && size_t(constantBuffer) < m_ConstantBuffers.size())
    {
        const ConstantBufferParameters& buffer = m_ConstantBuffers[size_t(constantBuffer)];
        // Name in the low bits, rounded size from bit 16 up: name 5 in a 64-byte buffer gives
        // 0x00400005. Outside a constant buffer the value stays 0.
        info = buffer.name | (buffer.byteSize << 16);
    }
    int perObject = 0;
    if (FindBuiltinPerObjectMatrixParam(name, perObject))
    {
        // Per-object matrices have one fixed slot each, outside the sorted lists and the value
        // stream, so this path neither records a used name nor changes the state. Adding the same
        // matrix again overwrites its slot.
        PerObjectMatrixSlot& slot = m_PerObjectMatrices[perObject];
        slot.location = location;
        slot.rows = int16_t(rows);
        slot.columns = int16_t(columns);
        slot.constantBufferInfo = info;
        return;
    }
    FastPropertyName property;
    property.SetFromString(name);
    ValueParameter p;
    p.name = property.index;
    p.location = location;
    p.dataType = dataType;
    p.rows = uint8_t(rows);
    p.columns = uint8_t(columns);
    p.isMatrix = 1;
    ListFor(constantBuffer).push_back(p);
    RecordUsedName(usedNames, p.name);
    m_State = kStateChanged;
}

void GpuProgramParameterList::AddTextureParam(int textureUnit, int samplerIndex, const char* name, int dimension,
                                              UsedPropertyNames* usedNames)
{
    FastPropertyName property;
    property.SetFromString(name);
    m_Textures.push_back({property.index, textureUnit, samplerIndex, dimension});
    RecordUsedName(usedNames, property.index);
    m_State = kStateChanged;
}

void GpuProgramParameterList::AddBufferParam(int bindingIndex, const char* name, UsedPropertyNames* usedNames,
                                             int value0, int value1)
{
    FastPropertyName property;
    property.SetFromString(name);
    const BufferParameter parameter = {property.index, bindingIndex, value0, value1};
    // On these renderers the position in m_Buffers is the binding, and PrepareValues writes that
    // position to the stream. On others entries stand in arrival order.
    if (IsOpenGLFamilyRenderer())
    {
        // The binding indexes the array and comes from the variant's data.
        if (bindingIndex < 0 || bindingIndex > kMaxBufferBinding)
        {
            WarningStringFormat("Buffer '%s' has binding %d outside 0..%d; it is ignored.", name, bindingIndex,
                                int(kMaxBufferBinding));
            return;
        }
        // Fills the gap with nameless entries. Binding 3 on an empty list makes four entries, the
        // last of which is then replaced; a later buffer with the same binding replaces it again.
        while (m_Buffers.size() < size_t(bindingIndex) + 1)
            m_Buffers.push_back({-1, 0, -1, -1});
        m_Buffers[size_t(bindingIndex)] = parameter;
    }
    else
        m_Buffers.push_back(parameter);
    RecordUsedName(usedNames, property.index);
}

int GpuProgramParameterList::AddConstantBuffer(const char* name, int byteSize, int bindSlot)
{
    FastPropertyName property;
    property.SetFromString(name);
    ConstantBufferParameters buffer;
    buffer.name = property.index;
    // Rounds up to a multiple of 16: 20 gives 35 / 16 * 16 = 32, while 32 and 0 stay as they are.
    buffer.byteSize = (byteSize + 15) / 16 * 16;
    buffer.bindSlot = bindSlot;
    m_ConstantBuffers.push_back(std::move(buffer));
    m_State = kStateChanged;
    return int(m_ConstantBuffers.size()) - 1;
}

// Sorts each value list by name, then builds one key array across all of them. A list must be
// sorted before its keys are made, because a key stores the entry's final position.
void GpuProgramParameterList::PrepareForUse()
{
    if (m_State == kStateChanged)
    {
        m_SortKeys.clear();
        m_SortKeys.shrink_to_fit();
        auto byName = [](const ValueParameter& a, const ValueParameter& b) { return a.name < b.name; };
        // Bits 0 to 31 hold the name, 32 to 47 the buffer and 48 to 63 the position in its list.
        // Name 7 at position 2 of buffer 1 gives 0x0002000100000007.
        auto addKeys = [this](const dynamic_array<ValueParameter>& list, uint64_t bufferIndex) {
            for (size_t i = 0; i < list.size(); ++i)
                m_SortKeys.push_back(uint64_t(uint32_t(list[i].name)) | (bufferIndex << 32) | (uint64_t(i) << 48));
        };
        std::sort(m_Values.begin(), m_Values.end(), byName);
        addKeys(m_Values, kMainListIndex);
        for (size_t b = 0; b < m_ConstantBuffers.size(); ++b)
        {
            std::sort(m_ConstantBuffers[b].values.begin(), m_ConstantBuffers[b].values.end(), byName);
            addKeys(m_ConstantBuffers[b].values, b);
        }
        // Compares only the name half, as a signed number to match byName: names with the matrix
        // or texture environment tag are negative and come before plain ones. Keys with equal
        // names may end up in any order.
        std::sort(m_SortKeys.begin(), m_SortKeys.end(),
                  [](uint64_t a, uint64_t b) { return int32_t(uint32_t(a)) < int32_t(uint32_t(b)); });
    }
    m_State = kStatePrepared;
}

// Writes each entry's position as a 32-bit index followed by its value, then -1 as the end mark.
// Entries that were not found are written as well, with whatever the lookup returned. baseOffset
// shifts only the recorded binding offsets, not where the bytes go.
void GpuProgramParameterList::WriteValueSection(const ShaderPropertySheet* local, const ShaderPropertySheet* global,
                                                dynamic_array<uint8_t>& stream, int64_t baseOffset,
                                                PreparedValueBindings* bindings,
                                                const dynamic_array<ValueParameter>& list)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        const ValueParameter& p = list[i];
        Append(stream, int32_t(i));
        ShaderValueLocation location;
        size_t at;
        if (IsMatrixValue(p))
        {
            at = Append(stream, GetShaderMatrix(local, global, p.name, location));
            if (bindings != nullptr)
                RecordBinding(bindings->matrices, location, p.name, int64_t(at) + baseOffset);
        }
        else if (p.columns == 1)
        {
            const float value = GetShaderFloat(local, global, p.name, location);
            at = Append(stream, value);
            // Pads a scalar to 16 bytes; the recorded offset points at the value itself, past the
            // index.
            AppendZeros(stream, 12);
            if (bindings != nullptr)
                RecordBinding(bindings->floats, location, p.name, int64_t(at) + baseOffset);
        }
        else
        {
            at = Append(stream, GetShaderVector(local, global, p.name, location));
            if (bindings != nullptr)
                RecordBinding(bindings->vectors, location, p.name, int64_t(at) + baseOffset);
        }
    }
    Append(stream, int32_t(-1));
}

// Appends after whatever the stream already holds. missingTexture is set to true but not cleared
// here, so the caller has to initialise it.
void GpuProgramParameterList::PrepareValues(const ShaderPropertySheet* local, const ShaderPropertySheet* global,
                                            dynamic_array<uint8_t>& stream, int64_t baseOffset,
                                            PreparedValueBindings* bindings, bool* missingTexture)
{
    PrepareForUseIfChanged();
    WriteValueSection(local, global, stream, baseOffset, bindings, m_Values);
    for (const ConstantBufferParameters& buffer : m_ConstantBuffers)
        WriteValueSection(local, global, stream, baseOffset, bindings, buffer.values);

    // The count can go out first because each texture below gets a binding in the stream, even one
    // that was not found.
    Append(stream, int32_t(m_Textures.size()));
    for (const TextureParameter& t : m_Textures)
    {
        ShaderValueLocation location;
        const ShaderTextureEntry entry = GetShaderTexture(local, global, t.name, t.dimension, location);
        GfxTextureBinding binding;
        ResolveTextureBinding(entry, t.textureUnit, t.samplerIndex, binding);
        const size_t at = Append(stream, binding);
        const int source = GetShaderValueSource(location);
        if (source == kShaderValueNotFound && missingTexture != nullptr)
            *missingTexture = true;
        if (source == kShaderValueNotFound || source == kShaderValueNoName)
            continue;
        if (bindings != nullptr && (source == kShaderValueSecondSheet || source == kShaderValueBuiltin))
        {
            // A built-in texture is recorded under its tagged name: index 3 becomes 0xC0000003.
            const int32_t name = source == kShaderValueBuiltin
                                     ? int32_t(GetShaderValueIndex(location) | kFastPropertyNameTexEnvTag)
                                     : t.name;
            bindings->textures.push_back({int32_t(GetShaderValueIndex(location)), name, int64_t(at) + baseOffset,
                                          t.textureUnit, t.samplerIndex});
        }
    }

    for (size_t j = 0; j < m_Buffers.size(); ++j)
    {
        ShaderValueLocation location;
        const uint32_t handle = GetShaderBuffer(local, global, m_Buffers[j].name, location);
        Append(stream, int32_t(j));
        const size_t at = Append(stream, handle);
        if (bindings != nullptr)
            RecordBinding(bindings->buffers, location, m_Buffers[j].name, int64_t(at) + baseOffset);
    }
    Append(stream, int32_t(-1));
}

// Keeps the section order of PrepareValues but writes only what the sheet holds. Indices still
// count in the full list: if only the third of three values is present, the section reads 2, its
// value, -1.
void GpuProgramParameterList::PrepareOverrideValues(const ShaderPropertySheet& sheet, dynamic_array<uint8_t>& stream)
{
    PrepareForUseIfChanged();
    auto writeList = [&](const dynamic_array<ValueParameter>& list) {
        for (size_t i = 0; i < list.size(); ++i)
        {
            const ValueParameter& p = list[i];
            if (IsMatrixValue(p))
            {
                const int offset = sheet.FindMatrix(p.name);
                if (offset < 0)
                    continue;
                Append(stream, int32_t(i));
                Append(stream, sheet.GetMatrixValue(offset));
            }
            else if (p.columns == 1)
            {
                const int offset = sheet.FindFloat(p.name);
                if (offset < 0)
                    continue;
                Append(stream, int32_t(i));
                Append(stream, sheet.GetFloatValue(offset));
                AppendZeros(stream, 12);
            }
            else
            {
                const int offset = sheet.FindVector(p.name);
                if (offset < 0)
                    continue;
                Append(stream, int32_t(i));
                Append(stream, sheet.GetVectorValue(offset));
            }
        }
        Append(stream, int32_t(-1));
    };
    writeList(m_Values);
    for (const ConstantBufferParameters& buffer : m_ConstantBuffers)
        writeList(buffer.values);

    // How many textures pass is known only after the loop, so a zero holds the place and is
    // overwritten below. An offset is kept because the appends in between may move the stream's
    // memory.
    const size_t countAt = Append(stream, int32_t(0));
    int32_t count = 0;
    for (const TextureParameter& t : m_Textures)
    {
        const int offset = sheet.FindTexture(t.name);
        if (offset < 0)
            continue;
        const ShaderTextureRecord record = sheet.GetTextureRecord(offset);
        if (record.textureID == 0 || (t.dimension != kTexDimAny && t.dimension != record.dimension))
            continue;
        GfxTextureBinding binding;
        binding.textureUnit = t.textureUnit;
        binding.samplerUnit = t.samplerIndex;
        binding.texture = TextureID(record.textureID);
        Append(stream, binding);
        ++count;
    }
    std::memcpy(&stream[countAt], &count, sizeof(count));
    // An empty buffer section, as overrides carry no buffers.
    Append(stream, int32_t(-1));
}

void DestroyGpuProgramParameterList(GpuProgramParameterList* list)
{
    if (list != nullptr)
        VELMO_DELETE(list, kMemShader);
}

GpuProgramParameterList& GetOrCreateParameters(CreateGpuProgramOutput& output)
{
    // The list is handed over with a callback that frees it under the same memory label it was
    // allocated with.
    if (output.GetParameters() == nullptr)
        output.SetParameters(VELMO_NEW(GpuProgramParameterList, kMemShader)(), &DestroyList);
    return *output.GetParameters();
}

// position must stand at the texture count, past the value sections. With a count of 0 nothing is
// bound and the result is position + 4.
const uint8_t* ApplyTextureBindingsFromStream(GfxDevice& device, ShaderType stage, const uint8_t* position)
{
    int32_t count;
    std::memcpy(&count, position, sizeof(count));
    position += sizeof(count);
    if (count > 0)
    {
        dynamic_array<GfxTextureBinding> bindings;
        bindings.resize(size_t(count));
        std::memcpy(bindings.data(), position, sizeof(GfxTextureBinding) * size_t(count));
        device.SetTextures(stage, count, bindings.data());
        position += sizeof(GfxTextureBinding) * size_t(count);
    }
    return position;
}

bool IsArrayUniformName(const char* name, size_t length, int arraySize, bool* endsWithIndex)
{
    // At least one character must precede the suffix: a[0] counts, a bare [0] does not.
    // endsWithIndex reports the suffix alone, so a plain name with arraySize 4 returns true but
    // sets it to false.
    const bool ends = length >= 4 && std::memcmp(name + length - 3, "[0]", 3) == 0;
    if (endsWithIndex != nullptr)
        *endsWithIndex = ends;
    return ends || arraySize > 1;
}
