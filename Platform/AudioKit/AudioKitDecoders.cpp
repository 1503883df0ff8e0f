// Byte sources over file callbacks or memory, and the decoders: WAV through
// libsndfile's virtual I/O and Ogg Vorbis through vorbisfile's callbacks, so
// that every byte read passes the file callbacks; raw and user PCM by hand.
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/AudioKit/AudioKitInternal.h"

namespace AudioKit::detail
{
namespace
{
// Reads go straight to the file callbacks without seeking first, so the file's cursor must already
// stand at m_Offset + m_Position. OpenFile sets that up with Seek(0), and each successful Seek or
// Read keeps the two in step. The object owns the handle and closes it on destruction.
class CallbackSource final : public ByteSource
{
public:
    CallbackSource(const FileCallbacks& callbacks, void* handle, uint64_t offset, uint64_t size)
        : m_Callbacks(callbacks), m_Handle(handle), m_Offset(offset)
    {
        m_Size = size;
    }
    ~CallbackSource() override { m_Callbacks.close(m_Handle); }

    Result Read(void* buffer, size_t bytes, size_t* got) override
    {
        *got = 0;
        // The inner min keeps the subtraction from wrapping below zero should the position ever
        // lie past the window's end.
        const uint64_t left = m_Size - std::min(m_Position, m_Size);
        unsigned want = unsigned(std::min<uint64_t>(bytes, std::min<uint64_t>(left, 0x7FFFFFFF)));
        // Asking for nothing succeeds even at the end of the window; asking for at least one byte
        // there reports the end.
        if (want == 0)
            return bytes == 0 ? OK : ERR_FILE_EOF;
        unsigned read = 0;
        Result r = m_Callbacks.read(m_Handle, buffer, want, &read);
        if (r != OK && r != ERR_FILE_EOF)
            return r;
        // A callback that reports more than was asked cannot push the position past the window.
        read = std::min(read, want);
        m_Position += read;
        *got = read;
        // A partial read returns ERR_FILE_EOF together with a non-zero got, so callers must look
        // at both. With 10 bytes left, a request for 16 gives got = 10 and ERR_FILE_EOF.
        return read < bytes ? ERR_FILE_EOF : OK;
    }

    Result Seek(uint64_t position) override
    {
        // The seek callback takes an unsigned offset from the start of the file, hence the 32-bit
        // limit on the sum. Seeking exactly to the end is allowed: in a window of 50 bytes at
        // offset 100, position 50 becomes file offset 150, while 51 fails.
        if (position > m_Size || m_Offset + position > 0xFFFFFFFFull)
            return ERR_FILE_COULDNOTSEEK;
        Result r = m_Callbacks.seek(m_Handle, unsigned(m_Offset + position));
        if (r != OK)
            return r;
        m_Position = position;
        return OK;
    }

private:
    FileCallbacks m_Callbacks;
    void* m_Handle;
    uint64_t m_Offset;
};

// Keeps the pointer and copies nothing, so the memory must outlive the source and every decoder
// reading from it.
class MemorySource final : public ByteSource
{
public:
    MemorySource(const void* data, uint64_t size) : m_Data(static_cast<const uint8_t*>(data)) { m_Size = size; }
    Result Read(void* buffer, size_t bytes, size_t* got) override
    {
        const uint64_t n = std::min<uint64_t>(bytes, m_Size - std::min(m_Position, m_Size));
        // An empty read skips the copy, as memcpy requires valid pointers even for zero bytes.
        if (n)
            std::memcpy(buffer, m_Data + m_Position, size_t(n));
        m_Position += n;
        *got = size_t(n);
        return n < bytes ? ERR_FILE_EOF : OK;
    }
    Result Seek(uint64_t position) override
    {
        if (position > m_Size)
            return ERR_FILE_COULDNOTSEEK;
        m_Position = position;
        return OK;
    }

private:
    const uint8_t* m_Data;
};

// ---- WAV --------------------------------------------------------------

sf_count_t VioLength(void* user) { return sf_count_t(static_cast<ByteSource*>(user)->Size()); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    auto* source = static_cast<ByteSource*>(user);
    // SEEK_SET falls through to base 0. In a 1000-byte source, SEEK_END with offset -8 gives
    // target 992.
    sf_count_t base = whence == SEEK_CUR ? sf_count_t(source->Tell()) : whence == SEEK_END ? sf_count_t(source->Size()) : 0;
    const sf_count_t target = base + offset;
    if (target < 0 || source->Seek(uint64_t(target)) != OK)
        return -1;
    return target;
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user)
{
    size_t got = 0;
    Result r = static_cast<ByteSource*>(user)->Read(ptr, size_t(count), &got);
    // Reaching the end is not an error here: the bytes obtained still count. Any other failure is
    // passed on as zero bytes, the only way this callback can report it.
    return (r == OK || r == ERR_FILE_EOF) ? sf_count_t(got) : 0;
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return sf_count_t(static_cast<ByteSource*>(user)->Tell()); }

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
// The casts come before the shifts because a byte promoted to int could overflow when shifted by
// 24.
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// libsndfile quietly shortens a WAV whose data chunk runs past the end of
// the file; a cut-off download or resource must fail instead of playing half.
Result CheckWavComplete(ByteSource& source)
{
    // The chunks start after the 12 bytes of "RIFF", the size field and "WAVE".
    uint64_t position = 12;
    uint8_t header[8];
    while (position + 8 <= source.Size())
    {
        size_t got = 0;
        if (source.Seek(position) != OK || source.Read(header, 8, &got) != OK)
            return ERR_FILE_EOF;
        const uint64_t size = LE32(header + 4);
        position += 8;
        // The data chunk settles the answer, and chunks after it are not looked at. With its
        // header at 36 and a size of 1000, position is 44 and the source must hold at least 1044
        // bytes. The 64-bit sum cannot wrap.
        if (std::memcmp(header, "data", 4) == 0)
            return position + size > source.Size() ? ERR_FILE_EOF : OK;
        // RIFF pads chunks to an even length without counting the pad byte: a chunk of size 5
        // takes up 6 bytes.
        position += size + (size & 1);
    }
    return ERR_FORMAT;
}

// Tells only how the samples are stored; WavDecoder::Read delivers floats whatever this returns.
// Encodings other than integer PCM are reported as float.
SoundFormat FormatOfSndfile(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return SOUND_FORMAT_PCM8;
    case SF_FORMAT_PCM_16: return SOUND_FORMAT_PCM16;
    case SF_FORMAT_PCM_24: return SOUND_FORMAT_PCM24;
    case SF_FORMAT_PCM_32: return SOUND_FORMAT_PCM32;
    default: return SOUND_FORMAT_PCMFLOAT;
    }
}

class WavDecoder final : public Decoder
{
public:
    // The source is borrowed although it arrives as a unique_ptr: the caller keeps it and must
    // destroy the decoder first. SoundImpl declares source before decoder, so its members are
    // destroyed in that order.
    static Result Open(std::unique_ptr<ByteSource>& source, std::unique_ptr<Decoder>* out)
    {
        Result r = CheckWavComplete(*source);
        if (r != OK)
            return r;
        // The completeness check leaves the position somewhere inside the file, and libsndfile
        // must start at the header.
        if (source->Seek(0) != OK)
            return ERR_FILE_COULDNOTSEEK;
        auto decoder = std::make_unique<WavDecoder>();
        decoder->m_Source = source.get();
        SF_INFO info{};
        decoder->m_File = sf_open_virtual(&decoder->m_Io, SFM_READ, &info, decoder->m_Source);
        if (!decoder->m_File)
            return ERR_FORMAT;
        // Returning from here on still closes the file, through the decoder's destructor. The
        // upper limit matters to per-channel arrays such as SoundImpl::carry, which have
        // kMaxChannels entries.
        if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate <= 0)
            return ERR_FORMAT;
        decoder->type = SOUND_TYPE_WAV;
        decoder->format = FormatOfSndfile(info.format);
        decoder->channels = info.channels;
        decoder->rate = info.samplerate;
        decoder->frames = uint64_t(info.frames);
        *out = std::move(decoder);
        return OK;
    }
    ~WavDecoder() override
    {
        if (m_File)
            sf_close(m_File);
    }
    Result Read(float* out, unsigned frames, unsigned* got) override
    {
        // Counts are in frames, not samples. The end of the data shows only as got being smaller
        // than frames, with OK as the result.
        const sf_count_t n = sf_readf_float(m_File, out, frames);
        *got = unsigned(std::max<sf_count_t>(n, 0));
        return OK;
    }
    Result Seek(uint64_t frame) override
    {
        return sf_seek(m_File, sf_count_t(frame), SEEK_SET) < 0 ? ERR_FILE_COULDNOTSEEK : OK;
    }

private:
    SF_VIRTUAL_IO m_Io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    ByteSource* m_Source = nullptr;
    SNDFILE* m_File = nullptr;
};

// ---- Ogg Vorbis ------------------------------------------------------------

size_t OggRead(void* ptr, size_t size, size_t count, void* user)
{
    size_t got = 0;
    static_cast<ByteSource*>(user)->Read(ptr, size * count, &got);
    return size ? got / size : 0;
}
// vorbisfile expects fseek's convention, 0 or -1, rather than the new position VioSeek returns.
int OggSeek(void* user, ogg_int64_t offset, int whence) { return VioSeek(sf_count_t(offset), whence, user) < 0 ? -1 : 0; }
long OggTell(void* user) { return long(static_cast<ByteSource*>(user)->Tell()); }

// vorbisfile takes the length from the last page it finds, so a cut file
// opens as a shorter whole; the final page of a complete stream carries the
// end-of-stream flag.
Result CheckOggComplete(ByteSource& source)
{
    // An Ogg page has at most 27 + 255 + 255 * 255 = 65307 bytes, so a tail of 65818 bytes has
    // room for the whole last page. Smaller sources are read entirely.
    const uint64_t tail = std::min<uint64_t>(source.Size(), 65536 + 282);
    std::vector<uint8_t> bytes(size_t(tail), 0);
    size_t got = 0;
    if (source.Seek(source.Size() - tail) != OK || source.Read(bytes.data(), bytes.size(), &got) != OK)
        return ERR_FILE_EOF;
    // Scans backwards from the last spot where a 27-byte page header fits, so the first match is
    // the last page. A source shorter than 27 bytes never enters the loop.
    for (size_t i = bytes.size() >= 27 ? bytes.size() - 27 : 0; i + 27 <= bytes.size(); --i)
    {
        // Byte 4 of a page header is the version, always 0, and bit 0x04 of byte 5 marks the end
        // of the stream.
        if (std::memcmp(&bytes[i], "OggS", 4) == 0 && bytes[i + 4] == 0)
            return (bytes[i + 5] & 0x04) ? OK : ERR_FILE_EOF;
        // Without this break, i would wrap to the largest size_t, i + 27 would come to 26, and the
        // loop would go on reading out of bounds.
        if (i == 0)
            break;
    }
    return ERR_FORMAT;
}

class VorbisDecoder final : public Decoder
{
public:
    static Result Open(std::unique_ptr<ByteSource>& source, std::unique_ptr<Decoder>* out)
    {
        Result r = CheckOggComplete(*source);
        if (r != OK)
            return r;
        if (source->Seek(0) != OK)
            return ERR_FILE_COULDNOTSEEK;
        auto decoder = std::make_unique<VorbisDecoder>();
        // The null close callback leaves the source to its owner when ov_clear runs.
        ov_callbacks callbacks{OggRead, OggSeek, nullptr, OggTell};
        if (ov_open_callbacks(source.get(), &decoder->m_File, nullptr, 0, callbacks) != 0)
            return ERR_FORMAT;
        // Set only after a successful open, so the destructor calls ov_clear just for a file that
        // vorbisfile has set up.
        decoder->m_Open = true;
        vorbis_info* info = ov_info(&decoder->m_File, -1);
        const ogg_int64_t total = ov_pcm_total(&decoder->m_File, -1);
        if (!info || info->channels < 1 || info->channels > kMaxChannels || total < 0)
            return ERR_FORMAT;
        decoder->type = SOUND_TYPE_OGGVORBIS;
        // Vorbis has no PCM sample size of its own; this is just the format reported, as Read
        // produces floats.
        decoder->format = SOUND_FORMAT_PCM16;
        decoder->channels = info->channels;
        decoder->rate = int(info->rate);
        decoder->frames = uint64_t(total);
        *out = std::move(decoder);
        return OK;
    }
    ~VorbisDecoder() override
    {
        if (m_Open)
            ov_clear(&m_File);
    }
    Result Read(float* out, unsigned frames, unsigned* got) override
    {
        *got = 0;
        // ov_read_float often returns fewer frames than asked, so the loop goes on until the
        // request is filled or the stream ends.
        while (*got < frames)
        {
            float** pcm = nullptr;
            int section = 0;
            const long n = ov_read_float(&m_File, &pcm, int(std::min<unsigned>(frames - *got, 4096)), &section);
            if (n == 0)
                break;
            if (n < 0)
                return ERR_FILE_BAD; // a hole or a broken link: the data is damaged
            // got counts frames, while out holds interleaved samples: after 1024 stereo frames,
            // writing resumes at out + 2048. The pcm arrays belong to vorbisfile and hold one
            // channel each, so they are interleaved before the next call.
            float* __restrict o = out + size_t(*got) * size_t(channels);
            if (channels == 1)
                std::memcpy(o, pcm[0], size_t(n) * sizeof(float));
            else if (channels == 2)
            {
                const float* __restrict l = pcm[0];
                const float* __restrict r = pcm[1];
                for (long i = 0; i < n; ++i)
                {
                    o[2 * i] = l[i];
                    o[2 * i + 1] = r[i];
                }
            }
            else
                for (long i = 0; i < n; ++i)
                    for (int c = 0; c < channels; ++c)
                        o[i * channels + c] = pcm[c][i];
            *got += unsigned(n);
        }
        return OK;
    }
    Result Seek(uint64_t frame) override
    {
        return ov_pcm_seek(&m_File, ogg_int64_t(frame)) == 0 ? OK : ERR_FILE_COULDNOTSEEK;
    }

private:
    OggVorbis_File m_File{};
    bool m_Open = false;
};

// ---- Raw and user PCM ------------------------------------------------------

class RawDecoder final : public Decoder
{
public:
    RawDecoder(ByteSource* source, SoundFormat fmt, int ch, int hz) : m_Source(source)
    {
        type = SOUND_TYPE_RAW;
        format = fmt;
        channels = ch;
        rate = hz;
        // Needs a known format and at least one channel, which OpenDecoder checks first; otherwise
        // this divides by zero. A trailing partial frame is dropped: 1003 bytes of 16-bit stereo,
        // at 4 bytes a frame, make 250 frames.
        frames = source->Size() / uint64_t(BytesPerSample(fmt) * ch);
    }
    Result Read(float* out, unsigned count, unsigned* got) override
    {
        const size_t frameBytes = size_t(BytesPerSample(format) * channels);
        m_Bytes.resize(size_t(count) * frameBytes);
        size_t bytes = 0;
        Result r = m_Source->Read(m_Bytes.data(), m_Bytes.size(), &bytes);
        if (r != OK && r != ERR_FILE_EOF)
            return r;
        *got = unsigned(bytes / frameBytes);
        ConvertToFloat(format, m_Bytes.data(), out, size_t(*got) * channels);
        return OK;
    }
    Result Seek(uint64_t frame) override
    {
        return m_Source->Seek(frame * uint64_t(BytesPerSample(format) * channels));
    }

private:
    ByteSource* m_Source;
    std::vector<uint8_t> m_Bytes;
};

class UserDecoder final : public Decoder
{
public:
    explicit UserDecoder(SoundImpl* sound) : m_Sound(sound)
    {
        type = SOUND_TYPE_USER;
        format = sound->exinfo.format;
        channels = sound->exinfo.numchannels;
        rate = sound->exinfo.defaultfrequency;
        const uint64_t frameBytes = uint64_t(BytesPerSample(format) * channels);
        // A length of 0xFFFFFFFF bytes means no end. Otherwise 176400 bytes of 16-bit stereo make
        // 44100 frames. The format must be known and the channel count positive, or frameBytes is
        // zero.
        frames = sound->exinfo.length == 0xFFFFFFFFu ? kEndless : sound->exinfo.length / frameBytes;
    }
    Result Read(float* out, unsigned count, unsigned* got) override
    {
        *got = 0;
        if (m_Next >= frames)
            return OK;
        // The last request is cut to the frames that remain, so the callback is never asked for
        // data beyond the declared length.
        count = unsigned(std::min<uint64_t>(count, frames - m_Next));
        const size_t frameBytes = size_t(BytesPerSample(format) * channels);
        // A callback that writes nothing leaves silence, not old bytes.
        m_Bytes.assign(size_t(count) * frameBytes, 0);
        Result r = OK;
        if (m_Sound->exinfo.pcmreadcallback)
            r = m_Sound->exinfo.pcmreadcallback(m_Sound, m_Bytes.data(), unsigned(m_Bytes.size()));
        // ERR_FILE_EOF from the callback still delivers the full count, with zeros wherever it
        // wrote nothing. On other errors m_Next stays put, so the next call asks for the same
        // frames again.
        if (r != OK && r != ERR_FILE_EOF)
            return r; // not ready: no frames this time
        ConvertToFloat(format, m_Bytes.data(), out, size_t(count) * channels);
        *got = count;
        m_Next += count;
        return OK;
    }
    Result Seek(uint64_t frame) override
    {
        m_Next = frame;
        if (m_Sound->exinfo.pcmsetposcallback)
            return m_Sound->exinfo.pcmsetposcallback(m_Sound, 0, unsigned(frame), TIMEUNIT_PCM);
        return OK;
    }

private:
    SoundImpl* m_Sound;
    uint64_t m_Next = 0;
    std::vector<uint8_t> m_Bytes;
};
} // namespace

Result ByteSource::OpenFile(const FileCallbacks& callbacks, const char* name, uint64_t offset, uint64_t length,
                            std::unique_ptr<ByteSource>* out)
{
    unsigned size = 0;
    void* handle = nullptr;
    Result r = callbacks.open(name, 0, &size, &handle);
    if (r != OK)
        return r;
    // No CallbackSource exists yet to own the handle, so it is closed by hand. Once the source is
    // made, its destructor closes it, even if the Seek(0) below fails.
    if (offset > size)
    {
        callbacks.close(handle);
        return ERR_FILE_COULDNOTSEEK;
    }
    uint64_t windowSize = size - offset;
    // A length of 0 means up to the end of the file. For a file of 1000 bytes and offset 200,
    // lengths 0 and 900 both give a window of 800, and length 500 gives 500.
    if (length)
        windowSize = std::min<uint64_t>(windowSize, length);
    auto source = std::make_unique<CallbackSource>(callbacks, handle, offset, windowSize);
    r = source->Seek(0);
    if (r != OK)
        return r;
    *out = std::move(source);
    return OK;
}

std::unique_ptr<ByteSource> ByteSource::OpenMemory(const void* data, uint64_t length)
{
    return std::make_unique<MemorySource>(data, length);
}

// The result 0 marks a format without a fixed sample size; OpenDecoder uses it to refuse such
// formats for raw data.
int BytesPerSample(SoundFormat format)
{
    switch (format)
    {
    case SOUND_FORMAT_PCM8: return 1;
    case SOUND_FORMAT_PCM16: return 2;
    case SOUND_FORMAT_PCM24: return 3;
    case SOUND_FORMAT_PCM32:
    case SOUND_FORMAT_PCMFLOAT: return 4;
    default: return 0;
    }
}

// Here samples counts single values, frames times channels. Integer input is little-endian and
// signed, 8-bit included, so zero bytes are silence in every format.
void ConvertToFloat(SoundFormat format, const void* in, float* out, size_t samples)
{
    const auto* b = static_cast<const uint8_t*>(in);
    for (size_t i = 0; i < samples; ++i)
    {
        switch (format)
        {
        case SOUND_FORMAT_PCM8: out[i] = float(int8_t(b[i])) / 128.0f; break;
        // The bytes 00 80 form 0x8000, which is -32768 as int16_t and gives -1.0.
        case SOUND_FORMAT_PCM16: out[i] = float(int16_t(uint16_t(b[2 * i] | b[2 * i + 1] << 8))) / 32768.0f; break;
        case SOUND_FORMAT_PCM24:
        {
            // The three bytes go into the top of the word so that the shift right by 8 extends the
            // sign: FF FF FF becomes 0xFFFFFF00, then -1.
            int32_t v = int32_t(uint32_t(b[3 * i]) << 8 | uint32_t(b[3 * i + 1]) << 16 | uint32_t(b[3 * i + 2]) << 24);
            out[i] = float(v >> 8) / 8388608.0f;
            break;
        }
        // The largest positive value rounds to exactly 1.0 as a float.
        case SOUND_FORMAT_PCM32: out[i] = float(double(int32_t(LE32(b + 4 * i))) / 2147483648.0); break;
        // Copied because the input may be unaligned; values outside -1 to 1 pass unchanged.
        case SOUND_FORMAT_PCMFLOAT: std::memcpy(&out[i], b + 4 * i, 4); break;
        default: out[i] = 0; break;
        }
    }
}

Result OpenDecoder(std::unique_ptr<ByteSource>& source, SoundType suggested, Mode mode, const CreateSoundExInfo* exinfo,
                   std::unique_ptr<Decoder>* out)
{
    // Raw data has no header, so exinfo must supply format, channels and rate. RawDecoder reads
    // from the source's current position, as nothing here rewinds it.
    if ((mode & MODE_OPENRAW) || suggested == SOUND_TYPE_RAW)
    {
        if (!exinfo || exinfo->numchannels < 1 || exinfo->numchannels > kMaxChannels || exinfo->defaultfrequency <= 0 ||
            BytesPerSample(exinfo->format) == 0)
            return ERR_INVALID_PARAM;
        *out = std::make_unique<RawDecoder>(source.get(), exinfo->format, exinfo->numchannels, exinfo->defaultfrequency);
        return OK;
    }
    // Our sample banks hold plain encoded files, so the bytes decide.
    if (suggested != SOUND_TYPE_UNKNOWN && suggested != SOUND_TYPE_SAMPLEBANK && suggested != SOUND_TYPE_WAV &&
        suggested != SOUND_TYPE_OGGVORBIS)
        return ERR_FORMAT;
    uint8_t magic[12] = {};
    size_t got = 0;
    Result r = source->Read(magic, sizeof(magic), &got);
    // A source shorter than 12 bytes is no read error; got guards the comparisons below, and it
    // ends as ERR_FORMAT if no signature matches.
    if (r != OK && r != ERR_FILE_EOF)
        return r;
    // The signature outranks the suggested type: Ogg data suggested as WAV still opens as Vorbis.
    // Both Open functions rewind the source, which now stands past the signature.
    if (got >= 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0)
        return WavDecoder::Open(source, out);
    if (got >= 4 && std::memcmp(magic, "OggS", 4) == 0)
        return VorbisDecoder::Open(source, out);
    return ERR_FORMAT;
}

// The decoder keeps the sound pointer and reads its exinfo on each call, so the sound must outlive
// it.
std::unique_ptr<Decoder> MakeUserDecoder(SoundImpl* sound) { return std::make_unique<UserDecoder>(sound); }
} // namespace AudioKit::detail
