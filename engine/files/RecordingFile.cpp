#include "files/RecordingFile.h"

#include <optional>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
// JUCE's WAV reader numbers channels that its speaker layouts do not name from 128 upwards, in
// an enumeration that ends at 255, and its WAV and AIFF readers pass whole frames through a
// 5760-byte buffer and never finish a read whose frame is larger: 128 channels keep clear of both.
constexpr unsigned kMaxChannels = 128;

// Below the lowest rate of any audio interface a file is not a recording, and its playback copy
// at the processing rate would grow without bound.
constexpr double kMinSampleRate = 8000.0;

// A RIFF size field counts at most 2^32 - 1 bytes, and "WAVE", a 16-byte format chunk and the
// data chunk's own header come before the samples: a larger data chunk cannot exist.
constexpr juce::int64 kLargestRiffData = 0xffffffffLL - 36;

// An RF64 size beyond this is no file's, and adding it to a position would overflow.
constexpr juce::int64 kLargestRf64Size = juce::int64 (1) << 62;

enum class Kind
{
    wav,
    aiff,
    flac,
    other
};

Kind kindOf (juce::AudioFormat& format)
{
    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        return Kind::wav;
    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr)
        return Kind::aiff;
    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
        return Kind::flac;
    return Kind::other;
}

/** A byte of the file as a reader is shown it: the bits of keep, then those of set raised. */
struct ByteMask
{
    juce::int64 offset;
    juce::uint8 keep;
    juce::uint8 set = 0;
};

// A chunk or block name as InputStream::readInt returns its four bytes.
int fourCC (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

//==============================================================================
/** True when JUCE's WAV reader can be given the file: every chunk it reads but the audio ends
    inside the file (it allocates the declared size of several metadata chunks and never leaves a
    LIST chunk that runs past the end), the data is PCM or floating point (another format tag can
    send the bytes to a different decoder), and no size is beyond what a file can hold. The audio
    data alone may be cut short; the reader stops looking at the chunk list there, and so does
    this check. A file that is not RIFF WAVE passes: the reader refuses it by itself.

    JUCE reads an extensible format's channel mask into a BigInteger through std::abs of a signed
    int, which has no value for 0x80000000, the mask that names all speakers; a mask with its top
    bit set names no layout JUCE knows anyway. Such a mask is added to `masks` to be shown as 0
    ("no layout"), so the file loads in every build. */
bool riffChunksAreSound (juce::InputStream& in, std::vector<ByteMask>& masks)
{
    const auto fileSize = in.getTotalLength();
    const auto id = in.readInt();
    const bool rf64 = id == fourCC ("RF64");
    juce::int64 end = 0;
    juce::int64 rf64DataSize = 0;

    if (id == fourCC ("RIFF"))
        end = 8 + (juce::int64) (juce::uint32) in.readInt();
    else if (rf64)
        in.skipNextBytes (4);
    else
        return true;

    if (in.readInt() != fourCC ("WAVE"))
        return true;

    juce::int64 position = 12;

    if (rf64)
    {
        if (in.readInt() != fourCC ("ds64"))
            return true; // the reader finds no chunk at all

        const auto length = (juce::int64) (juce::uint32) in.readInt();

        if (length < 28)
            return true;

        const auto riffSize = in.readInt64();
        rf64DataSize = in.readInt64();

        if (riffSize < 0 || riffSize > kLargestRf64Size || rf64DataSize < 0 || rf64DataSize > kLargestRf64Size)
            return false;

        end = 8 + riffSize;
        position = 20 + length + (length & 1);
    }

    while (position < end && position + 8 <= fileSize)
    {
        in.setPosition (position);
        const auto type = in.readInt();
        auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto body = position + 8;

        if (type == fourCC ("data"))
        {
            if (rf64 && rf64DataSize > 0)
                size = rf64DataSize;
            else if (! rf64 && size > kLargestRiffData)
                return false;

            if (body + size > fileSize)
                return true;
        }
        else
        {
            if (body + size > fileSize)
                return false;

            // The reader takes the format tag and the channel count from the chunk's first four
            // bytes, however short it is, and lays out the channels before anyone can look.
            if (type == fourCC ("fmt "))
            {
                const auto tag = (juce::uint16) in.readShort();
                const auto channels = (juce::uint16) in.readShort();

                if ((tag != 1 && tag != 3 && tag != 0xfffe) || channels > kMaxChannels) // PCM, IEEE float, extensible
                    return false;

                // The reader takes the mask only from a chunk of 40 bytes or more, at byte 20.
                if (tag == 0xfffe && size >= 40)
                {
                    in.setPosition (body + 20);

                    if (((juce::uint32) in.readInt() & 0x80000000u) != 0)
                        for (int i = 0; i < 4; ++i)
                            masks.push_back ({ body + 20 + i, 0x00 });
                }
            }
        }

        position = body + size + (size & 1);
    }

    return true;
}

/** The same for JUCE's AIFF reader: it allocates the declared size of an INST chunk, reads as
    many markers and comments as their chunks' counts say (beyond the chunk if need be), and a
    sound data chunk whose offset points before the chunk would make it seek in front of the file. */
bool aiffChunksAreSound (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();

    if (in.readInt() != fourCC ("FORM"))
        return true;

    const auto end = 8 + (juce::int64) in.readIntBigEndian();
    const auto type = in.readInt();

    if (type != fourCC ("AIFF") && type != fourCC ("AIFC"))
        return true;

    juce::int64 position = 12;

    while (position < end && position + 8 <= fileSize)
    {
        in.setPosition (position);
        const auto chunk = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto body = position + 8;

        if (chunk == fourCC ("SSND"))
        {
            if (in.readIntBigEndian() < 0)
                return false;

            if (body + size > fileSize)
                return true;
        }
        else if (body + size > fileSize)
        {
            return false;
        }
        else if (chunk == fourCC ("MARK") || chunk == fourCC ("COMT"))
        {
            // A marker takes at least 8 bytes (id, position, an empty name), a comment 8 (time, marker, length).
            const auto count = (juce::int64) (juce::uint16) in.readShortBigEndian();

            if (2 + count * 8 > size)
                return false;
        }

        position = body + size + (size & 1);
    }

    return true;
}

//==============================================================================
/** Where libFLAC finds the STREAMINFO blocks: "fLaC" at the start of the file (after one ID3v2
    tag, if there is one), then metadata blocks one after the other up to the one marked last.
    Nothing when the file does not start that way or a block runs past its end (libFLAC allocates
    some blocks, the seek table among them, by their declared size). */
std::optional<std::vector<juce::int64>> findStreamInfoBlocks (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    juce::uint8 head[10] = {};

    if (in.read (head, (int) sizeof (head)) != (int) sizeof (head))
        return {};

    juce::int64 position = 0;

    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        position = 10 + ((juce::int64) (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));

    in.setPosition (position);

    if (in.readInt() != fourCC ("fLaC"))
        return {};

    position += 4;
    std::vector<juce::int64> streamInfo;

    for (bool last = false; ! last;)
    {
        juce::uint8 header[4] = {};
        in.setPosition (position);

        if (position + 4 > fileSize || in.read (header, 4) != 4)
            return {};

        last = (header[0] & 0x80) != 0;
        const auto size = (juce::int64) header[1] << 16 | header[2] << 8 | header[3];
        const auto body = position + 4;

        if (body + size > fileSize)
            return {};

        if ((header[0] & 0x7f) == 0)
        {
            if (size < 34) // libFLAC would read the fields on into the next block
                return {};

            streamInfo.push_back (body);
        }

        position = body + size;
    }

    if (streamInfo.empty())
        return {};

    return streamInfo;
}

/** The file as a reader is to see it: with some bits of some bytes cleared, for fields that JUCE's
    readers would believe or trip over. */
class StreamWithBitsCleared final : public juce::InputStream
{
public:
    StreamWithBitsCleared (std::unique_ptr<juce::FileInputStream> file, std::vector<ByteMask> masksToApply)
        : source (std::move (file)), masks (std::move (masksToApply))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = source->getPosition();
        const int count = source->read (destination, maxBytes);
        auto* bytes = static_cast<juce::uint8*> (destination);

        for (const auto& mask : masks)
            if (mask.offset >= start && mask.offset < start + count)
                bytes[mask.offset - start] = (juce::uint8) ((bytes[mask.offset - start] & mask.keep) | mask.set);

        return count;
    }

private:
    std::unique_ptr<juce::FileInputStream> source;
    std::vector<ByteMask> masks;
};

/** JUCE's FLAC reader believes the sample total of STREAMINFO and fills what lies past the last
    frame with zeros; a total of zero makes it count the samples by decoding every frame instead,
    in its constructor. So for a measured length it is shown a total of zero in every STREAMINFO
    block, and the length it reports is the one the frames hold; for a look at the headers alone
    it is shown a total that is never zero (the lowest bit raised), so that it decodes nothing.
    The 36-bit total is the low four bits of byte 13 of the block's body and bytes 14 to 17. */
std::vector<ByteMask> withSampleTotalsFor (const std::vector<juce::int64>& streamInfoBlocks, RecordingCheck check)
{
    std::vector<ByteMask> masks;

    for (const auto block : streamInfoBlocks)
    {
        if (check == RecordingCheck::headers)
        {
            masks.push_back ({ block + 17, 0xff, 0x01 });
            continue;
        }

        masks.push_back ({ block + 13, 0xf0 });

        for (auto offset = block + 14; offset < block + 18; ++offset)
            masks.push_back ({ offset, 0x00 });
    }

    return masks;
}

//==============================================================================
/** Samples that a WAV or AIFF file really holds. Before every read these readers seek to the
    start of the audio plus the sample times the frame size and then read whole frames, so the
    stream's position after reading the first and then the second frame gives the frame size and
    where the audio starts; the file's size then gives the number of frames in it. A file too
    short for two frames comes out at most two long, which no recording is. */
juce::int64 measurePcmLength (juce::AudioFormatReader& reader)
{
    const auto declared = reader.lengthInSamples;

    if (declared < 2)
        return declared;

    auto& stream = *reader.input;
    int sample = 0;
    int* const channels[] = { &sample };

    reader.read (channels, 1, 0, 1, false);
    const auto afterFirst = stream.getPosition();
    reader.read (channels, 1, 1, 1, false);
    const auto afterSecond = stream.getPosition();

    const auto frameBytes = afterSecond - afterFirst;
    const auto audioStart = afterFirst - frameBytes;
    const auto fileSize = stream.getTotalLength();

    if (frameBytes <= 0 || audioStart < 0 || afterSecond > fileSize)
        return 0;

    return std::min (declared, (fileSize - audioStart) / frameBytes);
}

bool decodesSampleSize (const juce::AudioFormatReader& reader, Kind kind)
{
    if (kind == Kind::flac)
        return true; // libFLAC decodes every size it accepts

    if (reader.usesFloatingPointData)
        return reader.bitsPerSample == 32;

    return reader.bitsPerSample == 8 || reader.bitsPerSample == 16 || reader.bitsPerSample == 24 || reader.bitsPerSample == 32;
}


OpenedRecording openWith (juce::AudioFormat& format, Kind kind, const juce::File& file, RecordingCheck check)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return {};

    std::unique_ptr<juce::InputStream> source;

    if (kind == Kind::flac)
    {
        auto blocks = findStreamInfoBlocks (*stream);

        if (! blocks.has_value())
            return {};

        stream->setPosition (0);
        source = std::make_unique<StreamWithBitsCleared> (std::move (stream), withSampleTotalsFor (*blocks, check));
    }
    else
    {
        std::vector<ByteMask> masks;

        if (! (kind == Kind::wav ? riffChunksAreSound (*stream, masks) : aiffChunksAreSound (*stream)))
            return {};

        stream->setPosition (0);

        if (masks.empty())
            source = std::move (stream);
        else
            source = std::make_unique<StreamWithBitsCleared> (std::move (stream), std::move (masks));
    }

    // The reader owns the stream from here on, and deletes it when it cannot open it.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (source.release(), true));

    // A WAV file can hand its bytes to another format's reader, whose length cannot be checked.
    if (reader == nullptr || reader->getFormatName() != format.getFormatName())
        return {};

    if (reader->numChannels == 0 || reader->numChannels > kMaxChannels || ! (reader->sampleRate >= kMinSampleRate)
        || ! decodesSampleSize (*reader, kind))
        return {};

    // Two frames read for WAV and AIFF; FLAC's frames are decoded only for a measured length.
    const auto length = kind == Kind::flac ? reader->lengthInSamples : measurePcmLength (*reader);

    if (length <= 0)
        return {};

    return { std::move (reader), length };
}
} // namespace

bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
#if JUCE_WINDOWS
    return a == b || a.getLinkedTarget() == b.getLinkedTarget();
#else
    // An inode number is unique only within its file system: two drives can each have a file
    // numbered 12. stat follows links, so a link and its target give the same pair.
    struct stat first {}, second {};

    if (stat (a.getFullPathName().toRawUTF8(), &first) != 0 || stat (b.getFullPathName().toRawUTF8(), &second) != 0)
        return a == b;

    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

OpenedRecording openRecording (juce::AudioFormatManager& formats, const juce::File& file, RecordingCheck check)
{
    if (! isRegularFile (file))
        return {};

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        const auto kind = kindOf (*format);

        if (kind == Kind::other || ! format->canHandleFile (file))
            continue;

        if (auto opened = openWith (*format, kind, file, check); opened.reader != nullptr)
            return opened;
    }

    return {};
}
