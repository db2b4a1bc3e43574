#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A recording opened for loading, with the number of samples that the file really holds. */
struct OpenedRecording
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0; // samples of audio in the file; never more than its header claims
};

/** How far openRecording looks. Both refuse the same damaged headers; only the length differs. */
enum class RecordingCheck
{
    headers,  // quick enough for the message thread: a FLAC file's length is its header's claim
    wholeFile // a FLAC file's frames are all decoded to count the samples they hold
};

/** Opens a WAV, AIFF or FLAC recording through the first of the formats that handles its name,
    without believing a header that the file does not back up.

    JUCE's readers take a header at its word: they report the length it claims and fill whatever
    lies past the file's end with zeros, and they allocate, or keep reading, by the chunk sizes
    written in it. So before a reader sees the file, every chunk (WAV, AIFF) or metadata block
    (FLAC) other than the audio itself must end inside the file; once the reader is made, the
    length is measured: for WAV and AIFF from the bytes that follow the start of the audio, for
    FLAC by decoding every frame (RecordingCheck::wholeFile only).

    There is no reader (the file counts as unreadable) when the path, its links followed, is no
    regular file (a named pipe would block the caller in open); when no format opens the file; when it is
    not PCM or floating-point WAV or AIFF, or FLAC; when a chunk or block other than the audio runs
    past the file's end or claims a size no file of its kind can have; when its channels, sample
    size or rate lie outside what the readers decode; or when it holds no sample at all. */
OpenedRecording openRecording (juce::AudioFormatManager& formats, const juce::File& file,
                               RecordingCheck check = RecordingCheck::wholeFile);

/** True for a regular file, after following links. existsAsFile is also true of a named pipe or a
    device, which opening would block on or read without end. */
bool isRegularFile (const juce::File& file);

/** True when both paths, links followed, name one file: the same device and inode. */
bool isSameFile (const juce::File& a, const juce::File& b);
