// The DSP graph and the mix: units pulled once per block, channel groups as
// head <- added units <- sum <- (channels, child heads), and channels that
// resample their sound into the group's sum.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/AudioKit/AudioKitInternal.h"

namespace AudioKit::detail
{
namespace
{
// Upper bound on source frames stepped per output frame, which bounds how much Render asks of
// Gather: for a block of 1024 frames, at most 1023 * 16 + 2 = 16370 frames.
constexpr double kMaxStep = 16.0; // as the stream gather buffer allows

// Four floats at a time: the build's -O2 leaves these loops scalar, and they
// carry every sample of the mix.
using Float4 = float __attribute__((vector_size(16)));

// Copies through memcpy, not a pointer cast, so p may have any alignment. Render can start mixing
// at any frame of a block, so 16-byte alignment cannot be counted on.
inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof(v)); }

// n counts samples, not frames, and the two blocks must not overlap, as __restrict promises.
void Add(float* __restrict dst, const float* __restrict src, size_t n, float gain)
{
    // Skipping here saves only the addition: MixInto has already run Process on the unit by then,
    // so a connection at mix 0 still keeps its input moving.
    if (gain == 0.0f)
        return;
    const Float4 g = {gain, gain, gain, gain};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        Store4(dst + i, Load4(dst + i) + Load4(src + i) * g);
    // Takes the one to three samples left over when n is not a multiple of four.
    for (; i < n; ++i)
        dst[i] += src[i] * gain;
}

// The common cases of the step-1 path; the source never overlaps the block
// being mixed into.
void AddStereo(float* __restrict out, const float* __restrict src, unsigned frames, float l, float r)
{
    // Samples are interleaved, so one vector holds two frames and the gains alternate left, right,
    // left, right.
    const Float4 g = {l, r, l, r};
    unsigned j = 0;
    for (; j + 2 <= frames; j += 2)
        Store4(out + 2 * j, Load4(out + 2 * j) + Load4(src + 2 * j) * g);
    for (; j < frames; ++j)
    {
        out[2 * j] += src[2 * j] * l;
        out[2 * j + 1] += src[2 * j + 1] * r;
    }
}

void AddMonoToStereo(float* __restrict out, const float* __restrict src, unsigned frames, float l, float r)
{
    const Float4 g = {l, r, l, r};
    unsigned j = 0;
    for (; j + 2 <= frames; j += 2)
    {
        // Doubles mono samples into both sides of their frames: a, b becomes a, a, b, b, which
        // then meets the gains l, r, l, r.
        const Float4 s = {src[j], src[j], src[j + 1], src[j + 1]};
        Store4(out + 2 * j, Load4(out + 2 * j) + s * g);
    }
    for (; j < frames; ++j)
    {
        out[2 * j] += src[j] * l;
        out[2 * j + 1] += src[j] * r;
    }
}

Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Without a roll-off callback: inverse distance between min and max.
float InverseRolloff(float d, float mn, float mx, float scale)
{
    // Holding d at mn or above gives full level inside the minimum distance, and beyond mx the
    // level falls no further. std::clamp needs mn <= mx. With mn 1 and scale 1, a distance of 4
    // gives 1 / (1 + 3) = 0.25.
    d = std::clamp(d, mn, mx);
    const float denom = mn + scale * (d - mn);
    // The guard covers a minimum distance of 0 with d at 0, where the division would be 0 / 0.
    return denom > 0 ? mn / denom : 1.0f;
}
} // namespace

// Returns this unit's block for tick, pulling its inputs recursively. The pointer may lead to this
// unit's buffer, its scratch or an input's block, so callers must read it and not write to it, and
// must not keep it past the block.
const float* UnitImpl::Process(uint64_t tick)
{
    // A unit with several outputs is pulled several times per block. Later pulls get the stored
    // result, so callbacks run and sources advance once per tick.
    if (cachedTick == tick)
        return result;
    cachedTick = tick;
    float* in = buffer.Data();
    result = in;
    const size_t n = size_t(system->bufferLength) * size_t(system->outputChannels);
    // An inactive unit pulls nothing, so all that feeds it stands still.
    if (!active.load())
    {
        std::memset(in, 0, n * sizeof(float));
        return result;
    }
    if (kind == UnitKind::ChannelHead)
    {
        // Render adds to its destination, so the buffer has to be cleared first.
        std::memset(in, 0, n * sizeof(float));
        channel->Render(tick, in, 1.0f);
        return result;
    }
    // A user unit that is bypassed or has no read callback acts as a plain sum of its inputs.
    const bool user = kind == UnitKind::User && desc.read && !bypass.load();
    float gain = 1.0f;
    // Group volume acts at the head, after the group's added units and child groups. Group pitch
    // and pause cannot be applied to a finished mix, so Render collects them from the parent
    // chain.
    if (kind == UnitKind::GroupHead)
        gain = group->mute.load() ? 0.0f : group->volume.load() * group->factor.load();
    // A unit that changes nothing hands on its one input's block as it is.
    if (!user && gain == 1.0f && inputs.size() == 1 && inputs[0]->mix.load(std::memory_order_relaxed) == 1.0f)
    {
        // Hands on the pointer without a copy. This needs a connection mix of exactly 1, since
        // nothing would apply another gain here.
        result = inputs[0]->input->Process(tick);
        return result;
    }
    std::memset(in, 0, n * sizeof(float));
    // Relaxed loads suffice: the mix is a lone value, and no other data is published through it.
    for (ConnectionImpl* c : inputs)
        c->input->MixInto(tick, in, c->mix.load(std::memory_order_relaxed));
    if (gain != 1.0f)
        for (size_t i = 0; i < n; ++i)
            in[i] *= gain;
    if (user)
    {
        // The callback may write nothing: it then passes its input on.
        float* out = scratch.Data();
        std::memcpy(out, in, n * sizeof(float));
        desc.read(&state, in, out, system->bufferLength, system->outputChannels, system->outputChannels);
        result = out;
    }
    return result;
}

// Adds this unit's block, scaled by gain, to dst without clearing dst, so that several inputs can
// sum into one buffer.
void UnitImpl::MixInto(uint64_t tick, float* dst, float gain)
{
    // A channel with one listener renders straight into it: no buffer pass.
    if (kind == UnitKind::ChannelHead && outputs.size() == 1 && cachedTick != tick)
    {
        // Marking the tick before rendering keeps a second pull in the same block from calling
        // Render again, which would advance the sound's position twice.
        cachedTick = tick;
        result = system->silence.Data(); // what another pull in this block would get: it was used up
        // An inactive channel adds nothing and its position stands still, as with inactive units
        // in Process.
        if (active.load())
            channel->Render(tick, dst, gain);
        return;
    }
    Add(dst, Process(tick), size_t(system->bufferLength) * size_t(system->outputChannels), gain);
}

// Puts a slot's playback settings back to their defaults but leaves state, handle, unit, mode and
// frequency alone. It clears group and source without unlinking them, so DetachChannel must run
// earlier, while those pointers still lead to the lists and the unit to be cleaned up.
void ChannelSlot::Reset()
{
    sound = nullptr;
    source = nullptr;
    group = nullptr;
    volume = 1;
    pan = 0;
    // At 1 a 3D channel takes its level and pan wholly from its position; at 0 the position
    // affects neither.
    panLevel = 1;
    spread = 0;
    doppler = 1;
    minDistance = 1;
    maxDistance = 10000;
    paused = false;
    mute = false;
    isVirtual = false;
    priority = 128;
    userData = nullptr;
    callback = nullptr;
    position = velocity = Vector{0, 0, 0};
    std::fill(std::begin(delayHi), std::end(delayHi), 0u);
    std::fill(std::begin(delayLo), std::end(delayLo), 0u);
    startClock = 0;
    // kNoClock means that no end, pause or linger time is set. A startClock of 0 is never later
    // than the current tick, so the channel starts at once.
    endClock = pauseClock = lingerUntil = kNoClock;
    dataEnded = false;
    sourceIndex = 0;
    sourceFraction = 0;
    reverb = ReverbChannelProperties{};
    endedThisBlock = false;
    reaping = false;
}

// Adds this channel's part of the block to dst and moves its source position on, so it must run at
// most once per tick. It only flags an end in endedThisBlock: the callers are still walking
// connection lists, and MixBlock detaches the channel once the pull is over.
void ChannelSlot::Render(uint64_t tick, float* dst, float gain)
{
    if (state.load() != int(SlotState::Playing) || endedThisBlock)
        return;
    SystemImpl* sys = system;
    const unsigned L = sys->bufferLength;
    const int C = sys->outputChannels;

    // Pitch multiplies up through the parent groups, and one paused ancestor is enough to hold the
    // channel. Volume is left out because the group heads apply it.
    float groupPitch = 1.0f;
    bool groupPaused = false;
    for (GroupImpl* g = group; g; g = g->parent)
    {
        groupPitch *= g->pitch.load();
        groupPaused = groupPaused || g->paused.load();
    }

    // The part of the block to render is [from, to) in output frames. With tick 1000, a block of
    // 1024, start at 1200 and end at 1500, it becomes [200, 500).
    unsigned from = 0, to = L;
    if (startClock > tick)
    {
        // The start lies in a later block. End and pause times are not looked at until the start's
        // block is reached.
        if (startClock >= tick + L)
            return;
        from = unsigned(startClock - tick);
    }
    bool endNow = false, pauseNow = false;
    if (endClock != kNoClock && endClock < tick + L)
    {
        // An end time already past gives 0, so nothing more is rendered and the channel ends in
        // this block.
        to = endClock > tick ? unsigned(endClock - tick) : 0;
        endNow = true;
    }
    // Compared with the already shortened range, so a pause at or after an end in this block is
    // ignored. Clearing pauseClock makes the pause fire once.
    if (pauseClock != kNoClock && pauseClock < tick + to)
    {
        to = std::max(from, pauseClock > tick ? unsigned(pauseClock - tick) : 0u);
        pauseClock = kNoClock;
        pauseNow = true;
    }
    // An end before the start must give an empty range: n below is unsigned and would wrap if to
    // were less than from.
    to = std::max(from, to);
    // A paused channel skips its source, yet a scheduled end or pause still takes effect at the
    // bottom, since the clock keeps running.
    const bool running = !paused.load() && !groupPaused;

    // The data has run out and the channel is only waiting for lingerUntil. It adds nothing but
    // stays in the Playing state until then.
    if (running && from < to && dataEnded)
    {
        if (lingerUntil <= tick + to)
            endNow = true;
    }
    else if (running && from < to)
    {
        // Level and pan, once per block.
        float level = volume.load() * gain * (mute.load() ? 0.0f : 1.0f);
        float p = pan.load();
        const Mode m = mode.load();
        float dopplerPitch = 1.0f;
        if (m & MODE_3D)
        {
            const float pl = panLevel.load();
            const Vector rel = Sub(position, sys->listenerPos);
            const float distance = std::sqrt(Dot(rel, rel));
            RolloffCallback cb = sys->rolloff.load();
            const float roll = cb ? cb(handle, distance)
                                  : InverseRolloff(distance, minDistance.load(), maxDistance.load(), sys->rolloffScale.load());
            // Blends between no roll-off and the full one: panLevel 0.5 and a roll-off of 0.25
            // give 1 + 0.5 * (0.25 - 1) = 0.625.
            level *= 1.0f + pl * (roll - 1.0f);
            float pan3D = 0.0f;
            // A source at the listener's own place has no direction, so it stays in the middle
            // without Doppler, and the divisions by distance are avoided.
            if (distance > 1e-6f)
            {
                // Up (0, 1, 0) and forward (0, 0, 1) give right (1, 0, 0). The vectors need not
                // have unit length, since rl is divided out below.
                Vector right = Cross(sys->listenerUp, sys->listenerForward);
                const float rl = std::sqrt(Dot(right, right));
                // Up and forward along the same line give no right axis, and the pan then stays at
                // the middle.
                if (rl > 1e-6f)
                    pan3D = std::clamp(Dot(rel, right) / (distance * rl), -1.0f, 1.0f);
                // Doppler: velocities along the line between them, against the
                // speed of sound (340 m/s in distance-factor units per second).
                const float sound = 340.0f * sys->distanceFactor.load();
                const float scale = sys->dopplerScale.load() * doppler.load();
                const Vector toListener{-rel.x / distance, -rel.y / distance, -rel.z / distance};
                // Both speeds are capped at 0.9 of the speed of sound to keep numerator and
                // denominator positive. A source nearing a still listener at 34 m/s, with both
                // scales and the distance factor at 1, gives 340 / 306, about 1.11. At the caps
                // the ratio reaches 10 or 0.1 against a still partner, the same limits as the
                // clamp.
                const float approach = std::min(Dot(velocity, toListener) * scale, 0.9f * sound);
                const float recede = std::min(Dot(sys->listenerVel, toListener) * scale, 0.9f * sound);
                dopplerPitch = std::clamp((sound - recede) / (sound - approach), 0.1f, 10.0f);
            }
            // A wider spread pulls the sound towards the middle; 360 degrees turns it round.
            pan3D *= 1.0f - spread.load() / 180.0f;
            p = p * (1.0f - pl) + pan3D * pl;
        }
        // Level 0 instead of a return: the position, loops and end of the sound still advance, so
        // the channel is in the right place when it becomes audible again.
        if (isVirtual.load())
            level = 0.0f;
        p = std::clamp(p, -1.0f, 1.0f);
        // Panning only lowers the far side: the middle leaves both at full level, and p = 0.5
        // gives left 0.5 and right 1.
        const float left = std::min(1.0f, 1.0f - p) * level;
        const float right = std::min(1.0f, 1.0f + p) * level;

        const int S = sound ? sound->channels : C;
        // Rows are source channels and columns are outputs; entries not set below stay 0 and add
        // nothing.
        float matrix[kMaxChannels][kMaxChannels] = {};
        for (int s = 0; s < S; ++s)
        {
            // Mono output takes the average of the source channels, so a sound with several
            // channels does not get louder when folded down.
            if (C == 1)
                matrix[s][0] = level / float(S);
            else if (S == 1)
            {
                // A mono sound goes to the first two outputs even when there are more.
                matrix[0][0] = left;
                matrix[0][1] = right;
            }
            else if (C == 2)
                matrix[s][s & 1] = (s & 1) ? right : left;
            else if (s < C)
                matrix[s][s] = s == 0 ? left : s == 1 ? right : level;
        }
        // When nothing would be heard, the mixing is skipped but the position is still worked out.
        const bool write = level != 0.0f;
        const unsigned n = to - from;
        float* out = dst + size_t(from) * size_t(C);

        if (source)
        {
            // The played unit makes a whole block at the output rate, so channel frequency and
            // pitch do not act on it. It is pulled even at level 0, to keep it moving.
            const float* in = source->Process(tick) + size_t(from) * size_t(C);
            if (write)
                for (unsigned j = 0; j < n; ++j)
                    for (int c = 0; c < C; ++c)
                        out[j * C + c] += in[j * C + c] * matrix[c][c];
        }
        else if (sound)
        {
            // Source frames per output frame: a 22050 Hz sound in a 44100 Hz mix steps 0.5 with
            // both pitches at 1.
            const double step = std::min(kMaxStep, double(frequency.load()) * double(groupPitch) * double(dopplerPitch) /
                                                     double(sys->sampleRate));
            const bool loop = (m & MODE_LOOP_NORMAL) != 0;
            // At frequency or pitch 0 the channel holds its position and does not run out of data.
            if (step > 0.0)
            {
                const double frac = sourceFraction;
                // Frames needed up to the last read position, plus one for the count and one for
                // the neighbour used in interpolation. With frac 0.5, n = 4 and step 1.5, the last
                // read is at 5, so frames 0 to 6 make 7.
                const uint64_t count = uint64_t(frac + double(n - 1) * step) + 2;
                // loopEnd is the last frame of the loop, inclusive, hence the + 1.
                const uint64_t limit = loop ? sound->loopEnd + 1 : sound->frames;
                const float* src;
                uint64_t avail;
                // Sound data held in memory is read in place as long as the span does not cross
                // the end or the loop point. Otherwise Gather fills a buffer and reports how many
                // frames it got.
                if (!sound->stream && sourceIndex + count <= limit)
                {
                    src = sound->data.Data() + sourceIndex * uint64_t(S);
                    avail = count;
                }
                else
                {
                    float* g = sound->stream ? sound->gather.Data() : sys->gather.Data();
                    avail = sound->Gather(sourceIndex, count, loop, g);
                    src = g;
                }
                unsigned produced = 0;
                // Frames map one to one here, so no interpolation is needed.
                if (step == 1.0 && frac == 0.0)
                {
                    // count is n + 1 on this path because of the spare neighbour, so it has to be
                    // cut back to n.
                    produced = unsigned(std::min<uint64_t>(n, avail));
                    if (write && S == 2 && C == 2)
                        AddStereo(out, src, produced, matrix[0][0], matrix[1][1]);
                    else if (write && S == 1 && C == 2)
                        AddMonoToStereo(out, src, produced, matrix[0][0], matrix[0][1]);
                    else if (write)
                        for (unsigned j = 0; j < produced; ++j)
                            for (int s = 0; s < S; ++s)
                                for (int c = 0; c < C; ++c)
                                    out[j * C + c] += src[j * S + s] * matrix[s][c];
                }
                else
                {
                    for (; produced < n; ++produced)
                    {
                        // Worked out afresh from the start for each frame, so rounding errors do
                        // not build up over the block as they would in a running sum.
                        const double t = frac + double(produced) * step;
                        const uint64_t k = uint64_t(t);
                        // Past the last frame available: stopping with produced below n is what
                        // signals the end of the data further down.
                        if (k >= avail)
                            break;
                        if (!write)
                            continue;
                        const float a = float(t - double(k));
                        // The last available frame has no neighbour, so it is blended with itself
                        // and nothing is read past avail.
                        const uint64_t k1 = k + 1 < avail ? k + 1 : k;
                        for (int s = 0; s < S; ++s)
                        {
                            const float v0 = src[k * S + s];
                            const float v = v0 + (src[k1 * S + s] - v0) * a;
                            for (int c = 0; c < C; ++c)
                                out[produced * C + c] += v * matrix[s][c];
                        }
                    }
                }
                // Whole frames go into sourceIndex and the remainder into sourceFraction, so the
                // next block carries on without a jump: 0.5 + 4 * 1.5 = 6.5 advances 6 and keeps
                // 0.5.
                const double total = frac + double(produced) * step;
                const uint64_t advance = uint64_t(total);
                sourceFraction = total - double(advance);
                uint64_t next = sourceIndex + advance;
                // Keeps the overshoot when wrapping: with a loop from 100 to 199, position 205
                // becomes 100 + (205 - 200) % 100 = 105. The remainder also covers a step longer
                // than the whole loop.
                if (loop && next > sound->loopEnd)
                    next = sound->loopStart + (next - (sound->loopEnd + 1)) % (sound->loopEnd - sound->loopStart + 1);
                sourceIndex = next;
                // Fewer frames than asked for means the sound has run out. The channel lingers for
                // the end delay, counted from its last frame: 500 ms at 48000 Hz is 24000 frames.
                // With no delay lingerUntil falls inside this block, and the channel ends now.
                if (produced < n)
                {
                    dataEnded = true;
                    const uint64_t endMs = delayHi[DELAYTYPE_END_MS];
                    lingerUntil = tick + from + produced + endMs * uint64_t(sys->sampleRate) / 1000;
                    if (lingerUntil <= tick + to)
                        endNow = true;
                }
            }
        }
    }
    // Set after rendering, so the frames before the pause point are still heard.
    if (pauseNow)
        paused = true;
    if (endNow)
        endedThisBlock = true;
}

// Renders one block of bufferLength frames into out, which must hold bufferLength * outputChannels
// floats. The lock is held throughout, so graph edits from other threads fall between blocks;
// being recursive, it can be taken again on this thread by a unit callback.
void SystemImpl::MixBlock(float* out)
{
    std::lock_guard<std::recursive_mutex> lock(mixLock);
    const uint64_t tick = clock.load();

    // Voices beyond the software channel count stay virtual: they advance unheard.
    std::vector<ChannelSlot*>& playing = mixScratch;
    playing.clear();
    for (auto& slot : slots)
        if (slot->state.load() == int(SlotState::Playing))
            playing.push_back(slot.get());
    // A lower priority number wins a place. The stable sort keeps slot order among equals, so
    // voices of the same priority do not swap places from block to block.
    if (int(playing.size()) > softwareChannels)
        std::stable_sort(playing.begin(), playing.end(),
                         [](ChannelSlot* a, ChannelSlot* b) { return a->priority.load() < b->priority.load(); });
    // Written for both outcomes, so a voice that was virtual is heard again as soon as it ranks
    // high enough.
    for (size_t i = 0; i < playing.size(); ++i)
        playing[i]->isVirtual = int(i) >= softwareChannels;

    // This one pull drives the whole graph, and channels that do not reach the output through it
    // are not rendered.
    const float* mixed = output->Process(tick);
    std::memcpy(out, mixed, size_t(bufferLength) * size_t(outputChannels) * sizeof(float));

    // Has to wait until the pull is done: detaching edits the connection lists that Process walks.
    for (ChannelSlot* slot : playing)
        if (slot->endedThisBlock)
        {
            DetachChannel(slot);
            slot->state = int(SlotState::Ended);
            ended.push_back(slot);
        }
    // Moved on last, so the whole block sees one tick. The new value is what makes the cached
    // results of this block stale.
    clock.store(tick + bufferLength);
}

// ---- graph editing (under the mix lock) -------------------------------------

Result SystemImpl::Connect(UnitImpl* out, UnitImpl* in, ConnectionImpl** connection)
{
    auto* c = new ConnectionImpl;
    c->input = in;
    c->output = out;
    out->inputs.push_back(c);
    in->outputs.push_back(c);
    if (connection)
        *connection = c;
    return OK;
}

// Takes the connection out of both lists before deleting it, so pointers to it handed out earlier
// are dead afterwards.
void SystemImpl::Disconnect(ConnectionImpl* c)
{
    auto& ins = c->output->inputs;
    ins.erase(std::remove(ins.begin(), ins.end(), c), ins.end());
    auto& outs = c->input->outputs;
    outs.erase(std::remove(outs.begin(), outs.end(), c), outs.end());
    delete c;
}

void SystemImpl::DisconnectAll(UnitImpl* unit, bool inputs, bool outputs)
{
    // Disconnect shrinks the list, so this takes the last entry until none is left instead of
    // iterating.
    while (inputs && !unit->inputs.empty())
        Disconnect(unit->inputs.back());
    while (outputs && !unit->outputs.empty())
        Disconnect(unit->outputs.back());
}

// Unlinks the slot's unit, its group entry and the unit it plays. The slot's own group and source
// pointers stay set, and Reset clears them.
void SystemImpl::DetachChannel(ChannelSlot* slot)
{
    DisconnectAll(slot->unit, true, true);
    if (slot->group)
    {
        auto& list = slot->group->channels;
        list.erase(std::remove(list.begin(), list.end(), slot), list.end());
    }
    if (slot->source)
        slot->source->playedBy = nullptr;
}

void SystemImpl::AttachChannel(ChannelSlot* slot, GroupImpl* group)
{
    // Walks a copy because Disconnect erases from the original list. Inputs of the channel's unit
    // are kept, so they move with it to the new group.
    for (ConnectionImpl* c : std::vector<ConnectionImpl*>(slot->unit->outputs))
        Disconnect(c);
    if (slot->group)
    {
        auto& list = slot->group->channels;
        list.erase(std::remove(list.begin(), list.end(), slot), list.end());
    }
    slot->group = group;
    group->channels.push_back(slot);
    Connect(group->sum, slot->unit, nullptr);
}

// Moves child below parent, or leaves it unattached when parent is null. It does not check for a
// group ending up below itself; addGroup does that before calling.
void SystemImpl::Attach(GroupImpl* parent, GroupImpl* child)
{
    if (child->parent)
    {
        auto& siblings = child->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    // Cuts only the outputs, so the child keeps its own units and channels as it moves.
    DisconnectAll(child->head, false, true);
    child->parent = parent;
    if (parent)
    {
        parent->children.push_back(child);
        // Joined at the parent's sum, so the units added to the parent also process the child
        // group.
        Connect(parent->sum, child->head, nullptr);
    }
}

bool SystemImpl::Feeds(UnitImpl* from, UnitImpl* to)
{
    // Whether to is reached from from through outputs: joining from below to would loop.
    if (from == to)
        return true;
    // Depth first without marking visited units: it ends because the graph has no loops, though a
    // unit reached by two paths is searched twice.
    for (ConnectionImpl* c : from->outputs)
        if (Feeds(c->output, to))
            return true;
    return false;
}

// Returns null if a buffer cannot be allocated. The state's instance is set here so that it is in
// place before a create callback runs.
UnitImpl* SystemImpl::NewUnit(UnitKind kind)
{
    auto* unit = new UnitImpl;
    unit->system = this;
    unit->kind = kind;
    unit->state.instance = unit;
    if (!AllocateUnitBuffers(unit))
    {
        delete unit;
        return nullptr;
    }
    units.push_back(unit);
    return unit;
}

bool SystemImpl::AllocateUnitBuffers(UnitImpl* unit)
{
    const size_t n = size_t(bufferLength) * size_t(outputChannels);
    // No real tick equals kNoClock, so the next Process computes afresh and does not return a
    // result from before the allocation.
    unit->cachedTick = kNoClock;
    // Only user units need scratch: their callback reads one block and writes another.
    return unit->buffer.Allocate(n, MEMORY_DSP_OUTPUTBUFFER) &&
           (unit->kind != UnitKind::User || unit->scratch.Allocate(n, MEMORY_DSP_OUTPUTBUFFER));
}

void SystemImpl::DestroyUnit(UnitImpl* unit)
{
    // Unlinked first, so nothing can pull the unit any more. The release callback then runs while
    // the state still exists, before the delete.
    DisconnectAll(unit, true, true);
    if (unit->kind == UnitKind::User && unit->desc.release)
        unit->desc.release(&unit->state);
    units.erase(std::remove(units.begin(), units.end(), unit), units.end());
    delete unit;
}

// Makes a group whose head pulls straight from its sum. It has no parent yet, so it stays unheard
// until Attach links it.
GroupImpl* SystemImpl::NewGroup(const char* name)
{
    auto* group = new GroupImpl;
    group->system = this;
    group->name = name ? name : "";
    group->head = NewUnit(UnitKind::GroupHead);
    group->sum = NewUnit(UnitKind::GroupSum);
    // Either allocation may have failed, so whichever unit was made is destroyed before giving up.
    if (!group->head || !group->sum)
    {
        if (group->head)
            DestroyUnit(group->head);
        if (group->sum)
            DestroyUnit(group->sum);
        delete group;
        return nullptr;
    }
    group->head->group = group->sum->group = group;
    Connect(group->head, group->sum, nullptr);
    groups.push_back(group);
    return group;
}

void SystemImpl::DestroyGroup(GroupImpl* group)
{
    // What hung below goes to the master group, as a new group would.
    GroupImpl* heir = group == master ? nullptr : master;
    // Copies of the lists are walked here and below, because Attach and AttachChannel remove
    // entries from the originals.
    for (GroupImpl* child : std::vector<GroupImpl*>(group->children))
        Attach(heir, child);
    for (ChannelSlot* slot : std::vector<ChannelSlot*>(group->channels))
    {
        if (heir)
            AttachChannel(slot, heir);
        else
        {
            DisconnectAll(slot->unit, false, true);
            slot->group = nullptr;
        }
    }
    // Leaves the parent's child list before the group is deleted, so no dangling entry stays
    // behind.
    Attach(nullptr, group);
    // Only the group's own two units are destroyed. User units added in between lose their links
    // to them but live on until released.
    DestroyUnit(group->head);
    DestroyUnit(group->sum);
    groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
    delete group;
}
} // namespace AudioKit::detail

namespace AudioKit
{
using namespace detail;

// ---- DSP ------------------------------------------------------------------------

namespace
{
// The units that make up groups, channels and the output. Callers may not release or remove them,
// nor add them as effects, since that would break the chains the system builds.
bool Structural(UnitImpl* u) { return u->kind != UnitKind::User && u->kind != UnitKind::Mixer; }
} // namespace

Result System::createDSP(const DSPDescription* description, DSP** dsp)
{
    SystemImpl* sys = Impl(this);
    if (!description || !dsp || description->numparameters < 0 ||
        (description->numparameters > 0 && !description->paramdesc))
        return ERR_INVALID_PARAM;
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    UnitImpl* unit = sys->NewUnit(UnitKind::User);
    if (!unit)
        return ERR_MEMORY;
    // The description and its parameter table are copied, and paramdesc is pointed at the copy, so
    // the caller may free its own after the call. The name is cut off with a terminator in case
    // the caller filled the whole array.
    unit->desc = *description;
    unit->desc.name[sizeof(unit->desc.name) - 1] = 0;
    unit->params.assign(description->paramdesc, description->paramdesc + description->numparameters);
    unit->desc.paramdesc = unit->params.data();
    unit->userData = description->userdata;
    if (unit->desc.create)
    {
        // Runs once the description, parameters and user data are in place, so the callback can
        // use them. A failure destroys the unit, and dsp is left unwritten.
        Result r = unit->desc.create(&unit->state);
        if (r != OK)
        {
            unit->desc.release = nullptr; // never made, so nothing to release
            sys->DestroyUnit(unit);
            return r;
        }
    }
    *dsp = unit;
    return OK;
}

Result System::createDSPByType(DSPType type, DSP** dsp)
{
    SystemImpl* sys = Impl(this);
    if (!dsp)
        return ERR_INVALID_PARAM;
    if (type != DSP_TYPE_MIXER)
        return ERR_UNSUPPORTED;
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    // This kind never reaches the read callback in Process, so it simply sums its inputs.
    UnitImpl* unit = sys->NewUnit(UnitKind::Mixer);
    if (!unit)
        return ERR_MEMORY;
    std::strcpy(unit->desc.name, "Mixer");
    *dsp = unit;
    return OK;
}

Result DSP::release()
{
    UnitImpl* u = Impl(this);
    if (Structural(u))
        return ERR_INVALID_PARAM;
    SystemImpl* sys = u->system;
    // A channel playing this unit points to it as its source, so it is stopped before the unit is
    // deleted.
    if (u->playedBy)
        sys->StopChannel(u->playedBy, true);
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    sys->DestroyUnit(u);
    return OK;
}

Result DSP::getSystemObject(System** system)
{
    if (!system)
        return ERR_INVALID_PARAM;
    *system = Impl(this)->system;
    return OK;
}

Result DSP::addInput(DSP* target, DSPConnection** connection)
{
    UnitImpl* u = Impl(this);
    if (!target || target == this)
        return ERR_INVALID_PARAM;
    UnitImpl* t = Impl(target);
    std::lock_guard<std::recursive_mutex> lock(u->system->mixLock);
    // A target already downstream of this unit would make Process pull in a circle. Adding the
    // same input twice is allowed and makes two connections, so it is mixed in twice.
    if (u->system->Feeds(u, t) || t->kind == UnitKind::Output)
        return ERR_INVALID_PARAM; // a loop in the graph
    ConnectionImpl* c = nullptr;
    u->system->Connect(u, t, &c);
    if (connection)
        *connection = c;
    return OK;
}

Result DSP::disconnectAll(bool inputs, bool outputs)
{
    UnitImpl* u = Impl(this);
    std::lock_guard<std::recursive_mutex> lock(u->system->mixLock);
    u->system->DisconnectAll(u, inputs, outputs);
    return OK;
}

Result DSP::remove()
{
    UnitImpl* u = Impl(this);
    if (Structural(u))
        return ERR_INVALID_PARAM;
    SystemImpl* sys = u->system;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    // The neighbours are noted first because DisconnectAll deletes the connections that name them.
    // Each former output is then joined to each former input: two inputs and one output give two
    // new connections, with the input mixes kept.
    std::vector<std::pair<UnitImpl*, float>> ins;
    std::vector<UnitImpl*> outs;
    for (ConnectionImpl* c : u->inputs)
        ins.emplace_back(c->input, c->mix.load());
    for (ConnectionImpl* c : u->outputs)
        outs.push_back(c->output);
    sys->DisconnectAll(u, true, true);
    for (UnitImpl* o : outs)
        for (auto& [in, mix] : ins)
        {
            ConnectionImpl* c = nullptr;
            sys->Connect(o, in, &c);
            c->mix = mix;
        }
    return OK;
}

Result DSP::getNumInputs(int* numinputs)
{
    if (!numinputs)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(Impl(this)->system->mixLock);
    *numinputs = int(Impl(this)->inputs.size());
    return OK;
}

Result DSP::getInput(int index, DSP** input, DSPConnection** inputconnection)
{
    UnitImpl* u = Impl(this);
    std::lock_guard<std::recursive_mutex> lock(u->system->mixLock);
    if (index < 0 || index >= int(u->inputs.size()))
        return ERR_INVALID_PARAM;
    if (input)
        *input = u->inputs[size_t(index)]->input;
    if (inputconnection)
        *inputconnection = u->inputs[size_t(index)];
    return OK;
}

Result DSP::getOutput(int index, DSP** output, DSPConnection** outputconnection)
{
    UnitImpl* u = Impl(this);
    std::lock_guard<std::recursive_mutex> lock(u->system->mixLock);
    if (index < 0 || index >= int(u->outputs.size()))
        return ERR_INVALID_PARAM;
    if (output)
        *output = u->outputs[size_t(index)]->output;
    if (outputconnection)
        *outputconnection = u->outputs[size_t(index)];
    return OK;
}

// Takes effect at the unit's next pull. An inactive unit gives silence and holds back what feeds
// it, whereas a bypassed one passes its input on.
Result DSP::setActive(bool active)
{
    Impl(this)->active = active;
    return OK;
}

Result DSP::getActive(bool* active)
{
    if (!active)
        return ERR_INVALID_PARAM;
    *active = Impl(this)->active.load();
    return OK;
}

Result DSP::setBypass(bool bypass)
{
    Impl(this)->bypass = bypass;
    return OK;
}

Result DSP::getBypass(bool* bypass)
{
    if (!bypass)
        return ERR_INVALID_PARAM;
    *bypass = Impl(this)->bypass.load();
    return OK;
}

Result DSP::reset()
{
    UnitImpl* u = Impl(this);
    // The lock keeps the callback from running at the same time as read during a block on another
    // thread.
    std::lock_guard<std::recursive_mutex> lock(u->system->mixLock);
    return u->desc.reset ? u->desc.reset(&u->state) : OK;
}

Result DSP::setParameter(int index, float value)
{
    UnitImpl* u = Impl(this);
    // Infinite and NaN values are refused here, before the unit's callback sees them.
    if (index < 0 || index >= u->desc.numparameters || !std::isfinite(value))
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(u->system->mixLock);
    return u->desc.setparameter ? u->desc.setparameter(&u->state, index, value) : OK;
}

Result DSP::getInfo(char* name, unsigned* version, int* channels, int* configwidth, int* configheight)
{
    UnitImpl* u = Impl(this);
    if (name)
    {
        const char* text = u->desc.name;
        switch (u->kind)
        {
        case UnitKind::GroupHead: text = "ChannelGroup"; break;
        case UnitKind::GroupSum: text = "ChannelGroup Target"; break;
        case UnitKind::ChannelHead: text = "Channel"; break;
        case UnitKind::Output: text = "Output"; break;
        default: break;
        }
        // name must have room for 32 bytes: up to 31 characters are copied, and the last byte is
        // always written as the terminator.
        std::strncpy(name, text, 31);
        name[31] = 0;
    }
    if (version)
        *version = u->desc.version;
    if (channels)
        *channels = u->desc.channels;
    if (configwidth)
        *configwidth = 0;
    if (configheight)
        *configheight = 0;
    return OK;
}

Result DSP::getType(DSPType* type)
{
    if (!type)
        return ERR_INVALID_PARAM;
    *type = Impl(this)->kind == UnitKind::Mixer ? DSP_TYPE_MIXER : DSP_TYPE_UNKNOWN;
    return OK;
}

Result DSP::setUserData(void* userdata)
{
    Impl(this)->userData = userdata;
    return OK;
}

Result DSP::getUserData(void** userdata)
{
    if (!userdata)
        return ERR_INVALID_PARAM;
    *userdata = Impl(this)->userData.load();
    return OK;
}

Result DSPConnection::getInput(DSP** input)
{
    if (!input)
        return ERR_INVALID_PARAM;
    *input = Impl(this)->input;
    return OK;
}

Result DSPConnection::getOutput(DSP** output)
{
    if (!output)
        return ERR_INVALID_PARAM;
    *output = Impl(this)->output;
    return OK;
}

Result DSPConnection::setMix(float volume)
{
    // Negative values pass and invert the signal. At 0 the input is silent but still processed, so
    // it keeps its place in time.
    if (!std::isfinite(volume))
        return ERR_INVALID_PARAM;
    Impl(this)->mix = volume;
    return OK;
}

Result DSPConnection::getMix(float* volume)
{
    if (!volume)
        return ERR_INVALID_PARAM;
    *volume = Impl(this)->mix.load();
    return OK;
}

// ---- Channel groups ------------------------------------------------------------------

Result System::getMasterChannelGroup(ChannelGroup** channelgroup)
{
    SystemImpl* sys = Impl(this);
    if (!channelgroup)
        return ERR_INVALID_PARAM;
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    *channelgroup = sys->master;
    return OK;
}

Result System::createChannelGroup(const char* name, ChannelGroup** channelgroup)
{
    // Any result but OK is handed back at once, before the arguments are checked or a group is
    // made.
    if (const Result seen = TestDriverCallSeen("createChannelGroup", name, 0); seen != OK)
        return seen;
    SystemImpl* sys = Impl(this);
    if (!channelgroup)
        return ERR_INVALID_PARAM;
    if (!sys->initialized)
        return ERR_UNINITIALIZED;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    GroupImpl* g = sys->NewGroup(name);
    if (!g)
        return ERR_MEMORY;
    // New groups hang below the master, so their sound reaches the output without a call to
    // addGroup.
    sys->Attach(sys->master, g);
    *channelgroup = g;
    return OK;
}

Result ChannelGroup::release()
{
    GroupImpl* g = Impl(this);
    SystemImpl* sys = g->system;
    if (g == sys->master)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    sys->DestroyGroup(g);
    return OK;
}

Result ChannelGroup::getSystemObject(System** system)
{
    if (!system)
        return ERR_INVALID_PARAM;
    *system = Impl(this)->system;
    return OK;
}

Result ChannelGroup::getName(char* name, int namelen)
{
    if (!name || namelen <= 0)
        return ERR_INVALID_PARAM;
    // Longer names are cut: with namelen 5, "Ambience" becomes "Ambi" plus the terminator.
    std::strncpy(name, Impl(this)->name.c_str(), size_t(namelen - 1));
    name[namelen - 1] = 0;
    return OK;
}

namespace
{
// Shared check for the group levels: values above 1 are allowed and amplify, while negative,
// infinite or NaN ones leave the field unchanged. The field is atomic, so no lock is taken.
Result SetLevel(std::atomic<float>& field, float value)
{
    if (!std::isfinite(value) || value < 0)
        return ERR_INVALID_PARAM;
    field = value;
    return OK;
}

Result GetLevel(const std::atomic<float>& field, float* value)
{
    if (!value)
        return ERR_INVALID_PARAM;
    *value = field.load();
    return OK;
}
} // namespace

Result ChannelGroup::setVolume(float volume) { return SetLevel(Impl(this)->volume, volume); }
Result ChannelGroup::getVolume(float* volume) { return GetLevel(Impl(this)->volume, volume); }
Result ChannelGroup::setVolumeFactor(float factor) { return SetLevel(Impl(this)->factor, factor); }
Result ChannelGroup::getVolumeFactor(float* factor) { return GetLevel(Impl(this)->factor, factor); }
// A pitch of 0 makes the step in Render 0, so sounds in this group and below hold their position.
Result ChannelGroup::setPitch(float pitch) { return SetLevel(Impl(this)->pitch, pitch); }

Result ChannelGroup::setMute(bool mute)
{
    // Muting silences the group at its head while the channels below play on; pausing holds their
    // positions instead.
    Impl(this)->mute = mute;
    return OK;
}

Result ChannelGroup::setPaused(bool paused)
{
    Impl(this)->paused = paused;
    return OK;
}

Result ChannelGroup::getPaused(bool* paused)
{
    if (!paused)
        return ERR_INVALID_PARAM;
    *paused = Impl(this)->paused.load();
    return OK;
}

Result ChannelGroup::stop()
{
    GroupImpl* g = Impl(this);
    // The group and those below it are walked under the lock to collect their channels. Stopping
    // comes afterwards from this list, so changes to the groups' own lists cannot disturb the
    // walk.
    std::vector<ChannelSlot*> victims;
    {
        std::lock_guard<std::recursive_mutex> lock(g->system->mixLock);
        std::vector<GroupImpl*> todo{g};
        while (!todo.empty())
        {
            GroupImpl* at = todo.back();
            todo.pop_back();
            victims.insert(victims.end(), at->channels.begin(), at->channels.end());
            todo.insert(todo.end(), at->children.begin(), at->children.end());
        }
    }
    for (ChannelSlot* slot : victims)
        g->system->StopChannel(slot, true);
    return OK;
}

Result ChannelGroup::addGroup(ChannelGroup* group)
{
    GroupImpl* g = Impl(this);
    if (!group || group == this || Impl(group) == g->system->master)
        return ERR_INVALID_PARAM;
    GroupImpl* child = Impl(group);
    std::lock_guard<std::recursive_mutex> lock(g->system->mixLock);
    // Walks from this group up to the root; meeting child on the way means this group already lies
    // below it.
    for (GroupImpl* up = g; up; up = up->parent)
        if (up == child)
            return ERR_INVALID_PARAM; // would hang a group below itself
    g->system->Attach(g, child);
    return OK;
}

Result ChannelGroup::getNumGroups(int* numgroups)
{
    if (!numgroups)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(Impl(this)->system->mixLock);
    *numgroups = int(Impl(this)->children.size());
    return OK;
}

Result ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    GroupImpl* g = Impl(this);
    std::lock_guard<std::recursive_mutex> lock(g->system->mixLock);
    if (!group || index < 0 || index >= int(g->children.size()))
        return ERR_INVALID_PARAM;
    *group = g->children[size_t(index)];
    return OK;
}

Result ChannelGroup::getParentGroup(ChannelGroup** group)
{
    if (!group)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(Impl(this)->system->mixLock);
    *group = Impl(this)->parent;
    return OK;
}

Result ChannelGroup::getNumChannels(int* numchannels)
{
    if (!numchannels)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(Impl(this)->system->mixLock);
    *numchannels = int(Impl(this)->channels.size());
    return OK;
}

Result ChannelGroup::getChannel(int index, Channel** channel)
{
    GroupImpl* g = Impl(this);
    std::lock_guard<std::recursive_mutex> lock(g->system->mixLock);
    if (!channel || index < 0 || index >= int(g->channels.size()))
        return ERR_INVALID_PARAM;
    *channel = g->channels[size_t(index)]->handle;
    return OK;
}

Result ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection)
{
    if (const Result seen = TestDriverCallSeen("addDSP", nullptr, 0); seen != OK)
        return seen;
    GroupImpl* g = Impl(this);
    if (!dsp || Structural(Impl(dsp)))
        return ERR_INVALID_PARAM;
    UnitImpl* u = Impl(dsp);
    SystemImpl* sys = g->system;
    if (u->playedBy)
        return ERR_INVALID_PARAM; // a channel plays it as its sound
    std::lock_guard<std::recursive_mutex> lock(sys->mixLock);
    // The unit is taken out of wherever it was linked before, so adding it again moves it to the
    // top of this group.
    sys->DisconnectAll(u, true, true);
    // Just below the head: the units then process in the order they were added.
    for (ConnectionImpl* c : std::vector<ConnectionImpl*>(g->head->inputs))
    {
        UnitImpl* in = c->input;
        const float mix = c->mix.load();
        sys->Disconnect(c);
        ConnectionImpl* moved = nullptr;
        // What fed the head now feeds the new unit, with its mix kept. Adding B to head <- A <-
        // sum gives head <- B <- A <- sum, and since inputs are pulled first, A processes before
        // B.
        sys->Connect(u, in, &moved);
        moved->mix = mix;
    }
    ConnectionImpl* c = nullptr;
    sys->Connect(g->head, u, &c);
    if (connection)
        *connection = c;
    return OK;
}

Result ChannelGroup::getDSPHead(DSP** dsp)
{
    if (!dsp)
        return ERR_INVALID_PARAM;
    *dsp = Impl(this)->head;
    return OK;
}

Result ChannelGroup::setUserData(void* userdata)
{
    Impl(this)->userData = userdata;
    return OK;
}

Result ChannelGroup::getUserData(void** userdata)
{
    if (!userdata)
        return ERR_INVALID_PARAM;
    *userdata = Impl(this)->userData.load();
    return OK;
}
} // namespace AudioKit
