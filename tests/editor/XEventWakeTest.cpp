// Events that Xlib has read off the X connection into its own queue are handled without waiting
// for another event to arrive: a click is not lost, and what a closed window uncovered is painted
// again at once. Each case puts its events into Xlib's queue the way JUCE's own painting does,
// by a request that waits for the server's reply after the events have arrived.
#include "settings/AppSettings.h"
#include "EditorTestSupport.h"
#include "ExportTestSupport.h"
#include "HeadlessX11.h"
#include "TonewrightEditor.h"
#include "XEventWake.h"
#include "XServer.h"
#include "support/MessageLoop.h"

#include <cmath>
#include <memory>

namespace
{
struct Clicked : juce::Component
{
    int downs = 0, ups = 0, paints = 0;
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }
};
} // namespace

TEST (XEventWake, AClickReadIntoXlibsQueueIsHandledWithoutAnotherEvent)
{
    editortest::ignoreXErrors();

    Clicked window;
    window.setBounds (100, 100, 200, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    XEventWake wake (window);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window.paints > 0; }, 10000));
    ASSERT_TRUE (testsupport::deliverPostedMessages());

    ASSERT_TRUE (xserver::sendClick (window, { 50, 50 }));
    xserver::readEventsIntoXlibsQueue();
    ASSERT_GT (XEventWake::getEventsWaiting(), 0) << "the click must wait in Xlib's queue, or this shows nothing";

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return window.downs == 1 && window.ups == 1; }, 3000))
        << "the click waited for another event on the connection";
    window.removeFromDesktop();
}

TEST (XEventWake, WhatAClosedWindowUncoveredIsPaintedAgainAtOnce)
{
    editortest::ignoreXErrors();
    getSettingsFile().deleteFile();

    // The ready step, drawn from the layers' own images: the match curve, a selected bell; the
    // editor's window inside another, as a host's window holds a plug-in's.
    auto processor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_Standalone);
    processor->matchReady = true;
    processor->matchCurves.valid = true;
    processor->responseCurveDb.resize (1024);
    for (size_t i = 0; i < processor->responseCurveDb.size(); ++i)
        processor->responseCurveDb[i] = 6.0f * std::sin ((float) i * 0.02f);
    processor->bandFilters.selectedBand = processor->addBand (BandType::bell, 1000.0f, 3.0f);
    std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
    juce::Component frame;
    frame.setBounds (100, 100, 1000, 660);
    frame.addToDesktop (0);
    frame.setVisible (true);
    editor->setTopLeftPosition (10, 10);
    editor->addToDesktop (0, frame.getPeer()->getNativeHandle());
    editor->setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor->getWizard().getStep() == WizardStep::ready; }, 10000));

    const auto windowPixels = [&] (juce::Rectangle<int> area) { return xserver::readScreenPixels (*editor, area); };
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += editortest::near (a.getPixelAt (x, y), b.getPixelAt (x, y), 4) ? 0 : 1;
        return count;
    };

    // The graph under the covering window, as a fresh paint of the same state draws it. (The
    // test's own reads of the screen are requests that wait for replies, as JUCE's painting's
    // are: without the wake, the window's first picture already waits for an event that does
    // not come.)
    const juce::Rectangle<int> covered (240, 160, 320, 220);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return differing (windowPixels (covered), editor->createComponentSnapshot (covered)) == 0; }, 10000))
        << "the window never showed its own picture";
    const auto fresh = editor->createComponentSnapshot (covered);

    Clicked cover;
    cover.setBounds (covered + editor->getScreenPosition());
    cover.addToDesktop (juce::ComponentPeer::windowIsTemporary); // placed where it is put, window manager or not
    cover.setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return cover.paints > 0 && differing (windowPixels (covered), fresh) > 1000; }, 10000))
        << "the cover never lay over the graph";

    cover.removeFromDesktop();
    xserver::readEventsIntoXlibsQueue();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return differing (windowPixels (covered), fresh) == 0; }, 3000))
        << differing (windowPixels (covered), fresh) << " pixels still show the closed window";
    editor->removeFromDesktop();
}
