#include "processor/TonewrightProcessor.h"

#include "processor/FiniteParameters.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <set>

namespace
{
constexpr int kTailTaps = 4096; // also the tap count of the match build
constexpr int kParameterVersion = 1;

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

/** A stored value that reads as a finite number in its float form. Text is read whole and
    without the locale: "nan", "inf", "", "abc" or "12x" are not values. */
bool isFiniteValue (const juce::var& value)
{
    double number = 0.0;

    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto* begin = text.toRawUTF8();
        const auto* end = begin + text.getNumBytesAsUTF8();
        const auto parsed = std::from_chars (begin, end, number);

        if (text.isEmpty() || parsed.ec != std::errc() || parsed.ptr != end)
            return false;
    }
    else if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = (double) value;
    }
    else
    {
        return false;
    }

    return std::isfinite ((float) number);
}

// JUCE's XML parser never leaves an element whose text follows a processing instruction
// ("<a>x<?pi?>y</a>"). The state written here has one only at its start, the XML declaration,
// so a text with another one is not a state of ours.
bool hasLaterProcessingInstruction (const juce::String& text)
{
    const auto body = text.trimStart();
    int from = 0;

    if (body.startsWith ("<?"))
    {
        from = body.indexOf ("?>");

        if (from < 0)
            return false; // nothing in the text can close an instruction

        from += 2;
    }

    return body.indexOf (from, "<?") >= 0;
}

// JUCE reads the exponent of a number into an int, digit by digit and without a bound, so ten
// digits and more overflow it. The state written here never has one of more than three.
bool hasOverlongExponent (const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        auto j = i + 1;

        if (j < size && (text[j] == '+' || text[j] == '-'))
            ++j;

        while (j < size && text[j] == '0')
            ++j;

        auto digits = j;

        while (digits < size && text[digits] >= '0' && text[digits] <= '9')
            ++digits;

        if (digits - j >= 10)
            return true;
    }

    return false;
}

// JUCE's XML parser descends one call per level of nesting, so a text nested some ten thousand
// elements deep overflows the stack. The state written here nests two deep (the root and its
// PARAM children); this walks the text the way the parser would and says whether any element
// lies deeper than kDeepestState, without descending itself. A document type declaration, or an
// entity other than a character's, counts as too deep: either can turn into elements that this
// walk cannot see, and a state of ours never has one.
constexpr int kDeepestState = 16;

bool isXmlNameChar (juce::juce_wchar c)
{
    return c < 128 ? (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '_' || c == '-' || c == ':' || c == '.')
                   : juce::CharacterFunctions::isLetterOrDigit (c);
}

bool nestsTooDeep (const juce::String& xmlText)
{
    auto p = xmlText.getCharPointer();
    int depth = 0;

    const auto startsWith = [&p] (const char* prefix) { return p.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0; };

    // Past the next occurrence of `end`; false (and p at the end) when there is none.
    const auto skipPast = [&p] (const char* end)
    {
        const auto at = p.indexOf (juce::CharPointer_ASCII (end));

        if (at < 0)
        {
            p = p.findTerminatingNull();
            return false;
        }

        p += at + (int) std::strlen (end);
        return true;
    };

    // Whitespace, comments and processing instructions, as the parser skips them between tokens.
    const auto skipSpace = [&]
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return;
            }
            else
            {
                return;
            }
        }
    };

    const auto skipName = [&p]
    {
        while (! p.isEmpty() && isXmlNameChar (*p))
            ++p;
    };

    // Past an entity that names a character; false for any other. The parser reads any other
    // entity to the next ';', wherever that is, and parses its name as elements when it starts
    // with '<': a state of ours has none.
    const auto skipEntity = [&]
    {
        ++p;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (name);

            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                p += length;
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const bool hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        int digits = 0;

        for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
            ++digits;

        if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
            return false;

        ++p;
        return true;
    };

    while (! p.isEmpty())
    {
        skipSpace();

        if (p.isEmpty())
            break;

        if (*p == '&')
        {
            if (! skipEntity())
                return true;

            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith ("<!DOCTYPE"))
            return true;

        if (startsWith ("</"))
        {
            depth = std::max (0, depth - 1);
            skipPast (">");
            continue;
        }

        if (startsWith ("<![CDATA["))
        {
            p += 9;
            skipPast ("]]>");
            continue;
        }

        // A start tag: its attributes, then either "/>", or ">" and the element's children. Where
        // the parser gives up on the tag, the element ends there and its parent goes on.
        ++p;
        skipSpace();
        skipName();

        for (;;)
        {
            skipSpace();

            if (startsWith ("/>"))
            {
                p += 2;
                break;
            }

            if (*p == '>')
            {
                ++p;

                if (++depth > kDeepestState)
                    return true;

                break;
            }

            if (p.isEmpty() || ! isXmlNameChar (*p))
                break;

            skipName();
            skipSpace();

            if (*p != '=')
            {
                if (! p.isEmpty())
                    ++p; // the parser has read it already
                break;
            }

            ++p;
            skipSpace();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                break;

            ++p;

            while (! p.isEmpty() && *p != quote)
            {
                if (*p != '&')
                    ++p;
                else if (! skipEntity())
                    return true;
            }

            if (! p.isEmpty())
                ++p;
        }
    }

    return false;
}

// A tree read from XML keeps every copy of a repeated attribute (and "base64:x" counts as x),
// but a value is read from the first copy and saved from the last, so such a state would save
// differently from what it restored. The state written here never repeats one.
bool hasRepeatedProperty (const juce::ValueTree& tree)
{
    std::set<juce::String> names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).toString()).second)
            return true;

    for (const auto& child : tree)
        if (hasRepeatedProperty (child))
            return true;

    return false;
}
} // namespace

juce::AudioProcessor::BusesProperties TonewrightProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

const std::array<const char*, kNumBandFields> TonewrightProcessor::bandFieldIds {
    "active", "muted", "freq", "gain", "q", "type", "slope"
};

TonewrightProcessor::TonewrightProcessor()
    : juce::AudioProcessor (makeBuses()),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    bypassValue = parameters.getRawParameterValue ("bypass");

    for (int band = 0; band < kNumBands; ++band)
        for (int field = 0; field < kNumBandFields; ++field)
            bandValues[(size_t) band][(size_t) field] = parameters.getRawParameterValue (makeBandParameterId (band, bandFieldIds[(size_t) field]));
}

TonewrightProcessor::~TonewrightProcessor()
{
    // Before any member goes, every job has returned. The cancel flag stays raised for as long as
    // that takes: a build that outlasts a cancel's wait stops at its next look at the flag rather
    // than running on to its end while the processor waits for it.
    cancelBuilds = true;
    buildPool.removeAllJobs (true, -1);
    ++recordingsGeneration; // a conversion under way stops at its next block
    conversionPool.removeAllJobs (true, -1);

    cancelMatchBuilds();
}

const juce::String TonewrightProcessor::getName() const
{
    return "Tonewright";
}

double TonewrightProcessor::getTailLengthSeconds() const
{
    return kTailTaps / processorSampleRate;
}

juce::AudioProcessorValueTreeState::ParameterLayout TonewrightProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<FiniteBoolParameter> (juce::ParameterID { "bypass", kParameterVersion }, "Bypass", false));

    const juce::StringArray shapes { "Bell", "Low cut", "Low shelf", "High shelf", "High cut" };
    juce::StringArray slopes;

    for (auto dbPerOctave : slopeDbPerOctave)
        slopes.add (juce::String (dbPerOctave) + " dB/oct");

    for (int band = 0; band < kNumBands; ++band)
    {
        const auto id = [band] (const char* field)
        {
            return juce::ParameterID { "band" + juce::String (band) + "_" + field, kParameterVersion };
        };
        const auto name = [band] (const char* label)
        {
            return "Band " + juce::String (band + 1) + " " + label;
        };

        layout.add (std::make_unique<FiniteBoolParameter> (id ("active"), name ("Active"), false));
        layout.add (std::make_unique<FiniteBoolParameter> (id ("muted"), name ("Muted"), false));
        layout.add (std::make_unique<FiniteFloatParameter> (id ("freq"), name ("Freq"),
                                                                 juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f, false), 1000.0f));
        layout.add (std::make_unique<FiniteFloatParameter> (id ("gain"), name ("Gain"),
                                                                 juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f, 1.0f, false), 0.0f));
        layout.add (std::make_unique<FiniteFloatParameter> (id ("q"), name ("Q"),
                                                                 juce::NormalisableRange<float> (0.1f, 10.0f, 0.0f, 0.5f, false), 1.0f));
        layout.add (std::make_unique<FiniteChoiceParameter> (id ("type"), name ("Shape"), shapes, bell));
        layout.add (std::make_unique<FiniteChoiceParameter> (id ("slope"), name ("Slope"), slopes, kDefaultBandSlope));
    }

    return layout;
}

bool TonewrightProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& mainInput = layouts.getMainInputChannelSet();

    if (! isMonoOrStereo (mainInput))
        return false;

    // In the standalone application the layout is the audio device's. One without outputs (a
    // JACK server without playback ports) is taken as it is, so that the processor knows nothing
    // it plays is heard; a host's main output always matches its input.
    const auto& mainOutput = layouts.getMainOutputChannelSet();
    const bool deviceWithoutOutputs = wrapperType == wrapperType_Standalone && mainOutput.isDisabled();

    if (mainOutput != mainInput && ! deviceWithoutOutputs)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.getChannelSet (true, 1);

        if (sidechain.size() > 0 && ! isMonoOrStereo (sidechain))
            return false;
    }

    return true;
}

//==============================================================================
void TonewrightProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TonewrightProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return;

    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return;

    // The text is copied with zero padding: a damaged blob may end inside a multi-byte
    // sequence, and the UTF-8 decoder reads a whole sequence before it checks the end.
    const auto textSize = (size_t) juce::jmin (length, sizeInBytes - headerSize);
    juce::HeapBlock<char> text (textSize + 4, true);
    std::memcpy (text.get(), bytes + headerSize, textSize);

    // Not ours unless it is UTF-8: JUCE's string walker steps over a bad lead byte's "following"
    // bytes unseen, off the end of the text.
    if (! juce::CharPointer_UTF8::isValidString (text.get(), (int) textSize))
        return;

    if (hasOverlongExponent (text.get(), textSize))
        return;

    const auto xmlText = juce::String::fromUTF8 (text.get(), (int) textSize);

    if (hasLaterProcessingInstruction (xmlText) || nestsTooDeep (xmlText))
        return;

    const auto xml = juce::parseXML (xmlText);

    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid() || hasRepeatedProperty (tree))
        return;

    std::set<juce::String> presentIds;

    for (auto child : tree)
    {
        if (! child.hasProperty ("id"))
            continue;

        const auto id = child.getProperty ("id").toString();
        presentIds.insert (id);

        // The range clamp lets NaN through, and a band's filter would be designed from it: a
        // value that is no finite number falls back to the parameter's default.
        if (auto* parameter = parameters.getParameter (id))
            if (child.hasProperty ("value") && ! isFiniteValue (child.getProperty ("value")))
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    parameters.replaceState (tree);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (presentIds.count (ranged->getParameterID()) == 0 || ! std::isfinite (ranged->getValue())) // "nan" reads as NaN
                ranged->setValueNotifyingHost (ranged->getDefaultValue());
}
