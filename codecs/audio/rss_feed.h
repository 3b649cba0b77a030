// ".rss" recordings: the sound is written as an MP3 file beside the feed
// (same folder and name, extension ".mp3"); once it is finished, an RSS 2.0
// feed with one item whose enclosure is that MP3 file under the root URL.
#pragma once

#include <string>

#include "media/encode/mp3_encoder_settings.h"
#include "media/sound/sound_sink.h"

struct RssFeedSettings {
  std::string rootURL;  // section "RSSEncode", key "RootURL"
  MP3EncoderSettings mp3;
};

// The sink refuses when the MP3 writer does (the feed is then still written
// when the sink goes, with the length the MP3 file has). A feed file that
// cannot be created leaves the MP3 file alone.
void WriteRssFeed(LSoundSink& out, const char* feedPath, const RssFeedSettings& settings, int sampleRate,
                  uchar channels);

// The feed's text for a feed path, root URL and MP3 size; the MP3 file's
// name is percent-encoded as the last path segment of the enclosure address,
// and names and address are escaped for XML.
std::string LRssFeedText(const char* feedPath, const std::string& rootURL, int64_t mp3Bytes);
