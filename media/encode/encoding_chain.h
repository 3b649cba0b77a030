// The encoding chain: the processing nodes that turn captured or decoded
// frames and samples into what an output format needs, ending in the
// encoder sinks that write the file.
//
// Pull form (BuildEncoderChain, BuildVideoEncoderChain): the caller's source
// handles are replaced by the ends of their processing chains and the caller
// receives the sinks to push what it pulls into. Push form
// (BuildEncoderSinkChain): a sink chain that accepts frames of a format.
// Builders keep nothing: every step wraps the handle's node into a new one.
#pragma once

#include <cstdint>

#include "media/encode/output_settings.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

class LProcessInterface;

// The optional subtitle stream of an FFmpeg output; the chains of this
// system carry none and pass it through.
class LSubtitleSource;

bool BuildEncoderChain(LProcessInterface* owner, LVideoSourcePtr& video, LSoundSource& sound, const char* path,
                       LVideoSinkPtr& videoSink, LSoundSink& soundSink, const VideoOutputSettings& settings,
                       LSubtitleSource* subtitleSource, bool allowVariableRate, int channelLayout);
// sampleRate and channels: the sound that will be written (0 and 0: none).
bool BuildVideoEncoderChain(LProcessInterface* owner, LVideoSourcePtr& video, int sampleRate, uint8_t channels,
                            const char* path, LVideoSinkPtr& videoSink, LSoundSink& soundSink,
                            const VideoOutputSettings& settings, LSubtitleSource* subtitleSource,
                            bool allowVariableRate);
bool BuildEncoderSinkChain(LProcessInterface* owner, const LVideoFormat& inputFormat, int sampleRate, uint8_t channels,
                           const char* path, LVideoSinkPtr& videoSink, LSoundSink& soundSink,
                           const VideoOutputSettings& settings, bool minOneFramePerSecond);

// The encoder sink of the settings' format for frames of format (a rate of
// exactly 0 becomes 30); the sound sink is the null sink when the output
// takes no sound. Failures other than unsupported formats are reported once
// through owner's SetError.
bool CreateEncoderSink(LProcessInterface* owner, LVideoFormat& format, int sampleRate, uint8_t channels,
                       const char* path, LVideoSinkPtr& videoSink, LSoundSink& soundSink,
                       const VideoOutputSettings& settings, LSubtitleSource* subtitleSource);

// The editing step of the output settings on a source or in front of a sink.
LVideoSourcePtr ApplyEditOutputToSource(LVideoSourcePtr source, const EditOutputSettings& edit);
LVideoSinkPtr ApplyEditOutputToSink(EditOutputSettings& edit, LVideoSinkPtr sink);

// The encoder sinks of the program's own writers and of FFmpeg.
LVideoSinkPtr CreateVideoOnlyEncoderSink(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                                         const VideoOutputSettings& settings, LSubtitleSource* subtitleSource);
void CreateEncoderSinkPair(LProcessInterface* owner, const char* path, const LVideoFormat& format, int sampleRate,
                           uint8_t channels, const VideoOutputSettings& settings, LVideoSinkPtr& videoSink,
                           LSoundSink& soundSink, LSubtitleSource* subtitleSource);
LVideoSinkPtr CreateAviVideoOnlySink(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                                     const VideoOutputSettings& settings);
void CreateAviSinkPair(LProcessInterface* owner, const char* path, const LVideoFormat& format,
                       const VideoOutputSettings& settings, LVideoSinkPtr& videoSink, LSoundSink& soundSink);
