// Movie files built box by box for the tests of the stated-sample walk and
// of the openings in front of it: the shapes that state far more than they
// hold, and the places where libavformat's movie reader finds their tables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace movie_samples_testing {

inline std::string Words(std::initializer_list<uint32_t> values) {
  std::string out;
  for (uint32_t v : values) {
    const char word[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(word, 4);
  }
  return out;
}

inline std::string Box(const char* type, const std::string& content = "") {
  return Words({uint32_t(8 + content.size())}) + type + content;
}

// A box whose content begins with its version and flags.
inline std::string FullBox(const char* type, uint32_t versionFlags, const std::string& content) {
  return Box(type, Words({versionFlags}) + content);
}

inline std::string Repeated(const std::string& part, size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; i++) out += part;
  return out;
}

inline std::string FileType(const char* brand = "isom") { return Box("ftyp", brand + Words({0x200}) + brand); }

inline std::string TrackHeader(uint32_t id) {
  return FullBox("tkhd", 3, Words({0, 0, id, 0,       0, 0, 0, 0,          0,        0x10000,
                                   0, 0, 0,  0x10000, 0, 0, 0, 0x40000000, 16 << 16, 16 << 16}));
}

// kind: "vide", "soun".
inline std::string Handler(const char* kind) { return FullBox("hdlr", 0, Words({0}) + kind + Words({0, 0, 0}) + '\0'); }

inline constexpr uint32_t kManySamples = 84000000;

// Where the track's sample size box stands.
enum class SizesIn { kTable, kEdits, kUserData, kDataInformation };

// A picture track of samples one-byte samples in one chunk (its time table
// states one): libavformat indexes every one of them.
inline std::string PictureTrack(uint32_t samples, SizesIn where = SizesIn::kTable) {
  const std::string sizes = FullBox("stsz", 0, Words({1, samples}));
  const std::string table =
      Box("stbl", FullBox("stts", 0, Words({1, 1, 1})) + FullBox("stsc", 0, Words({1, 1, samples, 1})) +
                      (where == SizesIn::kTable ? sizes : "") + FullBox("stco", 0, Words({1, 0})));
  const std::string information = Box("minf", (where == SizesIn::kDataInformation ? Box("dinf", sizes) : "") + table);
  return Box("trak", TrackHeader(1) + (where == SizesIn::kEdits ? Box("edts", sizes) : "") +
                         (where == SizesIn::kUserData ? Box("udta", sizes) : "") +
                         Box("mdia", Handler("vide") + information));
}

// The 3 KB movie that states 84 million samples, its tables where asked.
inline std::string StatedMovie(SizesIn where = SizesIn::kTable) {
  return FileType() + Box("moov", PictureTrack(kManySamples, where)) + Box("mdat", std::string(2000, 'x'));
}

// A fragmented movie whose one fragment states 84 million samples of the
// track's default size (one byte); the fragment follows the movie box, or
// stands inside it.
inline std::string StatedFragment(bool insideMovie) {
  const std::string empty = Box("stbl", FullBox("stts", 0, Words({0})) + FullBox("stsc", 0, Words({0})) +
                                            FullBox("stsz", 0, Words({0, 0})) + FullBox("stco", 0, Words({0})));
  const std::string track = Box("trak", TrackHeader(1) + Box("mdia", Handler("vide") + Box("minf", empty)));
  const std::string extends = Box("mvex", FullBox("trex", 0, Words({1, 1, 1, 1, 0})));
  const std::string fragment =
      Box("moof", Box("traf", FullBox("tfhd", 0, Words({1})) + FullBox("trun", 0, Words({kManySamples}))));
  const std::string data = Box("mdat", std::string(16, 'x'));
  return insideMovie ? FileType() + Box("moov", track + extends + fragment) + data
                     : FileType() + Box("moov", track + extends) + fragment + data;
}

// A sound track of the older movie files, 84 million one-byte samples
// with two time steps (so each is indexed), in a file of 1.3 MB: 1/64 of a
// byte per sample, as compressed sound of those files packs them.
inline std::string StatedSound() {
  const std::string table =
      Box("stbl", FullBox("stts", 0, Words({2, kManySamples - 1, 1, 1, 1})) +
                      FullBox("stsc", 0, Words({1, 1, kManySamples, 1})) +
                      FullBox("stsz", 0, Words({1, kManySamples})) + FullBox("stco", 0, Words({1, 0})));
  return FileType("qt  ") +
         Box("moov", Box("trak", TrackHeader(1) + Box("mdia", Handler("soun") + Box("minf", table)))) +
         Box("mdat", std::string(kManySamples / 64 + 1000, '\0'));
}

// A sound track with one time step per sample, which libavformat indexes by
// chunks: 100 chunks of 819 million samples, 80 million pieces of 1,024.
inline std::string StatedSoundChunks() {
  const std::string table =
      Box("stbl", FullBox("stts", 0, Words({1, 1, 1})) + FullBox("stsc", 0, Words({1, 1, 800000 * 1024, 1})) +
                      FullBox("stsz", 0, Words({1, 1})) + FullBox("stco", 0, Words({100}) + std::string(400, '\0')));
  return FileType("qt  ") +
         Box("moov", Box("trak", TrackHeader(1) + Box("mdia", Handler("soun") + Box("minf", table)))) +
         Box("mdat", std::string(100, 'x'));
}

// A time-to-sample box stating 0x0FFFFFFF entries in its 16 bytes.
inline std::string HugeTimeTable() { return FullBox("stts", 0, Words({0x0FFFFFFF})); }

// The files of about bytes that state huge time tables: many tracks with
// one each; one track with many; many QuickTime tracks with one each in
// their media, media information and sample table boxes.
inline std::string ManyTracksOneTimeTableEach(size_t bytes) {
  const std::string track = Box("trak", HugeTimeTable());
  return FileType() + Box("moov", Repeated(track, bytes / track.size()));
}
inline std::string OneTrackManyTimeTables(size_t bytes) {
  return FileType() + Box("moov", Box("trak", Box("stbl", Repeated(HugeTimeTable(), bytes / 16))));
}
inline std::string NestedQuickTimeTimeTables(size_t bytes) {
  const std::string track = Box("trak", Box("mdia", Box("minf", Box("stbl", HugeTimeTable()))));
  return FileType("qt  ") + Box("moov", Repeated(track, bytes / track.size()));
}

// Many tracks of a time table each, whose entries run from its box to just
// before the file's end: libavformat reads the rest of the file again for
// each one.
inline std::string TimeTablesToTheEnd(size_t bytes) {
  const std::string probe = Box("trak", HugeTimeTable());
  const size_t tracks = bytes / probe.size(), first = FileType().size() + 8;
  const size_t end = first + tracks * probe.size();
  std::string all;
  for (size_t i = 0; i < tracks; i++) {
    const size_t table = first + i * probe.size() + probe.size();
    all += Box("trak", FullBox("stts", 0, Words({uint32_t((end - table) / 8 - 1)})));
  }
  return FileType() + Box("moov", all);
}

}  // namespace movie_samples_testing
