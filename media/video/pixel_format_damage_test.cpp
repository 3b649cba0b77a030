// The pixel-format node's row updates: a frame whose upstream lists the
// changed rows comes out with the bytes of a whole conversion of its
// picture, whatever the list (every row, none, odd rows, the last row of an
// odd height), lists the node may not trust are ignored, and frames still
// held keep their pixels when later ones are updated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/image_buffer_pool.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/frame_rate_node.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"
#include "media/video/video_frame.h"
#include "media/video/video_source.h"

namespace {

// Hands out `picture` (shared, not copied) with `damage`, as a screen source
// hands out its kept picture. A list marked as made by the source itself
// (producer null in `damage`) is stamped with this source.
class ListingSource : public LVideoSourceBase {
 public:
  ListingSource(int width, int height) {
    m_format.Set(kLPixelFormatBGRA32, width, height);
    picture.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height));
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    if (!frame.GetImage().ShareFrom(picture)) return false;
    frame.SetFlags(kVideoFrameFlagOpaque);
    frame.GetDamage() = damage;
    if (stampSelf) frame.GetDamage().producer = this;
    return true;
  }
  bool Seek(int64_t) override { return false; }

  // The next frame: its rows listed from the last one's number.
  void Next(const std::vector<LVideoFrameDamage::Span>& rows, bool whole = false) {
    const uint64_t serial = LVideoFrameDamageSerial();
    if (whole) {
      damage.SetWhole();
    } else {
      damage.SetEmpty(this, serial, last);
      for (const LVideoFrameDamage::Span& span : rows) damage.Add(span.top, span.bottom);
    }
    damage.serial = serial;
    last = serial;
  }
  // Writes a new pattern into rows [top, bottom) (the picture is copied
  // first when a frame still holds it, as the source does).
  void Paint(int top, int bottom, int seed) {
    if (picture.IsShared()) {
      LImageBuffer copy;
      ASSERT_TRUE(copy.CopyFrom(picture));
      picture.TakeFrom(copy);
    }
    for (int y = top; y < bottom; ++y) {
      uint8_t* row = picture.GetWritableData() + size_t(y) * picture.GetStride();
      for (int x = 0; x < picture.GetWidth(); ++x) {
        row[4 * x + 0] = uint8_t(x * 7 + y * 3 + seed);
        row[4 * x + 1] = uint8_t(x ^ (y + seed * 5));
        row[4 * x + 2] = uint8_t(y * 11 + seed * 13 + x / 3);
        row[4 * x + 3] = uint8_t(seed);  // not alpha: the frames say opaque
      }
    }
  }

  LImageBuffer picture;
  LVideoFrameDamage damage;
  uint64_t last = 0;
  bool stampSelf = true;
};

// The I420 bytes of a whole conversion of picture.
std::vector<uint8_t> WholeConversion(const LImageBuffer& picture, LPixelFormat code) {
  LImageBuffer out(LImageFormat(code, picture.GetWidth(), picture.GetHeight()), true);
  EXPECT_TRUE(out.ConvertFrom(picture));
  std::vector<uint8_t> bytes;
  const int w = picture.GetWidth(), h = picture.GetHeight();
  for (int y = 0; y < h; ++y)
    bytes.insert(bytes.end(), out.GetData() + y * out.GetStride(), out.GetData() + y * out.GetStride() + w);
  for (int y = 0; y < (h + 1) / 2; ++y) {
    bytes.insert(bytes.end(), out.GetPlaneUData() + y * out.GetStrideU(),
                 out.GetPlaneUData() + y * out.GetStrideU() + (w + 1) / 2);
    bytes.insert(bytes.end(), out.GetPlaneVData() + y * out.GetStrideV(),
                 out.GetPlaneVData() + y * out.GetStrideV() + (w + 1) / 2);
  }
  return bytes;
}

std::vector<uint8_t> Bytes(const LImageBuffer& image) {
  std::vector<uint8_t> bytes;
  const int w = image.GetWidth(), h = image.GetHeight();
  for (int y = 0; y < h; ++y)
    bytes.insert(bytes.end(), image.GetData() + y * image.GetStride(), image.GetData() + y * image.GetStride() + w);
  for (int y = 0; y < (h + 1) / 2; ++y) {
    bytes.insert(bytes.end(), image.GetPlaneUData() + y * image.GetStrideU(),
                 image.GetPlaneUData() + y * image.GetStrideU() + (w + 1) / 2);
    bytes.insert(bytes.end(), image.GetPlaneVData() + y * image.GetStrideV(),
                 image.GetPlaneVData() + y * image.GetStrideV() + (w + 1) / 2);
  }
  return bytes;
}

struct Step {
  const char* name;
  int paintTop, paintBottom;                  // rows drawn anew (none when equal)
  std::vector<LVideoFrameDamage::Span> list;  // the rows the upstream lists
  bool whole;                                 // the upstream lists everything
};

TEST(PixelFormatDamage, ListedRowsGiveTheBytesOfAWholeConversion) {
  const LPixelFormat codes[] = {kLPixelFormatI420, kLPixelFormatI420Full};
  const int sizes[][2] = {{64, 48}, {37, 31}};  // even, and odd in both directions
  for (LPixelFormat code : codes) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      const std::vector<Step> steps = {
          {"first frame, listed whole", 0, h, {}, true},
          {"a band of even rows", 8, 16, {{8, 16}}, false},
          {"one odd row (its chroma pair)", 5, 6, {{5, 6}}, false},
          {"two bands, odd ends", 3, 4, {{3, 4}, {20, 23}}, false},
          {"nothing changed, empty list", 0, 0, {}, false},
          {"the last row", h - 1, h, {{h - 1, h}}, false},
          {"every row listed", 0, h, {{0, h}}, false},
          {"listed whole again", 10, 30, {}, true},
          {"empty after whole", 0, 0, {}, false},
      };
      ListingSource* upstream = new ListingSource(w, h);
      LVideoSourcePtr source(upstream);
      LVideoSourcePtr node = CreatePixelFormatSource(source, code);
      LProcessInterfaceVoid job;
      int seed = 1;
      for (const Step& step : steps) {
        if (step.paintBottom > step.paintTop) upstream->Paint(step.paintTop, step.paintBottom, seed++);
        // Rows of the second band of a step are drawn too.
        for (size_t i = 1; i < step.list.size(); ++i) upstream->Paint(step.list[i].top, step.list[i].bottom, seed++);
        upstream->Next(step.list, step.whole);
        LVideoFrame frame;
        ASSERT_TRUE(node.ReadFrame(&job, frame, 0)) << step.name;
        ASSERT_EQ(frame.GetImage().GetPixelFormat(), code);
        EXPECT_EQ(Bytes(frame.GetImage()), WholeConversion(upstream->picture, code))
            << step.name << " " << w << "x" << h << " code " << int(code);
        // The list goes on with the node's frames.
        EXPECT_EQ(frame.GetDamage().IsWhole(), step.whole) << step.name;
      }
    }
  }
}

TEST(PixelFormatDamage, ListsTheNodeCannotTrustAreIgnored) {
  const int w = 48, h = 32;
  struct Case {
    const char* name;
    bool stampSelf;   // the list names the upstream as its maker
    bool skipSerial;  // the list counts from a picture the node never saw
  } cases[] = {{"made by another node", false, false}, {"counted from another picture", true, true}};
  for (const Case& c : cases) {
    ListingSource* upstream = new ListingSource(w, h);
    LVideoSourcePtr source(upstream);
    LVideoSourcePtr node = CreatePixelFormatSource(source, kLPixelFormatI420);
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    upstream->Paint(0, h, 1);
    upstream->Next({}, true);
    ASSERT_TRUE(node.ReadFrame(&job, frame, 0));
    // The picture changes everywhere, but the list claims nothing did.
    upstream->Paint(0, h, 2);
    upstream->Next({});
    upstream->stampSelf = c.stampSelf;
    if (!c.stampSelf) upstream->damage.producer = &job;
    if (c.skipSerial) upstream->damage.since = LVideoFrameDamageSerial();
    ASSERT_TRUE(node.ReadFrame(&job, frame, 0)) << c.name;
    EXPECT_EQ(Bytes(frame.GetImage()), WholeConversion(upstream->picture, kLPixelFormatI420)) << c.name;
  }
}

TEST(PixelFormatDamage, HeldFramesKeepTheirPixels) {
  const int w = 32, h = 24;
  ListingSource* upstream = new ListingSource(w, h);
  LVideoSourcePtr source(upstream);
  LVideoSourcePtr node = CreatePixelFormatSource(source, kLPixelFormatI420);
  LProcessInterfaceVoid job;
  upstream->Paint(0, h, 1);
  upstream->Next({}, true);
  LVideoFrame held;
  ASSERT_TRUE(node.ReadFrame(&job, held, 0));
  const std::vector<uint8_t> before = Bytes(held.GetImage());
  for (int i = 0; i < 3; ++i) {
    upstream->Paint(4, 10, 5 + i);
    upstream->Next({{4, 10}});
    LVideoFrame later;
    ASSERT_TRUE(node.ReadFrame(&job, later, 0));
    EXPECT_EQ(Bytes(later.GetImage()), WholeConversion(upstream->picture, kLPixelFormatI420)) << i;
    EXPECT_NE(Bytes(later.GetImage()), before) << i;
  }
  EXPECT_EQ(Bytes(held.GetImage()), before);
}

TEST(PixelFormatDamage, ScaleNodeReusesItsPictureOnlyWhenNothingChanged) {
  const int w = 64, h = 48;
  ListingSource* upstream = new ListingSource(w, h);
  LVideoSourcePtr source(upstream);
  LVideoSourcePtr scaled = LMakeScaledSource(source, 40, 30, 0);
  LVideoSourcePtr node = CreatePixelFormatSource(scaled, kLPixelFormatI420);
  // The same chain without lists: every frame scaled and converted whole.
  ListingSource* plain = new ListingSource(w, h);
  plain->stampSelf = false;
  LVideoSourcePtr plainSource(plain);
  LVideoSourcePtr plainNode = CreatePixelFormatSource(LMakeScaledSource(plainSource, 40, 30, 0), kLPixelFormatI420);
  LProcessInterfaceVoid job;
  const struct { int top, bottom; } paints[] = {{0, h}, {0, 0}, {10, 12}, {0, 0}, {0, 0}, {47, 48}};
  int seed = 1;
  for (const auto& p : paints) {
    if (p.bottom > p.top) {
      upstream->Paint(p.top, p.bottom, seed);
      plain->Paint(p.top, p.bottom, seed);
      ++seed;
      upstream->Next({{p.top, p.bottom}}, upstream->last == 0);
    } else {
      upstream->Next({});
    }
    LVideoFrame a, b;
    ASSERT_TRUE(node.ReadFrame(&job, a, 0));
    ASSERT_TRUE(plainNode.ReadFrame(&job, b, 0));
    ASSERT_EQ(a.GetImage().GetWidth(), 40);
    EXPECT_EQ(Bytes(a.GetImage()), Bytes(b.GetImage())) << p.top << "-" << p.bottom;
  }
}

// The B,G,R,A rows of a picture, tight.
std::vector<uint8_t> PackedBytes(const LImageBuffer& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetData() + size_t(y) * image.GetStride();
    bytes.insert(bytes.end(), row, row + size_t(image.GetWidth()) * 4);
  }
  return bytes;
}

// The scale node rescales only the output rows the listed input rows reach:
// every frame has the bytes of a whole scale of its picture, the rows it
// lists are output rows, and every row it does not list is the row of the
// frame before; frames still held keep their pixels.
TEST(PixelFormatDamage, ScaleNodeRescalesOnlyTheRowsTheChangesReach) {
  const struct {
    const char* name;
    int w, h, outW, outH;
  } sizes[] = {{"shrink", 64, 48, 40, 30},      {"grow", 37, 31, 80, 70},
               {"half", 64, 48, 32, 24},        {"rows only shrink", 50, 61, 50, 17},
               {"wider, lower", 30, 90, 71, 45}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.name);
    const int w = size.w, h = size.h;
    const std::vector<Step> steps = {
        {"first frame, listed whole", 0, h, {}, true},
        {"a band", 8, 16, {{8, 16}}, false},
        {"one row", 5, 6, {{5, 6}}, false},
        {"two bands", 3, 4, {{3, 4}, {20, 23}}, false},
        {"nothing changed", 0, 0, {}, false},
        {"the first row", 0, 1, {{0, 1}}, false},
        {"the last row", h - 1, h, {{h - 1, h}}, false},
        {"every row listed", 0, h, {{0, h}}, false},
        {"listed whole again", 10, 20, {}, true},
        {"a band after whole", 12, 14, {{12, 14}}, false},
    };
    ListingSource* upstream = new ListingSource(w, h);
    LVideoSourcePtr source(upstream);
    LVideoSourcePtr scaled = LMakeScaledSource(source, size.outW, size.outH, 0);
    // The same frames through a pixel-format node: I420 of the scaled rows.
    ListingSource* second = new ListingSource(w, h);
    LVideoSourcePtr secondSource(second);
    LVideoSourcePtr i420 = CreatePixelFormatSource(LMakeScaledSource(secondSource, size.outW, size.outH, 0),
                                                   kLPixelFormatI420);
    LProcessInterfaceVoid job;
    LImageBufferPool pool;
    LImageScaler scaler;
    LVideoFrame held;
    std::vector<uint8_t> heldBytes, last;
    int seed = 1, partial = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      for (ListingSource* s : {upstream, second}) {
        if (step.paintBottom > step.paintTop) s->Paint(step.paintTop, step.paintBottom, seed);
        for (size_t i = 1; i < step.list.size(); ++i) s->Paint(step.list[i].top, step.list[i].bottom, seed + 1);
        s->Next(step.list, step.whole);
      }
      seed += 2;
      LVideoFrame frame;
      ASSERT_TRUE(scaled.ReadFrame(&job, frame, 0));
      LImageBuffer whole;
      ASSERT_TRUE(LScaleNodePicture(whole, upstream->picture, size.outW, size.outH, false, pool, scaler));
      const std::vector<uint8_t> bytes = PackedBytes(frame.GetImage());
      ASSERT_EQ(bytes, PackedBytes(whole));
      const LVideoFrameDamage& list = frame.GetDamage();
      EXPECT_EQ(list.IsWhole(), step.whole);
      if (!list.IsWhole() && !last.empty()) {
        // Rows outside the list are those of the frame before.
        std::vector<bool> listed(size_t(size.outH), false);
        int rows = 0;
        for (int i = 0; i < list.count; ++i) {
          ASSERT_GE(list.spans[i].top, 0);
          ASSERT_LE(list.spans[i].bottom, size.outH);
          for (int y = list.spans[i].top; y < list.spans[i].bottom; ++y) {
            listed[size_t(y)] = true;
            ++rows;
          }
        }
        const size_t rowBytes = size_t(size.outW) * 4;
        for (int y = 0; y < size.outH; ++y) {
          if (!listed[size_t(y)]) {
            ASSERT_EQ(memcmp(bytes.data() + y * rowBytes, last.data() + y * rowBytes, rowBytes), 0) << "row " << y;
          }
        }
        if (step.list.size() == 1 && step.list[0].bottom - step.list[0].top < h / 4) {
          EXPECT_LT(rows, size.outH / 2);
          ++partial;
        }
        if (step.list.empty()) {
          EXPECT_EQ(rows, 0);
        }
      }
      last = bytes;
      if (!held.IsValid()) {
        // The first frame stays out while the others are made.
        ASSERT_TRUE(held.ShareFrom(frame));
        heldBytes = bytes;
      }
      LVideoFrame converted;
      ASSERT_TRUE(i420.ReadFrame(&job, converted, 0));
      EXPECT_EQ(Bytes(converted.GetImage()), WholeConversion(whole, kLPixelFormatI420));
    }
    EXPECT_GE(partial, 3);
    EXPECT_EQ(PackedBytes(held.GetImage()), heldBytes);
  }
}

// Timed frames of their own pictures, each listing the rows painted anew
// since the one before (or nothing listed at all: `listed` off).
class TimedSource : public LVideoSourceBase {
 public:
  TimedSource(int width, int height, bool listed) : m_listed(listed) {
    m_format.Set(kLPixelFormatBGRA32, width, height);
    m_format.SetFrameRate(30);
    m_duration = 100000;
  }
  void Add(int64_t time, int top, int bottom, int seed) {
    Entry entry;
    entry.time = time;
    if (m_entries.empty()) {
      entry.picture.Allocate(LImageFormat(kLPixelFormatBGRA32, m_format.GetWidth(), m_format.GetHeight()));
      Paint(entry.picture, 0, m_format.GetHeight(), seed);
      entry.damage.SetWhole();
      entry.damage.producer = this;
      entry.damage.serial = LVideoFrameDamageSerial();
    } else {
      ASSERT_TRUE(entry.picture.CopyFrom(m_entries.back().picture));
      Paint(entry.picture, top, bottom, seed);
      entry.damage.SetEmpty(this, LVideoFrameDamageSerial(), m_entries.back().damage.serial);
      entry.damage.Add(top, bottom);
    }
    if (!m_listed) entry.damage.SetWhole();
    m_entries.push_back(std::move(entry));
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    if (m_next >= m_entries.size()) return false;
    const Entry& entry = m_entries[m_next++];
    if (!frame.GetImage().ShareFrom(entry.picture)) return false;
    frame.SetTime(entry.time);
    frame.SetFlags(kVideoFrameFlagOpaque);
    frame.GetDamage() = entry.damage;
    return true;
  }
  bool Seek(int64_t) override { return false; }

 private:
  static void Paint(LImageBuffer& picture, int top, int bottom, int seed) {
    for (int y = top; y < bottom; ++y) {
      uint8_t* row = picture.GetWritableData() + size_t(y) * picture.GetStride();
      for (int x = 0; x < picture.GetWidth(); ++x) {
        row[4 * x + 0] = uint8_t(x * 5 + y + seed * 29);
        row[4 * x + 1] = uint8_t(x ^ (y * 3 + seed));
        row[4 * x + 2] = uint8_t(y * 7 + seed * 17);
        row[4 * x + 3] = 255;
      }
    }
  }
  struct Entry {
    int64_t time = 0;
    LImageBuffer picture;
    LVideoFrameDamage damage;
  };
  std::vector<Entry> m_entries;
  size_t m_next = 0;
  bool m_listed;
};

// Frame-rate nodes that show a picture again list nothing for the repeat:
// the conversion behind them hands out the picture it made before, and every
// frame has the bytes of the same chain without lists.
TEST(PixelFormatDamage, FrameRateRepeatsListNothingAndKeepTheBytes) {
  const struct {
    const char* name;
    std::function<LVideoSourcePtr(const LVideoSourcePtr&)> make;
  } nodes[] = {
      {"minimum rate", [](const LVideoSourcePtr& s) { return CreateMinFrameRateSource(s, 0, 100000, 10); }},
      {"fixed rate", [](const LVideoSourcePtr& s) { return CreateFixedFrameRateSource(s, 0, 25); }},
  };
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.name);
    const int w = 38, h = 30;
    TimedSource* listed = new TimedSource(w, h, true);
    TimedSource* plain = new TimedSource(w, h, false);
    // Times and rows: gaps the nodes fill with repeats, a frame passed over
    // by the fixed rate (310 ms), an odd last row.
    const struct {
      int64_t time;
      int top, bottom;
    } frames[] = {{0, 0, h}, {100, 3, 9}, {300, 11, 12}, {310, 20, 23}, {700, 29, 30}, {720, 0, 2}, {1000, 5, 6}};
    int seed = 1;
    for (const auto& f : frames) {
      listed->Add(f.time, f.top, f.bottom, seed);
      plain->Add(f.time, f.top, f.bottom, seed);
      ++seed;
    }
    LVideoSourcePtr a = CreatePixelFormatSource(n.make(LVideoSourcePtr(listed)), kLPixelFormatI420);
    LVideoSourcePtr b = CreatePixelFormatSource(n.make(LVideoSourcePtr(plain)), kLPixelFormatI420);
    LProcessInterfaceVoid job;
    int repeats = 0, outputs = 0;
    const uint8_t* lastPixels = nullptr;
    while (true) {
      LVideoFrame fa, fb;
      const bool readA = a.ReadFrame(&job, fa, 0), readB = b.ReadFrame(&job, fb, 0);
      ASSERT_EQ(readA, readB);
      if (!readA) break;
      ++outputs;
      ASSERT_EQ(fa.GetTime(), fb.GetTime());
      EXPECT_EQ(Bytes(fa.GetImage()), Bytes(fb.GetImage())) << "frame at " << fa.GetTime();
      if (fa.GetDamage().count == 0) {
        ++repeats;
        // No new conversion: the picture handed out before, again.
        EXPECT_EQ(fa.GetImage().GetData(), lastPixels) << "frame at " << fa.GetTime();
      }
      lastPixels = fa.GetImage().GetData();
      if (fa.GetTime() >= 1000) break;
    }
    EXPECT_GE(outputs, 10);
    EXPECT_GE(repeats, 4);
  }
}

}  // namespace
