// The floor under the standalone application's figures in benchmarks/standalone_cpu.py: one
// JUCE window of the standalone's default size with nothing in it, and, given --jack, the JACK
// device opened as the standalone opens it, with an audio callback that only clears its outputs.
//   EmptyWindowApp [--jack]
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The editor's size at 100 %, as the standalone application's window first shows it.
constexpr int kWidth = 980;
constexpr int kHeight = 640;

struct SilentCallback : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

/** A window like the standalone's: JUCE's own title bar with a minimise and a close button. */
class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow()
        : juce::DocumentWindow ("JUCE empty window",
                                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    {
        auto* content = new juce::Component();
        content->setSize (kWidth, kHeight);
        setContentOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "JUCE empty window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        window = std::make_unique<EmptyWindow>();

        if (commandLine.contains ("--jack"))
        {
            // The standalone's device: its saved setup (JACK, 48 kHz, 512 samples) and its channels
            // (the stereo input and side chain in, stereo out).
            const auto setup = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                               "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" "
                                               "audioDeviceBufferSize=\"512\"/>");
            const auto error = deviceManager.initialise (4, 2, setup.get(), true);

            if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
            {
                std::fprintf (stderr, "no JACK device: %s\n", error.toRawUTF8());
                setApplicationReturnValue (1);
                quit();
                return;
            }

            std::printf ("JACK device %s running\n", deviceManager.getCurrentAudioDevice()->getName().toRawUTF8());
            std::fflush (stdout);
            deviceManager.addAudioCallback (&callback);
        }
    }

    void shutdown() override
    {
        deviceManager.removeAudioCallback (&callback);
        deviceManager.closeAudioDevice();
        window = nullptr;
    }

private:
    juce::AudioDeviceManager deviceManager;
    SilentCallback callback;
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
