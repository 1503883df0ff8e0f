/*
 * Synthesizes a sine tone, encodes it in memory as WAV or Ogg Vorbis, and describes the result in
 * AudioClip objects. MakeSampleTone feeds both encoders; BuildSampleAudioClip picks one by index
 * and appends its bytes to a buffer that several clips can share. For the scene,
 * MakeSampleSceneAudioAssets creates the WAV clip and the mixer assets and keeps the clip's
 * instance ID in s_SceneToneClip. ConfigureSampleAudio reads that ID and the mixer group's, so the
 * assets must be made before the components are configured.
 */
#include "tools/DataBuilder/SampleAudioClips.h"

#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "tools/DataBuilder/SampleAudioMixer.h"

const char kSampleAudioResourceFile[] = "sharedassets0.resource";

namespace
{
// Writes the low byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Reads exactly four characters, so shorter tags need padding, as in "fmt " with its trailing
// space.
void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}
}

std::vector<float> MakeSampleTone()
{
    // 0.5 s at 44100 Hz gives 22050 frames.
    const size_t frames = size_t(kSampleToneSeconds * float(kSampleToneRate));
    std::vector<float> tone(frames);
    // The phase is computed from i in double precision rather than accumulated, so rounding does
    // not build up along the tone.
    for (size_t i = 0; i < frames; ++i)
        tone[i] = kSampleToneLevel * float(std::sin(2.0 * M_PI * double(kSampleToneHz) * double(i) / kSampleToneRate));
    return tone;
}

void AppendMonoWav16(std::vector<uint8_t>& out, const std::vector<float>& frames, int rate)
{
    const uint32_t dataBytes = uint32_t(frames.size() * 2);
    PutTag(out, "RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of
    // data chunk header, then the samples. For the tone that is 36 + 44100 = 44136.
    PutLE(out, 36 + dataBytes, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLE(out, 16, 4);
    PutLE(out, 1, 2); // PCM
    PutLE(out, 1, 2); // mono
    PutLE(out, uint32_t(rate), 4);
    // Bytes per second, followed by bytes per frame (2) and bits per sample (16); all three follow
    // from mono 16-bit samples and must change together.
    PutLE(out, uint32_t(rate) * 2, 4);
    PutLE(out, 2, 2);
    PutLE(out, 16, 2);
    PutTag(out, "data");
    PutLE(out, dataBytes, 4);
    // Nothing clamps here, so samples must already lie in [-1, 1]. Scaling by 32767 keeps +1
    // inside the 16-bit range, and 0.5 becomes 16384.
    for (float sample : frames)
        PutLE(out, uint32_t(uint16_t(int16_t(std::lrint(sample * 32767.0f)))), 2);
}

std::vector<uint8_t> EncodeSampleToneWav()
{
    std::vector<uint8_t> out;
    AppendMonoWav16(out, MakeSampleTone(), kSampleToneRate);
    return out;
}

std::vector<uint8_t> EncodeSampleToneOgg()
{
    const std::vector<float> tone = MakeSampleTone();
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 1, kSampleToneRate, 0.6f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 440);
    ogg_packet header, comments, codebooks;
    // The three Vorbis header packets have to enter the stream in this order, ahead of any audio
    // packet.
    vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // A page is stored as its header directly followed by its body. The bytes are copied at once,
    // because the page only points into the stream's buffers.
    auto append = [&out](const ogg_page& p) {
        const size_t at = out.size();
        out.resize(at + size_t(p.header_len) + size_t(p.body_len));
        std::memcpy(out.data() + at, p.header, size_t(p.header_len));
        std::memcpy(out.data() + at + size_t(p.header_len), p.body, size_t(p.body_len));
    };
    // Flushing emits even a partly filled page, so that audio data begins on a fresh page, as Ogg
    // Vorbis requires.
    while (ogg_stream_flush(&stream, &page))
        append(page);
    // Moves everything the encoder has ready from blocks to packets to pages. ogg_stream_pageout
    // holds back a page until enough data has gathered, so the remainder waits for a later call or
    // the final flush.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    append(page);
            }
        }
    };
    // The 22050 frames take 22 passes: 21 of 1024 and a last one of 546.
    for (size_t at = 0; at < tone.size(); at += 1024)
    {
        const int n = int(std::min<size_t>(1024, tone.size() - at));
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        std::memcpy(buffer[0], tone.data() + at, size_t(n) * sizeof(float));
        vorbis_analysis_wrote(&dsp, n);
        drain();
    }
    // Writing zero frames marks the end of the input; without it the encoder would keep its last
    // samples and never mark the final packet.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page))
        append(page);
    // Torn down in reverse order of setup, with vorbis_info last because the encoder state refers
    // to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool BuildSampleAudioClip(Object* object, size_t index, core_string& resourceBytes)
{
    AudioClip* clip = dynamic_cast<AudioClip*>(object);
    if (clip == nullptr || index >= kSampleAudioClipCount)
        return false;
    const std::vector<uint8_t> bytes = index == 0 ? EncodeSampleToneWav() : EncodeSampleToneOgg();
    clip->SetName(index == 0 ? "Tone440Wav" : "Tone440Ogg");
    clip->m_Frequency = kSampleToneRate;
    clip->m_Channels = 1;
    clip->m_BitsPerSample = 16;
    clip->m_Length = kSampleToneSeconds;
    // The WAV is decoded at load; the Ogg file is kept compressed in memory.
    clip->m_LoadType = index == 0 ? 0 : 1;
    clip->m_CompressionFormat = index == 0 ? 0 : 1;
    clip->m_PreloadAudioData = true;
    clip->m_Resource.m_Source = kSampleAudioResourceFile;
    // The offset must be read before the append. The WAV takes 44 + 44100 = 44144 bytes, so when
    // both clips go into an empty buffer in index order, the Ogg file starts at 44144.
    clip->m_Resource.m_Offset = resourceBytes.size();
    clip->m_Resource.m_Size = bytes.size();
    resourceBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

const char kSampleToneObjectName[] = "Tone";

namespace
{
InstanceID s_SceneToneClip = 0;
}

void MakeSampleSceneAudioAssets(dynamic_array<Object*>& assets)
{
    // Cleared first, so a failed build does not leave the ID of an earlier scene's clip behind.
    s_SceneToneClip = 0;
    Object* clip = ProduceObject(kClassAudioClip, 0, kMemBaseObject, kCreateObjectDefault);
    // The WAV is the resource file's first entry, as the shared clips store it.
    core_string resourceBytes;
    // The encoded bytes are dropped on return; only the offset 0 and the size recorded in the clip
    // are kept. A null clip also ends up in this branch, since the cast inside then fails.
    if (!BuildSampleAudioClip(clip, 0, resourceBytes))
    {
        if (clip != nullptr)
            DestroySingleObject(clip);
        return;
    }
    assets.push_back(clip);
    s_SceneToneClip = clip->GetInstanceID();
    MakeSampleMixerAssets(assets);
}

void ConfigureSampleAudio(Component& component)
{
    AudioSource* source = ObjectCast<AudioSource>(&component);
    if (source == nullptr)
        return;
    source->SetAudioClip(ObjectCast<AudioClip>(FindObjectInMap(s_SceneToneClip)));
    source->SetPlayOnAwake(true);
    source->SetSpatialBlend(0.0f);
    // Comes from MakeSampleMixerAssets and is 0 when the mixer could not be created.
    source->SetOutputAudioMixerGroup(GetSampleSFXGroup());
}
