/*
 * Parses graph text into an Assembly, links chosen outputs of one or more pushed packages, and
 * computes those outputs as mip chains. Text goes through ParseAssembly into the Linker, whose
 * Link writes the kept graphs back to text and has LinkedAssembly::Deserialize build the input and
 * output tables. A Runtime shares that linked result read-only and holds its own input values in
 * m_Values, at the same indexes as the linked inputs. Pushes come before selecting or fixing by
 * identifier, and linking before a Runtime is made; identifier 0 marks an input fixed to a
 * constant.
 */
#include "Platform/ProceduralKit/ProceduralKit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace ProceduralKit
{
int ComponentCount(ValueKind kind)
{
    switch (kind)
    {
        case kFloat1: case kInt1: return 1;
        case kFloat2: case kInt2: return 2;
        case kFloat3: case kInt3: return 3;
        case kFloat4: case kInt4: return 4;
        default: return 0;
    }
}

const Graph* Assembly::Find(std::string_view prototype) const
{
    for (const Graph& g : graphs)
        if (g.prototype == prototype)
            return &g;
    return nullptr;
}

namespace
{
const struct { const char* name; ValueKind kind; } kKinds[] = {
    {"float1", kFloat1}, {"float2", kFloat2}, {"float3", kFloat3}, {"float4", kFloat4},
    {"int1", kInt1}, {"int2", kInt2}, {"int3", kInt3}, {"int4", kInt4}, {"image", kImage},
};

// Arguments each generator needs.
int GeneratorArgumentCount(std::string_view generator)
{
    // Compute indexes the arguments without checking their number, so these counts have to cover
    // what it reads: checker takes the cell count from a[0] and its colours from a[1] to a[8],
    // hence 9. An unknown name gives -1.
    if (generator == "solid") return 4;
    if (generator == "checker") return 9;
    if (generator == "gradient") return 8;
    if (generator == "noise") return 1;
    if (generator == "image") return 1;
    return -1;
}

bool ParseUnsigned(const std::string& text, uint32_t& value)
{
    // strtoul consumes nothing from an empty string and leaves end on the terminator, which the
    // test below would take for a valid 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (*end != 0 || v > 0xFFFFFFFFul)
        return false;
    value = uint32_t(v);
    return true;
}
} // namespace

bool ParseAssembly(std::string_view text, Assembly& assembly, std::string* error, bool allowRepeatedPrototypes)
{
    assembly.graphs.clear();
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const char* what) {
        if (error)
            *error = "line " + std::to_string(lineNumber) + ": " + what;
        assembly.graphs.clear();
        return false;
    };
    while (std::getline(in, line))
    {
        // Counted before blank and comment lines are dropped, so the number in an error matches
        // the text.
        ++lineNumber;
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty())
            continue;
        if (w[0] == "graph")
        {
            if (w.size() != 2)
                return fail("graph needs one prototype name");
            if (!allowRepeatedPrototypes && assembly.Find(w[1]))
                return fail("prototype defined twice");
            assembly.graphs.push_back(Graph{w[1], {}, {}});
            continue;
        }
        if (assembly.graphs.empty())
            return fail("statement before the first graph");
        Graph& graph = assembly.graphs.back();
        if (w[0] == "input")
        {
            InputDesc d;
            if (w.size() < 4 || !ParseUnsigned(w[1], d.identifier))
                return fail("input needs an identifier, a name and a kind");
            d.name = w[2];
            auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return w[3] == k.name; });
            if (kind == std::end(kKinds))
                return fail("unknown input kind");
            d.kind = kind->kind;
            // Four words come before the defaults and defaultValue has four slots, so 8 is the
            // limit whatever the kind. Slots with no word keep their 0.
            if (w.size() > 8)
                return fail("too many default values");
            for (size_t i = 4; i < w.size(); ++i)
            {
                char* end = nullptr;
                d.defaultValue[i - 4] = std::strtof(w[i].c_str(), &end);
                // strtof reads nan and inf as numbers, so finiteness needs its own test; Compute
                // later converts size and seed defaults to integers.
                if (*end != 0 || !std::isfinite(d.defaultValue[i - 4]))
                    return fail("bad default value");
            }
            graph.inputs.push_back(d);
        }
        else if (w[0] == "output")
        {
            OutputDesc d;
            if (w.size() < 3 || !ParseUnsigned(w[1], d.identifier))
                return fail("output needs an identifier and a generator");
            d.generator = w[2];
            d.arguments.assign(w.begin() + 3, w.end());
            int needed = GeneratorArgumentCount(d.generator);
            if (needed < 0)
                return fail("unknown generator");
            if (int(d.arguments.size()) != needed)
                return fail("wrong number of generator arguments");
            graph.outputs.push_back(d);
        }
        else
            return fail("unknown statement");
    }
    return true;
}

std::string WriteAssembly(const Assembly& assembly)
{
    std::ostringstream out;
    for (const Graph& g : assembly.graphs)
    {
        out << "graph " << g.prototype << "\n";
        for (const InputDesc& i : g.inputs)
        {
            const char* kind = "float1";
            for (const auto& k : kKinds)
                if (k.kind == i.kind)
                    kind = k.name;
            out << "input " << i.identifier << " " << i.name << " " << kind;
            for (int c = 0; c < ComponentCount(i.kind); ++c)
                out << " " << i.defaultValue[c];
            out << "\n";
        }
        for (const OutputDesc& o : g.outputs)
        {
            out << "output " << o.identifier << " " << o.generator;
            for (const std::string& a : o.arguments)
                out << " " << a;
            out << "\n";
        }
    }
    return out.str();
}

std::string LinkedAssembly::Serialize() const
{
    Assembly a;
    a.graphs = graphs;
    return WriteAssembly(a);
}

bool LinkedAssembly::Deserialize(std::string_view text, LinkedAssembly& linked)
{
    Assembly a;
    // Repeats are allowed because a linked result can hold the same package pushed twice. Parsing
    // into a local first leaves linked untouched when the text is refused.
    if (!ParseAssembly(text, a, nullptr, true))
        return false;
    linked = LinkedAssembly();
    for (uint32_t gi = 0; gi < a.graphs.size(); ++gi)
    {
        // A fixed input keeps its description and default in the graph but gets no entry, so a
        // Runtime has no settable value for it.
        for (const InputDesc& in : a.graphs[gi].inputs)
            if (in.identifier != 0)
                linked.inputs.push_back({in.identifier, gi});
        for (const OutputDesc& out : a.graphs[gi].outputs)
            linked.outputs.push_back({out.identifier, gi});
    }
    linked.graphs = std::move(a.graphs);
    return true;
}

bool Linker::PushAssembly(std::string_view text)
{
    Assembly a;
    if (!ParseAssembly(text, a, nullptr))
        return false;
    std::set<uint32_t> taken;
    for (const Graph& g : m_Graphs)
    {
        for (const InputDesc& in : g.inputs) taken.insert(in.identifier);
        for (const OutputDesc& out : g.outputs) taken.insert(out.identifier);
    }
    for (const Graph& g : a.graphs)
    {
        // Raising m_NextFree above the package's own identifiers first keeps a fresh number from
        // hitting one that comes later in the same package. With a highest identifier of 40 it
        // becomes 41, and pushing the same seven identifiers again hands out 41 to 47.
        for (const InputDesc& in : g.inputs) m_NextFree = std::max(m_NextFree, in.identifier + 1);
        for (const OutputDesc& out : g.outputs) m_NextFree = std::max(m_NextFree, out.identifier + 1);
    }
    for (Graph& g : a.graphs)
    {
        auto renumber = [&](uint32_t& id, int kind) {
            if (!taken.count(id))
                return;
            uint32_t from = id;
            id = m_NextFree++;
            // The callback runs before this graph joins m_Graphs, so SetConstantInput or
            // SelectOutput called from inside it does not find the new identifier yet.
            if (m_Collision)
                m_Collision(kind, from, id);
        };
        for (InputDesc& in : g.inputs) renumber(in.identifier, kCollisionInput);
        for (OutputDesc& out : g.outputs) renumber(out.identifier, kCollisionOutput);
        m_Graphs.push_back(std::move(g));
    }
    ++m_PushCount;
    return true;
}

// Changes the linker's own graph, so the constant holds for later Link calls too. The integers are
// stored as floats in the default, which Compute falls back to for an input without an entry.
bool Linker::SetConstantInput(uint32_t identifier, const int32_t value[4])
{
    for (Graph& g : m_Graphs)
        for (InputDesc& in : g.inputs)
            if (in.identifier == identifier && identifier != 0)
            {
                for (int c = 0; c < 4; ++c)
                    in.defaultValue[c] = float(value[c]);
                in.identifier = 0;
                return true;
            }
    return false;
}

bool Linker::SelectOutput(uint32_t identifier)
{
    for (const Graph& g : m_Graphs)
        for (const OutputDesc& out : g.outputs)
            if (out.identifier == identifier)
            {
                if (std::find(m_Selected.begin(), m_Selected.end(), identifier) == m_Selected.end())
                    m_Selected.push_back(identifier);
                return true;
            }
    return false;
}

bool Linker::Link(LinkedAssembly& linked)
{
    if (m_Selected.empty())
        return false;
    Assembly result;
    for (const Graph& g : m_Graphs)
    {
        Graph kept{g.prototype, g.inputs, {}};
        for (const OutputDesc& out : g.outputs)
            if (std::find(m_Selected.begin(), m_Selected.end(), out.identifier) != m_Selected.end())
                kept.outputs.push_back(out);
        if (!kept.outputs.empty())
            result.graphs.push_back(std::move(kept));
    }
    // The round trip through text lets Deserialize build the entry tables, so linking and loading
    // a stored result share one path.
    return LinkedAssembly::Deserialize(WriteAssembly(result), linked);
}

int FullMipCount(int width, int height)
{
    int m = 1;
    for (int s = std::max(width, height); s > 1; s >>= 1)
        ++m;
    return m;
}

// A side that reaches 1 stays there while the other goes on halving. For 4 by 8 with 4 levels that
// is 32 + 8 + 2 + 1 = 43 pixels, or 172 bytes.
size_t MipChainSize(int width, int height, int mipCount)
{
    size_t size = 0;
    for (int i = 0; i < mipCount; ++i)
    {
        size += size_t(std::max(width >> i, 1)) * size_t(std::max(height >> i, 1)) * 4;
    }
    return size;
}

// linked must not be null, as it is read at once. Each linked input gets one value, in order,
// starting from its default, so an index from FindInput fits both vectors.
Runtime::Runtime(std::shared_ptr<const LinkedAssembly> linked) : m_Linked(std::move(linked))
{
    for (const LinkedEntry& e : m_Linked->inputs)
    {
        Value v{};
        for (const InputDesc& d : m_Linked->graphs[e.graphIndex].inputs)
            if (d.identifier == e.identifier)
                std::copy(d.defaultValue, d.defaultValue + 4, v.v);
        m_Values.push_back(v);
    }
}

int Runtime::FindInput(uint32_t identifier) const
{
    for (size_t i = 0; i < m_Linked->inputs.size(); ++i)
        if (m_Linked->inputs[i].identifier == identifier)
            return int(i);
    return -1;
}

bool Runtime::SetInput(uint32_t identifier, const float value[4])
{
    int i = FindInput(identifier);
    if (i < 0)
        return false;
    for (int c = 0; c < 4; ++c)
        if (!std::isfinite(value[c]))
            return false;
    std::copy(value, value + 4, m_Values[i].v);
    return true;
}

bool Runtime::SetImage(uint32_t identifier, const ImageInput& image)
{
    int i = FindInput(identifier);
    if (i < 0 || image.width < 0 || image.height < 0 || (image.width * image.height > 0 && !image.rgba))
        return false;
    // Copies the pointer and not the pixels, so the caller's buffer must stay alive through later
    // Compute calls. A zero-sized image with a null pointer is accepted and takes the picture away
    // again.
    m_Values[i].image = image;
    return true;
}

// Looks the name up in one graph. A found input leaves value null when it is fixed, which tells
// the caller to use its default; when the name is absent, value is not written at all.
const InputDesc* Runtime::FindDesc(int graphIndex, std::string_view name, const Value** value) const
{
    for (const InputDesc& d : m_Linked->graphs[graphIndex].inputs)
        if (d.name == name)
        {
            *value = nullptr;
            if (d.identifier != 0)
                if (int i = FindInput(d.identifier); i >= 0)
                    *value = &m_Values[i];
            return &d;
        }
    return nullptr;
}

namespace
{
uint8_t ToByte(const std::string& s)
{
    long v = std::strtol(s.c_str(), nullptr, 10);
    return uint8_t(std::clamp(v, 0l, 255l));
}

uint32_t Mix(uint32_t x)
{
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}

// Box-filters each level from the one above.
void BuildMips(std::vector<uint8_t>& pixels, int width, int height, int mipCount)
{
    // Works in place: src and dst are byte offsets of the current and the next level, so pixels
    // must already have the size of the full chain.
    size_t src = 0, dst = size_t(width) * height * 4;
    int w = width, h = height;
    for (int level = 1; level < mipCount; ++level)
    {
        int nw = std::max(w >> 1, 1), nh = std::max(h >> 1, 1);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // Clamping repeats the last column or row when a side is already 1, so four
                    // samples still make a proper average.
                    int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                    int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                    auto at = [&](int px, int py) { return int(pixels[src + (size_t(py) * w + px) * 4 + c]); };
                    int sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                    // Adding 2 rounds to nearest: 255, 0, 0, 255 sum to 510, and 512 / 4 gives
                    // 128.
                    pixels[dst + (size_t(y) * nw + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
        src = dst;
        dst += size_t(nw) * nh * 4;
        w = nw;
        h = nh;
    }
}
} // namespace

bool Runtime::SetBudget(const Budget& budget)
{
    m_PendingBudget = budget;
    m_BudgetPending = true;
    return true;
}

bool Runtime::ApplyBudget()
{
    if (m_BudgetPending)
        m_Budget = m_PendingBudget;
    m_BudgetPending = false;
    return true;
}

bool Runtime::Compute(const std::vector<uint32_t>& outputs, const std::function<void(OutputImage&&)>& completed)
{
    // Identifiers are resolved before any work starts, so one unknown identifier returns false
    // without a callback. A repeated one is computed twice.
    std::vector<const LinkedEntry*> selected;
    if (outputs.empty())
        for (const LinkedEntry& e : m_Linked->outputs)
            selected.push_back(&e);
    for (uint32_t id : outputs)
    {
        auto it = std::find_if(m_Linked->outputs.begin(), m_Linked->outputs.end(), [&](const LinkedEntry& e) { return e.identifier == id; });
        if (it == m_Linked->outputs.end())
            return false;
        selected.push_back(&*it);
    }
    for (const LinkedEntry* e : selected)
    {
        const Graph& graph = m_Linked->graphs[e->graphIndex];
        const OutputDesc* desc = nullptr;
        for (const OutputDesc& o : graph.outputs)
            if (o.identifier == e->identifier)
                desc = &o;
        const Value* value = nullptr;
        int log2w = 8, log2h = 8;
        if (const InputDesc* size = FindDesc(int(e->graphIndex), "$outputsize", &value))
        {
            // value is null when the size was fixed, and the default then holds the constant. The
            // limit of 12 keeps sides at 4096 or less, which fits the 16-bit width and height;
            // fractions are cut, so 7.9 gives 128.
            const float* v = value ? value->v : size->defaultValue;
            log2w = int(std::clamp(v[0], 0.0f, 12.0f));
            log2h = int(std::clamp(v[1], 0.0f, 12.0f));
        }
        uint32_t seed = 0;
        if (const InputDesc* s = FindDesc(int(e->graphIndex), "$randomseed", &value))
        {
            float f = value ? value->v[0] : s->defaultValue[0];
            // 2147483520 is the largest float below 2^31; converting a float of 2^31 to int32_t
            // would be undefined. Going through int32_t lets negative seeds wrap into uint32_t.
            seed = uint32_t(int32_t(std::clamp(f, -2147483648.0f, 2147483520.0f)));
        }
        const int w = 1 << log2w, h = 1 << log2h;
        OutputImage image;
        image.identifier = e->identifier;
        image.width = uint16_t(w);
        image.height = uint16_t(h);
        image.mipCount = uint8_t(FullMipCount(w, h));
        // The zero fill matters: an image output without a picture writes alpha alone and takes
        // its black from here.
        image.pixels.assign(MipChainSize(w, h, image.mipCount), 0);
        const std::vector<std::string>& a = desc->arguments;
        uint8_t* p = image.pixels.data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* px = p + (size_t(y) * w + x) * 4;
                if (desc->generator == "solid")
                    for (int c = 0; c < 4; ++c) px[c] = ToByte(a[c]);
                else if (desc->generator == "checker")
                {
                    int cells = std::max(1, std::atoi(a[0].c_str()));
                    int cx = x * cells / w, cy = y * cells / h;
                    // Index of the colour's first argument, 1 or 5. With 2 cells and w = 128, x =
                    // 127 gives cx = 1, so at y = 0 the sum is odd and the second colour is used.
                    int first = ((cx + cy) & 1) ? 5 : 1;
                    for (int c = 0; c < 4; ++c) px[c] = ToByte(a[first + c]);
                }
                else if (desc->generator == "gradient")
                {
                    float t = w > 1 ? float(x) / float(w - 1) : 0.0f;
                    for (int c = 0; c < 4; ++c)
                        px[c] = uint8_t(std::lround(ToByte(a[c]) * (1 - t) + ToByte(a[4 + c]) * t));
                }
                else if (desc->generator == "noise")
                {
                    int scale = std::max(1, std::atoi(a[0].c_str()));
                    // Pixels in one scale by scale cell share their value. It depends on the cell
                    // and the seed, so the same seed repeats the same noise; the top byte of the
                    // hash becomes the grey.
                    uint8_t n = uint8_t(Mix(uint32_t(x / scale) * 0x9E3779B1u ^ Mix(uint32_t(y / scale) + seed * 0x85EBCA77u)) >> 24);
                    px[0] = px[1] = px[2] = n;
                    px[3] = 255;
                }
                else if (desc->generator == "image")
                {
                    const Value* img = nullptr;
                    FindDesc(int(e->graphIndex), a[0], &img);
                    if (img && img->image.rgba && img->image.width > 0 && img->image.height > 0)
                    {
                        int sx = x * img->image.width / w, sy = y * img->image.height / h;
                        std::copy_n(img->image.rgba + (size_t(sy) * img->image.width + sx) * 4, 4, px);
                    }
                    else
                        px[3] = 255; // no image: opaque black
                }
            }
        BuildMips(image.pixels, w, h, image.mipCount);
        completed(std::move(image));
    }
    return true;
}
} // namespace ProceduralKit
