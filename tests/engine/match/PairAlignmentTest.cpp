// Two recordings are only a pair when the delay search finds the one delay between them: pairs of
// one take, up to the search's reach apart, load with the lag they always had; the same pairs
// shifted beyond that reach, and takes of two performances, are refused with the message and
// leave the loaded pair as it was. The prominence of each pair's correlation peak is written
// beside it, so that the limit's margin on either side can be read off the table.
#include "processor/TonewrightProcessor.h"
#include "support/Noise.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
constexpr int kSeconds = 25;

/** The kinds of take the tests elsewhere use, each as pickup and mic of one noise performance. */
enum class Take
{
    plain,    // the mic is the pickup itself
    coloured, // the mic also hears it one sample later at half the level
    body,     // a band-limited pickup, the mic through body and room colour with a little hiss
    dark,     // the mic through a one-pole low-pass
    dull,     // both fall by 24 dB an octave above 700 Hz, as a dark room take might
};

void runThrough (std::vector<float>& signal, double rate, std::initializer_list<BandSettings> bands)
{
    for (const auto& b : bands)
    {
        BandFilter filter;
        filter.setBand (b, rate);
        filter.process (signal.data(), (int) signal.size());
    }
}

BandSettings band (int type, float freq, float gain, float q)
{
    BandSettings b;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    return b;
}

struct Pair
{
    std::vector<float> pickup, mic;
};

/** A pickup and a mic `micDelay` samples behind it (ahead when negative). With a mic seed the
    mic is coloured alike but hears another performance. */
Pair makePair (Take take, int micDelay, double rate, int micSeed = 0)
{
    const int length = (int) (kSeconds * rate);
    const int margin = std::abs (micDelay) + 64;
    const auto total = (size_t) (length + 2 * margin);
    auto pickup = makeNoise (total, 11, 0.3f);
    auto mic = micSeed != 0 ? makeNoise (total, micSeed, 0.3f) : pickup;

    switch (take)
    {
        case Take::plain: break;
        case Take::coloured:
            for (size_t n = total - 1; n > 0; --n)
                mic[n] += 0.5f * mic[n - 1];
            break;
        case Take::body:
        {
            const auto pickupColour = { band (lowCut, 60, 0, 0.7071f), band (highCut, 7000, 0, 0.7071f), band (bell, 110, 6, 1.5f) };
            runThrough (pickup, rate, pickupColour);
            runThrough (mic, rate, pickupColour);
            runThrough (mic, rate, { band (bell, 250, 6, 2), band (bell, 1200, -8, 3), band (highShelf, 5000, 4, 0.7071f), band (bell, 3000, 3, 1) });
            juce::Random hiss (5);
            for (auto& s : mic)
                s += 1.0e-4f * (hiss.nextFloat() * 2.0f - 1.0f);
            break;
        }
        case Take::dull:
        {
            const auto lowPass = { band (highCut, 700, 0, 0.7071f), band (highCut, 700, 0, 0.7071f) };
            runThrough (pickup, rate, lowPass);
            runThrough (mic, rate, lowPass);
            runThrough (mic, rate, { band (bell, 250, 6, 2) });
            break;
        }
        case Take::dark:
        {
            float state = 0.0f;
            for (auto& s : mic)
            {
                state = 0.7f * state + 0.3f * s;
                s = 0.8f * state + 0.2f * s;
            }
            break;
        }
    }

    Pair pair;
    pair.pickup.assign (pickup.begin() + margin, pickup.begin() + margin + length);
    pair.mic.assign (mic.begin() + margin - micDelay, mic.begin() + margin - micDelay + length);
    return pair;
}

juce::File writeWav (const juce::String& name, const std::vector<float>& samples, double rate)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-pair-alignment").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    stream.release();
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

/** What a refusal must leave alone. */
struct Loaded
{
    int frames, lag;
    juce::int64 length;
    double rate;
    std::vector<float> pickupPower, cross;

    static Loaded of (TonewrightProcessor& p)
    {
        return { p.capturedFrames.load(), p.analyser.getLag(), p.recordingLength.load(), p.recordingSampleRate,
                 p.analyser.getPickupSpectrum(), p.analyser.getCrossSpectrumReal() };
    }

    bool operator== (const Loaded& o) const
    {
        return frames == o.frames && lag == o.lag && length == o.length && rate == o.rate && pickupPower == o.pickupPower && cross == o.cross;
    }
};
} // namespace

TEST (PairAlignment, PairsOfOneTakeLoadAndShiftedOrUnrelatedPairsAreRefused)
{
    constexpr int second = 48000;
    const juce::String refused48 = "The recordings do not line up. Both must be of the same take, started together (within 42 ms).";
    const juce::String refused44 = "The recordings do not line up. Both must be of the same take, started together (within 46 ms).";

    struct Case
    {
        const char* label;
        Take take;
        int micDelay;
        double rate;
        int micSeed;
        bool linesUp;
        int lag;           // today's lag of a pair that lines up
        double prominence; // as measured when the limit was set; kept within 0.5
    };
    const Case cases[] = {
        // Pairs of one take, within the search's reach.
        { "plain, together", Take::plain, 0, 48000.0, 0, true, 0, 25.1 },
        { "plain, mic 2000 behind", Take::plain, 2000, 48000.0, 0, true, 2000, 25.3 },
        { "plain, mic 2000 ahead", Take::plain, -2000, 48000.0, 0, true, -2000, 25.3 },
        { "coloured, mic 1234 behind", Take::coloured, 1234, 48000.0, 0, true, 1234, 25.0 },
        { "coloured, mic 700 ahead", Take::coloured, -700, 48000.0, 0, true, -700, 25.0 },
        { "body, mic 40 behind", Take::body, 40, 48000.0, 0, true, 39, 24.1 },
        { "body, mic 1500 ahead", Take::body, -1500, 48000.0, 0, true, -1501, 24.1 },
        { "dark, mic 20 behind, 44.1 kHz", Take::dark, 20, 44100.0, 0, true, 21, 26.1 },
        { "dark, mic 480 behind", Take::dark, 480, 48000.0, 0, true, 481, 25.0 },
        { "dull, mic 300 behind", Take::dull, 300, 48000.0, 0, true, 303, 25.0 },
        // The same takes, shifted beyond the reach.
        { "plain, mic 0.1 s behind", Take::plain, second / 10, 48000.0, 0, false, 0, 4.3 },
        { "coloured, mic 1 s ahead", Take::coloured, -second, 48000.0, 0, false, 0, 3.7 },
        { "body, mic 0.1 s ahead", Take::body, -second / 10 + 40, 48000.0, 0, false, 0, 3.8 },
        { "body, mic 1 s behind", Take::body, second + 40, 48000.0, 0, false, 0, 3.4 },
        { "body, mic 3 s behind", Take::body, 3 * second + 40, 48000.0, 0, false, 0, 3.9 },
        { "body, mic 3 s ahead", Take::body, -3 * second + 40, 48000.0, 0, false, 0, 3.6 },
        { "dark, mic 3 s behind, 44.1 kHz", Take::dark, 3 * 44100, 44100.0, 0, false, 0, 3.6 },
        { "dull, mic 0.1 s behind", Take::dull, second / 10 + 300, 48000.0, 0, false, 0, 4.4 },
        { "dull, mic 1 s ahead", Take::dull, -second + 300, 48000.0, 0, false, 0, 4.4 },
        // Two performances.
        { "plain, unrelated takes", Take::plain, 0, 48000.0, 29, false, 0, 4.0 },
        { "body, unrelated takes", Take::body, 40, 48000.0, 31, false, 0, 3.9 },
    };

    TonewrightProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::optional<Loaded> loaded;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto pair = makePair (c.take, c.micDelay, c.rate, c.micSeed);

        auto analyser = std::make_unique<MatchAnalyser>();
        ASSERT_GT (analyser->analyseRecordings (pair.pickup.data(), pair.mic.data(), (int) pair.pickup.size(), c.rate), 0);
        const double prominence = analyser->getDelayPeakProminence();
        RecordProperty (c.label, juce::String (prominence, 2).toStdString());

        // Both sides keep at least twice the limit's distance: pairs of one take measured 24.1 to
        // 26.1 against the limit of 10, shifted and unrelated pairs 3.4 to 4.4.
        if (c.linesUp)
            EXPECT_GE (prominence, 2.0 * MatchAnalyser::kMinDelayPeakProminence);
        else
            EXPECT_LE (prominence, 0.5 * MatchAnalyser::kMinDelayPeakProminence);
        EXPECT_NEAR (prominence, c.prominence, 0.5);

        const auto result = processor.loadRecordings (writeWav ("pickup.wav", pair.pickup, c.rate), writeWav ("mic.wav", pair.mic, c.rate));

        if (c.linesUp)
        {
            EXPECT_EQ (result, "");
            EXPECT_EQ (processor.analyser.getLag(), c.lag);
            loaded = Loaded::of (processor);
        }
        else
        {
            EXPECT_EQ (result, c.rate == 44100.0 ? refused44 : refused48);
            ASSERT_TRUE (loaded.has_value());
            EXPECT_TRUE (Loaded::of (processor) == *loaded) << "a refused pair replaced the loaded one";
        }
    }
}
