/*
 * Keeps the settings of one playing sound and forwards them to a kit channel that may be attached
 * later than the settings arrive. Each setter first stores its value in the parameter buffer;
 * without a kit channel the value is flagged and waits, with one it is sent at once.
 * SetFMODChannel attaches the channel, then flushes the flagged values and sends volume, pitch and
 * pause. After that the kit's end callback finds this object through the channel's user data and
 * deletes it, so a pointer to it can die inside a call to Stop.
 */
#include "Runtime/Audio/sound/SoundChannel.h"

#include <algorithm>

#include "Runtime/Audio/AudioSource.h"

#include "Runtime/Logging/LogAssert.h"

namespace
{
// Stands in for a file path in the log lines, so it has to be kept in step by hand when this file
// moves.
const char* const kSourcePath = "Runtime/Audio/sound/SoundChannel";

// Logs a failed kit call with its text and answers the result.
AudioKit::Result Logged(AudioKit::Result result, int line, const char* call)
{
    // The result is passed through unchanged, so a setter can log and return in one expression and
    // its caller still sees the kit's own code.
    if (result != AudioKit::OK) [[unlikely]]
        ErrorStringFormat("%s(%d) : Error executing %s (%s)", kSourcePath, line, call, AudioKit::ResultText(result));
    return result;
}

// A macro rather than a function so that __LINE__ gives the line of the kit call. The text is
// written out separately from the call and must be updated along with it.
#define CHANNEL_LOGGED(text, call) Logged((call), __LINE__, text)

// A setter's value waits in the buffer while there is no kit channel (true
// then) and is sent at once when there is one.
bool WaitsForChannel(const AudioKit::Channel* channel, bool& buffered, bool& anyBuffered)
{
    // Written in both cases: with a channel present the flag is cleared, so an older waiting value
    // cannot be sent over the newer one. anyBuffered is only ever raised here; Apply lowers it.
    buffered = channel == nullptr;
    if (buffered)
        anyBuffered = true;
    return buffered;
}
}

// The instance is allocated under kMemAudio, the label the end callback deletes it with. Once a
// kit channel is attached, that callback ends its life, so the returned pointer must not be
// deleted a second time.
SoundChannelInstance* SoundChannel::Create(const SoundHandle& handle, bool paused)
{
    return VELMO_NEW(SoundChannelInstance, kMemAudio)(handle, paused);
}

// The user data and the three list nodes are built around this object's address, so the instance
// has to stay where it was allocated. The weak block starts out pointing here and is cleared in
// the destructor.
SoundChannelInstance::SoundChannelInstance(SoundHandle handle, bool paused)
    : m_UserData(this)
    , m_SoundHandle(handle)
    , m_SoundNode(this)
    , m_PendingNode(this)
    , m_ManagerNode(this)
    , m_Paused(paused)
    , m_WeakBlock(WeakPtrData<SoundChannelInstance>::Create(this, kMemAudio))
{
    // Without a sound manager the instance simply stays out of the channel list.
    if (SoundManager* manager = GetSoundManager())
        manager->GetChannelList().PushBack(m_ManagerNode);
}

SoundChannelInstance::~SoundChannelInstance()
{
    // The source forgets this channel (its handle would read empty anyway).
    if (AudioSource* source = m_OwningSource)
    {
        // Cleared before the call, so that anything ChannelEnded does with this channel already
        // finds it without a source.
        m_OwningSource = nullptr;
        source->ChannelEnded(this);
    }
    // Every list the instance can be in is left here, since a node still linked after destruction
    // would leave the list pointing into freed memory.
    m_SoundNode.Unlink();
    m_PendingNode.Unlink();
    m_ManagerNode.Unlink();
    // The target goes first and the reference second: weak pointers that still share the block
    // then read empty, while the block itself lives on for them.
    m_WeakBlock->ClearTarget();
    m_WeakBlock->Release();
    m_WeakBlock = nullptr;
    // May dispose the sound instance (its last reference).
    m_SoundHandle.Release();
}

// --- Setters

AudioKit::Result SoundChannelInstance::set3DAttributes(const AudioKit::Vector* pos, const AudioKit::Vector* vel)
{
    CheckMainThread("SoundChannelInstance::set3DAttributes");
    // A null pointer means "leave this part alone", so the buffer keeps the last position or
    // velocity it was given.
    if (pos != nullptr)
        m_Buffer.pos = *pos;
    if (vel != nullptr)
        m_Buffer.vel = *vel;
    if (m_FMODChannel == nullptr)
    {
        // Or-ed in rather than assigned, because a call with only one vector must not drop the
        // other from an earlier call. A call with a position, then one with only a velocity,
        // leaves both flags set.
        m_Buffer.posBuffered |= pos != nullptr;
        m_Buffer.velBuffered |= vel != nullptr;
        m_Buffer.anyBuffered = true;
        return AudioKit::OK;
    }
    // This setter does not go through WaitsForChannel, so it clears its flags itself; the
    // pointers, null or not, then go to the kit as they came.
    m_Buffer.posBuffered = m_Buffer.velBuffered = false;
    ProbeKitCall("set3DAttributes", pos != nullptr ? pos->x : 0.0f, vel != nullptr ? vel->x : 0.0f);
    return CHANNEL_LOGGED("m_FMODChannel->set3DAttributes(pos, vel)", m_FMODChannel->set3DAttributes(pos, vel));
}

AudioKit::Result SoundChannelInstance::set3DDopplerLevel(float level)
{
    CheckMainThread("SoundChannelInstance::set3DDopplerLevel");
    m_Buffer.dopplerlevel = level;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.dopplerlevelBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("set3DDopplerLevel", level);
    return CHANNEL_LOGGED("m_FMODChannel->set3DDopplerLevel(dopplerlevel)", m_FMODChannel->set3DDopplerLevel(level));
}

AudioKit::Result SoundChannelInstance::set3DMinMaxDistance(float minDist, float maxDist)
{
    CheckMainThread("SoundChannelInstance::set3DMinMaxDistance");
    m_Buffer.minDist = minDist;
    m_Buffer.maxDist = maxDist;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.distanceBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    // The minimum is raised to 0 and the maximum to at least the minimum, so the kit gets an
    // ordered pair: (5, 3) is sent as (5, 5) and (-2, 10) as (0, 10). The buffer keeps the values
    // as given.
    const float sentMin = minDist > 0.0f ? minDist : 0.0f;
    const float sentMax = sentMin < maxDist ? maxDist : sentMin;
    ProbeKitCall("set3DMinMaxDistance", sentMin, sentMax);
    return CHANNEL_LOGGED("m_FMODChannel->set3DMinMaxDistance(minDist, maxDist)",
                          m_FMODChannel->set3DMinMaxDistance(sentMin, sentMax));
}

AudioKit::Result SoundChannelInstance::set3DPanLevel(float level)
{
    CheckMainThread("SoundChannelInstance::set3DPanLevel");
    m_Buffer.panlevel = level;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.panlevelBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    // Only the sent value is limited: 1.5 goes out as 1 while the buffer still holds 1.5.
    const float sent = std::clamp(level, 0.0f, 1.0f);
    ProbeKitCall("set3DPanLevel", sent);
    return CHANNEL_LOGGED("m_FMODChannel->set3DPanLevel(panlevel)", m_FMODChannel->set3DPanLevel(sent));
}

AudioKit::Result SoundChannelInstance::set3DSpread(float spread)
{
    CheckMainThread("SoundChannelInstance::set3DSpread");
    m_Buffer.spread = spread;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.spreadBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    // Limited to a full circle in degrees, so 400 is sent as 360; the buffer keeps 400.
    const float sent = std::clamp(spread, 0.0f, 360.0f);
    ProbeKitCall("set3DSpread", sent);
    return CHANNEL_LOGGED("m_FMODChannel->set3DSpread(spread)", m_FMODChannel->set3DSpread(sent));
}

AudioKit::Result SoundChannelInstance::setChannelGroup(AudioKit::ChannelGroup* group)
{
    CheckMainThread("SoundChannelInstance::setChannelGroup");
    // Only the pointer is stored, so a group set before the channel exists has to stay alive until
    // the buffer is applied.
    m_Buffer.group = group;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.groupBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setChannelGroup");
    return CHANNEL_LOGGED("m_FMODChannel->setChannelGroup(group)", m_FMODChannel->setChannelGroup(group));
}

AudioKit::Result SoundChannelInstance::setDelay(AudioKit::DelayType type, unsigned hi, unsigned lo)
{
    CheckMainThread("SoundChannelInstance::setDelay");
    // The type indexes the delay arrays below, so it is checked before anything is written; a bad
    // one is refused without a log line.
    if (type < 0 || type >= AudioKit::DELAYTYPE_MAX)
        return AudioKit::ERR_INVALID_PARAM;
    m_Buffer.delayhi[type] = hi;
    m_Buffer.delaylo[type] = lo;
    // Each delay type has its own flag, so a start and an end delay can wait side by side.
    if (WaitsForChannel(m_FMODChannel, m_Buffer.delayBuffered[type], m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setDelay", float(type), float(hi), float(lo));
    return CHANNEL_LOGGED("m_FMODChannel->setDelay(delaytype, delayhi, delaylo)", m_FMODChannel->setDelay(type, hi, lo));
}

AudioKit::Result SoundChannelInstance::setMute(bool mute)
{
    CheckMainThread("SoundChannelInstance::setMute");
    m_Buffer.mute = mute;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.muteBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setMute", mute ? 1.0f : 0.0f);
    return CHANNEL_LOGGED("m_FMODChannel->setMute(mute)", m_FMODChannel->setMute(mute));
}

AudioKit::Result SoundChannelInstance::setPan(float pan)
{
    CheckMainThread("SoundChannelInstance::setPan");
    m_Buffer.pan = pan;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.panBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setPan", pan);
    return CHANNEL_LOGGED("m_FMODChannel->setPan(pan)", m_FMODChannel->setPan(pan));
}

AudioKit::Result SoundChannelInstance::setPriority(int priority)
{
    CheckMainThread("SoundChannelInstance::setPriority");
    m_Buffer.priority = priority;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.priorityBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setPriority", float(priority));
    return CHANNEL_LOGGED("m_FMODChannel->setPriority(priority)", m_FMODChannel->setPriority(priority));
}

AudioKit::Result SoundChannelInstance::setReverbProperties(const AudioKit::ReverbChannelProperties* properties)
{
    CheckMainThread("SoundChannelInstance::setReverbProperties");
    // Null leaves the buffered properties as they were; with no channel such a call changes
    // nothing and still returns OK, with one the null is handed to the kit.
    if (properties != nullptr)
        m_Buffer.reverbproperties = *properties;
    if (m_FMODChannel == nullptr)
    {
        if (properties != nullptr)
            m_Buffer.reverbBuffered = m_Buffer.anyBuffered = true;
        return AudioKit::OK;
    }
    m_Buffer.reverbBuffered = false;
    ProbeKitCall("setReverbProperties");
    return CHANNEL_LOGGED("m_FMODChannel->setReverbProperties(reverbproperties)",
                          m_FMODChannel->setReverbProperties(properties));
}

AudioKit::Result SoundChannelInstance::SetPositionPCM(unsigned position)
{
    CheckMainThread("SoundChannelInstance::SetPositionPCM");
    m_Buffer.position_pcm = position;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.positionBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setPosition", float(position));
    const AudioKit::Result result = m_FMODChannel->setPosition(position, AudioKit::TIMEUNIT_PCM);
    // Not ready is an expected answer here, so it is returned without being logged.
    // WaitsForChannel has just cleared the flag, which is why it is raised again.
    if (result == AudioKit::ERR_NOTREADY)
    {
        // Sent again by the frame's update until the kit takes it.
        m_Buffer.positionBuffered = m_Buffer.anyBuffered = true;
        return result;
    }
    return CHANNEL_LOGGED("result", result);
}

AudioKit::Result SoundChannelInstance::SetLoop(bool loop)
{
    CheckMainThread("SoundChannelInstance::SetLoop");
    m_Buffer.loop = loop;
    if (WaitsForChannel(m_FMODChannel, m_Buffer.loopBuffered, m_Buffer.anyBuffered))
        return AudioKit::OK;
    ProbeKitCall("setMode", loop ? 1.0f : 0.0f);
    return CHANNEL_LOGGED("m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF)",
                          m_FMODChannel->setMode(loop ? AudioKit::MODE_LOOP_NORMAL : AudioKit::MODE_LOOP_OFF));
}

// --- Getters

AudioKit::Result SoundChannelInstance::getDelay(AudioKit::DelayType type, unsigned* hi, unsigned* lo) const
{
    CheckMainThread("SoundChannelInstance::getDelay");
    if (type < 0 || type >= AudioKit::DELAYTYPE_MAX)
        return AudioKit::ERR_INVALID_PARAM;
    // Answered from the buffer with or without a channel; setDelay stores the values before
    // sending them, so these are the last ones given. Either pointer may be null.
    if (hi != nullptr)
        *hi = m_Buffer.delayhi[type];
    if (lo != nullptr)
        *lo = m_Buffer.delaylo[type];
    return AudioKit::OK;
}

AudioKit::Result SoundChannelInstance::isPlaying(bool* playing) const
{
    CheckMainThread("SoundChannelInstance::isPlaying");
    // An instance with no kit channel reports that it is not playing, even while it waits to be
    // started.
    if (m_FMODChannel == nullptr)
    {
        if (playing != nullptr)
            *playing = false;
        return AudioKit::OK;
    }
    return CHANNEL_LOGGED("m_FMODChannel->isPlaying(playing)", m_FMODChannel->isPlaying(playing));
}

AudioKit::Result SoundChannelInstance::getReverbProperties(AudioKit::ReverbChannelProperties* properties) const
{
    CheckMainThread("SoundChannelInstance::getReverbProperties");
    // Filled from the buffer first, which is the whole answer when there is no channel; otherwise
    // the kit gets the same struct to write its own values into.
    if (properties != nullptr)
        *properties = m_Buffer.reverbproperties;
    if (m_FMODChannel == nullptr)
        return AudioKit::OK;
    return CHANNEL_LOGGED("m_FMODChannel->getReverbProperties(reverbproperties)",
                          m_FMODChannel->getReverbProperties(properties));
}

AudioKit::Result SoundChannelInstance::GetPositionPCM(unsigned* position) const
{
    CheckMainThread("SoundChannelInstance::GetPositionPCM");
    // Before a channel exists the position is the one last requested, so a caller reads back what
    // it set.
    if (m_FMODChannel == nullptr)
    {
        if (position != nullptr)
            *position = m_Buffer.position_pcm;
        return AudioKit::OK;
    }
    return CHANNEL_LOGGED("m_FMODChannel->getPosition(position_pcm, FMOD_TIMEUNIT_PCM)",
                          m_FMODChannel->getPosition(position, AudioKit::TIMEUNIT_PCM));
}

// --- Control

void SoundChannelInstance::ParameterBuffer::Apply(AudioKit::Channel* channel)
{
    // Spares the walk over all the flags when nothing was set since the last flush.
    if (!anyBuffered)
        return;
    anyBuffered = false;
    if (muteBuffered)
    {
        ProbeKitCall("setMute", mute ? 1.0f : 0.0f);
        CHANNEL_LOGGED("channel->setMute(mute)", channel->setMute(mute));
        muteBuffered = false;
    }
    if (loopBuffered)
    {
        ProbeKitCall("setMode", loop ? 1.0f : 0.0f);
        channel->setMode(loop ? AudioKit::MODE_LOOP_NORMAL : AudioKit::MODE_LOOP_OFF);
        loopBuffered = false;
    }
    if (positionBuffered)
    {
        ProbeKitCall("setPosition", float(position_pcm));
        CHANNEL_LOGGED("channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM)",
                       channel->setPosition(position_pcm, AudioKit::TIMEUNIT_PCM));
        positionBuffered = false;
    }
    if (groupBuffered)
    {
        ProbeKitCall("setChannelGroup");
        CHANNEL_LOGGED("channel->setChannelGroup(group)", channel->setChannelGroup(group));
        groupBuffered = false;
    }
    if (priorityBuffered)
    {
        ProbeKitCall("setPriority", float(priority));
        CHANNEL_LOGGED("channel->setPriority(priority)", channel->setPriority(priority));
        priorityBuffered = false;
    }
    if (reverbBuffered)
    {
        ProbeKitCall("setReverbProperties");
        CHANNEL_LOGGED("channel->setReverbProperties(&reverbproperties)", channel->setReverbProperties(&reverbproperties));
        reverbBuffered = false;
    }
    // Indexed by delay type, for the log only. The null entry belongs to the type that the loop
    // below skips.
    static const char* const kDelayTexts[AudioKit::DELAYTYPE_MAX] = {
        nullptr,
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, delayhi[FMOD_DELAYTYPE_DSPCLOCK_START], delaylo[FMOD_DELAYTYPE_DSPCLOCK_START])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, delayhi[FMOD_DELAYTYPE_DSPCLOCK_END], delaylo[FMOD_DELAYTYPE_DSPCLOCK_END])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, delayhi[FMOD_DELAYTYPE_DSPCLOCK_PAUSE], delaylo[FMOD_DELAYTYPE_DSPCLOCK_PAUSE])",
    };
    // The end-time delay in milliseconds is never sent.
    for (int type = AudioKit::DELAYTYPE_DSPCLOCK_START; type <= AudioKit::DELAYTYPE_DSPCLOCK_PAUSE; ++type)
    {
        if (!delayBuffered[type])
            continue;
        ProbeKitCall("setDelay", float(type), float(delayhi[type]), float(delaylo[type]));
        Logged(channel->setDelay(AudioKit::DelayType(type), delayhi[type], delaylo[type]), __LINE__, kDelayTexts[type]);
        delayBuffered[type] = false;
    }
    if (panBuffered)
    {
        ProbeKitCall("setPan", pan);
        CHANNEL_LOGGED("channel->setPan(pan)", channel->setPan(pan));
        panBuffered = false;
    }
    // Both vectors are sent together, so a part that was never set goes out with whatever the
    // buffer holds for it.
    if (posBuffered)
    {
        ProbeKitCall("set3DAttributes", pos.x, vel.x);
        CHANNEL_LOGGED("channel->set3DAttributes(&pos, &vel)", channel->set3DAttributes(&pos, &vel));
        posBuffered = velBuffered = false;
    }
    if (dopplerlevelBuffered)
    {
        ProbeKitCall("set3DDopplerLevel", dopplerlevel);
        CHANNEL_LOGGED("channel->set3DDopplerLevel(dopplerlevel)", channel->set3DDopplerLevel(dopplerlevel));
        dopplerlevelBuffered = false;
    }
    if (distanceBuffered)
    {
        ProbeKitCall("set3DMinMaxDistance", minDist, maxDist);
        CHANNEL_LOGGED("channel->set3DMinMaxDistance(minDist, maxDist)", channel->set3DMinMaxDistance(minDist, maxDist));
        distanceBuffered = false;
    }
    if (panlevelBuffered)
    {
        ProbeKitCall("set3DPanLevel", panlevel);
        CHANNEL_LOGGED("channel->set3DPanLevel(panlevel)", channel->set3DPanLevel(panlevel));
        panlevelBuffered = false;
    }
    if (spreadBuffered)
    {
        ProbeKitCall("set3DSpread", spread);
        CHANNEL_LOGGED("channel->set3DSpread(spread)", channel->set3DSpread(spread));
        spreadBuffered = false;
    }
}

void SoundChannelInstance::SetFMODChannel(AudioKit::Channel* channel)
{
    CheckMainThread("SoundChannelInstance::SetFMODChannel");
    // Null detaches: from then on the setters buffer again, and nothing is sent.
    m_FMODChannel = channel;
    if (channel == nullptr)
        return;
    // The user data is in place before the callback is registered, because the callback finds its
    // owner through it.
    CHANNEL_LOGGED("fmodchannel->setUserData(&m_UserData)", channel->setUserData(&m_UserData));
    CHANNEL_LOGGED("fmodchannel->setCallback(FMODChannelCallback)", channel->setCallback(&FMODChannelCallback));
    // Read before the parameters are applied, since UpdatePitch multiplies by this frequency.
    CHANNEL_LOGGED("fmodchannel->getFrequency(&m_BaseFrequency)", channel->getFrequency(&m_BaseFrequency));
    ApplyBufferedParameters();
}

void SoundChannelInstance::ApplyBufferedParameters()
{
    if (m_FMODChannel == nullptr)
        return;
    // The pause state goes last, so a channel that arrives paused has its position, group, volume
    // and pitch before it can be heard. Volume, pitch and pause carry no flags and are sent on
    // every call.
    m_Buffer.Apply(m_FMODChannel);
    UpdateVolume();
    UpdatePitch();
    UpdatePauseState();
}

void SoundChannelInstance::UpdateVolume()
{
    if (m_FMODChannel == nullptr)
        return;
    ProbeKitCall("setVolume", m_Volume);
    CHANNEL_LOGGED("m_FMODChannel->setVolume(mixVolume)", m_FMODChannel->setVolume(m_Volume));
}

void SoundChannelInstance::UpdatePitch()
{
    if (m_FMODChannel == nullptr)
        return;
    // Pitch is a factor on the sound's own rate: with a base of 44100 Hz, a pitch of 0.5 sets
    // 22050 Hz.
    ProbeKitCall("setFrequency", m_Pitch * m_BaseFrequency);
    CHANNEL_LOGGED("m_FMODChannel->setFrequency(m_Pitch * m_BaseFrequency)",
                   m_FMODChannel->setFrequency(m_Pitch * m_BaseFrequency));
}

void SoundChannelInstance::UpdatePauseState()
{
    if (m_FMODChannel == nullptr)
        return;
    ProbeKitCall("setPaused", m_Paused ? 1.0f : 0.0f);
    CHANNEL_LOGGED("m_FMODChannel->setPaused(paused)", m_FMODChannel->setPaused(m_Paused));
}

void SoundChannelInstance::Stop()
{
    CheckMainThread("SoundChannelInstance::Stop");
    // Still waiting to start: the source link is dropped, so the destructor will not call
    // ChannelEnded on it, and the flag records that the stop came first. The node stays in its
    // list.
    if (m_PendingNode.IsInList())
    {
        m_OwningSource = nullptr;
        m_StoppedBeforeStart = true;
    }
    // Nothing may touch a member after this call, which is why it comes last. An instance that is
    // neither pending nor attached is left as it is.
    if (m_FMODChannel != nullptr)
    {
        ProbeKitCall("stop");
        // The end callback destroys this channel before stop returns.
        CHANNEL_LOGGED("m_FMODChannel->stop()", m_FMODChannel->stop());
    }
}

void SoundChannelInstance::Update()
{
    // With a channel attached, the flag is still set when the kit answered "not ready" to a seek;
    // the latest position is tried again on each call. Failures go unlogged, as they may repeat
    // for many frames.
    if (m_FMODChannel == nullptr || !m_Buffer.positionBuffered)
        return;
    if (m_FMODChannel->setPosition(m_Buffer.position_pcm, AudioKit::TIMEUNIT_PCM) == AudioKit::OK)
        m_Buffer.positionBuffered = false;
}

AudioKit::Result SoundChannelInstance::FMODChannelCallback(AudioKit::Channel* channel, AudioKit::ChannelCallbackType type,
                                                           void*, void*)
{
    void* userData = nullptr;
    const AudioKit::Result result = channel->getUserData(&userData);
    if (result != AudioKit::OK)
    {
        Logged(result, __LINE__, "fmodchannel->getUserData ((void**)&userData)");
        return AudioKit::OK;
    }
    // Other callback types are ignored, and so is a channel whose user data has already been
    // cleared.
    if (userData == nullptr || type != AudioKit::CHANNEL_CALLBACKTYPE_END)
        return AudioKit::OK;
    SoundChannelInstance* owner = SoundUserDataGeneric<SoundChannelInstance>::OwnerOf(userData);
    if (owner == nullptr)
        return AudioKit::OK;
    // Cleared before the delete, so a later callback on this kit channel finds null and returns
    // early instead of reaching a freed owner.
    CHANNEL_LOGGED("fmodchannel->setUserData(NULL)", channel->setUserData(nullptr));
    VELMO_DELETE(owner, kMemAudio);
    return AudioKit::OK;
}
