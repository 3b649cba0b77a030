/*
 * Reduces the colours of a picture to a short palette of B, G, R entries. GeneratePalette works
 * out how many colours are allowed, then either calls the median cut (method 1), which splits a
 * list of colour items into boxes and averages each box, or feeds the pixels one by one into an
 * octree whose leaves become the entries. In both cases the average of the fully transparent
 * pixels, if wanted and present, is appended last.
 */
#include "codecs/image/palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/base/memory.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/pixel_walker.h"

namespace {

// The pixel formats that carry alpha (B,G,R,A, 1-bit alpha 5-5-5 and R,G,B,A).
bool FormatCarriesAlpha(int pixelFormat) { return pixelFormat == 0 || pixelFormat == 3 || pixelFormat == 5; }

struct TransparentSums {
  float r = 0, g = 0, b = 0;
  uint64_t count = 0;
  void Add(uint32_t v) {
    r += float((v >> 16) & 255);
    g += float((v >> 8) & 255);
    b += float(v & 255);
    count++;
  }
  void Append(LColorPalette& palette) const {
    if (!count) return;
    palette.entries.push_back(uint8_t(b / float(count)));
    palette.entries.push_back(uint8_t(g / float(count)));
    palette.entries.push_back(uint8_t(r / float(count)));
    palette.transparentIndex = int(palette.count);
    palette.count++;
  }
};

// Items are 4 bytes: R, G, B (6-bit for cells) and, for cells, a count kept
// beside them.
struct Item {
  uint8_t c[3];
  // Pixels in the cell, or 1 where an item stands for a single pixel.
  uint64_t count;
};

// A half-open range of the item array with the bounds of its colours. A split reorders items
// inside its own range only, so the ranges of the other boxes stay valid.
struct Box {
  uint64_t begin, end;
  uint8_t lo[3], hi[3];
  // The channel this range is already sorted by, or -1; another split along the same channel then
  // needs no sort.
  int sortChannel;
  int Extent() const {
    int e = 0;
    for (int k = 0; k < 3; k++) e = std::max(e, int(hi[k]) - int(lo[k]));
    return e;
  }
};

// Shared by all calls, so Split holds sortLock from setting it until qsort returns.
int g_sortChannel;  // qsort has no context argument
int CompareItems(const void* a, const void* b) {
  return int(static_cast<const Item*>(a)->c[g_sortChannel]) - int(static_cast<const Item*>(b)->c[g_sortChannel]);
}

void Bounds(Box& box, const std::vector<Item>& items) {
  for (int k = 0; k < 3; k++) {
    box.lo[k] = 255;
    box.hi[k] = 0;
  }
  for (uint64_t i = box.begin; i < box.end; i++)
    for (int k = 0; k < 3; k++) {
      box.lo[k] = std::min(box.lo[k], items[i].c[k]);
      box.hi[k] = std::max(box.hi[k], items[i].c[k]);
    }
}

// Keeps the list ordered by falling extent, which lets Split take the widest box from the front.
void Insert(std::vector<Box>& boxes, const Box& box) {
  const int e = box.Extent();
  auto at = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.Extent() <= e; });
  boxes.insert(at, box);
}

// 0 done, 1 stopped.
int Split(LProcessInterface& job, std::vector<Item>& items, bool weighted, uint64_t target, std::vector<Box>& boxes) {
  Box all{0, items.size(), {}, {}, -1};
  Bounds(all, items);
  boxes.assign(1, all);
  job.SetProgress(0.1);
  if (job.IsToStop()) return 1;
  if (target <= 1) return 0;
  static std::mutex sortLock;
  for (uint64_t i = 1; i < target;) {
    Box box = boxes.front();
    // The front has the largest extent, so if it is a single item every box has extent 0 and
    // further splits would gain nothing.
    if (box.end - box.begin <= 1) break;
    boxes.erase(boxes.begin());
    int c = 0;
    for (int k = 1; k < 3; k++)
      if (int(box.hi[k]) - int(box.lo[k]) > int(box.hi[c]) - int(box.lo[c])) c = k;
    if (c != box.sortChannel) {
      std::lock_guard<std::mutex> hold(sortLock);
      g_sortChannel = c;
      qsort(&items[box.begin], box.end - box.begin, sizeof(Item), CompareItems);
    }
    const uint64_t n = box.end - box.begin;
    uint64_t d;
    if (weighted) {
      uint64_t total = 0;
      for (uint64_t k = box.begin; k < box.end; k++) total += items[k].count;
      uint64_t sum = items[box.begin].count;
      // The first part grows until it holds about half the pixels. Counts 1, 2, 3, 4 total 10, so
      // sum runs 1, 3, 6 and d ends at 3. The limit n - 1 keeps an item for the second part.
      d = 1;
      while (d < n - 1 && sum < total / 2) sum += items[box.begin + d++].count;
    } else {
      d = (n + 1) / 2;
    }
    Box first{box.begin, box.begin + d, {}, {}, c}, second{box.begin + d, box.end, {}, {}, c};
    Bounds(first, items);
    Bounds(second, items);
    Insert(boxes, first);
    Insert(boxes, second);
    i++;
    if (i % 10 == 0) {
      job.SetProgress(0.9 * double(i) / double(target));
      if (job.IsToStop()) return 1;
    }
  }
  return 0;
}

int MedianCut(LProcessInterface& job, const LImageBuffer& image, uint64_t target, bool ignoreTransparency,
              LColorPalette& palette) {
  std::vector<Item> items;
  TransparentSums transparent;
  bool cells;
  {
    LProcessInterfaceSubProcess collect(job, 0, 0.4);
    collect.SetProgress(0);
    struct Histogram {
      uint32_t* p = static_cast<uint32_t*>(LMemoryLargeArrayNew(0x40000 * sizeof(uint32_t)));
      ~Histogram() { LMemoryLargeArrayDelete(p); }
      uint32_t& operator[](uint32_t i) { return p[i]; }
    };
    auto histogram = std::make_unique<Histogram>();
    if (!histogram->p) return 2;
    memset(histogram->p, 0, 0x40000 * sizeof(uint32_t));
    if (collect.IsToStop()) return 1;
    LImagePixelWalker walker;
    if (!walker.Attach(image, 0)) return 2;
    while (walker.HasMore()) {
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      if (!ignoreTransparency && (v >> 24) == 0) transparent.Add(v);
      (*histogram)[((v & 0xFC) << 10) | ((v >> 10 & 63) << 6) | (v >> 18 & 63)]++;
    }
    if (collect.IsToStop()) return 1;
    uint64_t n = 0;
    for (uint32_t i = 0; i < 0x40000; i++) n += (*histogram)[i] != 0;
    if (collect.IsToStop()) return 1;
    // With target 255, 300 occupied cells are split as weighted six-bit cells, while 255 or fewer
    // make each pixel an item of its own with full eight-bit channels.
    cells = target < n;
    if (cells) {
      items.reserve(n);
      for (uint32_t i = 0; i < 0x40000; i++) {
        // Undoes the cell number: red in bits 0 to 5, green in 6 to 11, blue above. Items hold R,
        // G, B while palette entries are B, G, R, hence the 2 - k further down.
        if ((*histogram)[i]) items.push_back(Item{{uint8_t(i & 63), uint8_t(i >> 6 & 63), uint8_t(i >> 12)}, (*histogram)[i]});
        if (i % 1000 == 0 && collect.IsToStop()) return 1;
      }
    }
    histogram.reset();
    collect.SetProgress(0.5);
    if (collect.IsToStop()) return 1;
    if (!cells) {
      // Attaching again takes the walker back to the first pixel.
      if (!walker.Attach(image, 0)) return 2;
      items.reserve(walker.GetCount());
      for (uint64_t i = 0; walker.HasMore(); i++) {
        const uint32_t v = walker.ReadPixel();
        walker.Advance();
        items.push_back(Item{{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}, 1});
        if (i % 1000 == 0 && collect.IsToStop()) return 1;
      }
    }
    collect.SetProgress(1.0);
  }
  if (job.IsToStop()) return 1;
  std::vector<Box> boxes;
  {
    LProcessInterfaceSubProcess split(job, 0.4, 0.5);
    if (Split(split, items, cells, target, boxes)) return 1;
  }
  // The palette is not touched before this point, so a stop or failure above leaves the caller's
  // colours as they were.
  palette.entries.clear();
  palette.count = 0;
  for (const Box& box : boxes) {
    uint8_t bgr[3];
    if (cells) {
      float sum[3] = {0, 0, 0}, total = 0;
      for (uint64_t i = box.begin; i < box.end; i++) {
        // The shift brings six-bit values back to the byte scale, so 63 counts as 252.
        for (int k = 0; k < 3; k++) sum[k] += float(items[i].c[k] << 2) * float(items[i].count);
        total += float(items[i].count);
      }
      for (int k = 0; k < 3; k++) bgr[2 - k] = uint8_t(sum[k] / total);
    } else {
      float sum[3] = {0, 0, 0};
      for (uint64_t i = box.begin; i < box.end; i++)
        for (int k = 0; k < 3; k++) sum[k] += float(items[i].c[k]);
      const float n = float(box.end - box.begin);
      for (int k = 0; k < 3; k++) bgr[2 - k] = uint8_t(sum[k] / n + 0.5f);
      // Splitting a box of equal pixels gives boxes of the same colour. Repeats are dropped here,
      // so the palette can end up smaller than target.
      bool seen = false;
      for (uint64_t e = 0; e < palette.count && !seen; e++) seen = memcmp(&palette.entries[e * 3], bgr, 3) == 0;
      if (seen) continue;
    }
    palette.entries.insert(palette.entries.end(), bgr, bgr + 3);
    palette.count++;
  }
  if (!ignoreTransparency) transparent.Append(palette);
  job.SetProgress(1.0);
  return 0;
}

// The octree: leaves hold one colour each until a different colour reaches
// them; reductions merge the nodes with the fewest pixels first.
struct OctreeNode {
  uint8_t bgr[3] = {0, 0, 0};
  uint64_t count = 0;  // 0 for an interior node
  bool hasColour = false;
  std::unique_ptr<OctreeNode> child[8];
  bool HasChildren() const {
    for (const auto& c : child)
      if (c) return true;
    return false;
  }
};

// One bit of each channel, the highest at depth 0, makes a number from 0 to 7. B 0x10, G 0x80, R
// 0xFF at depth 0 gives 4 + 2 + 0 = 6. The depth must stay below 8.
int ChildIndex(const uint8_t bgr[3], int depth) {
  const int bit = 7 - depth;
  return ((bgr[2] >> bit) & 1) << 2 | ((bgr[1] >> bit) & 1) << 1 | ((bgr[0] >> bit) & 1);
}

class Octree {
 public:
  explicit Octree(uint64_t target) : m_target(target) {}
  void Add(const uint8_t bgr[3]) {
    OctreeNode* node = &m_root;
    for (int depth = 0;; depth++) {
      if (depth == 8) {
        if (!node->hasColour) {
          memcpy(node->bgr, bgr, 3);
          node->hasColour = true;
        }
        node->count++;
        break;
      }
      if (node->hasColour) {
        if (memcmp(node->bgr, bgr, 3) == 0) {
          node->count++;
          break;
        }
        // A leaf meets a second colour: its own moves one level down and the loop goes on. If both
        // colours fall into the same child, the next round repeats this there until a bit differs.
        auto moved = std::make_unique<OctreeNode>();
        memcpy(moved->bgr, node->bgr, 3);
        moved->count = node->count;
        moved->hasColour = true;
        node->child[ChildIndex(node->bgr, depth)] = std::move(moved);
        node->hasColour = false;
        node->count = 0;
        // The moved colour is a new leaf and this node stops being one: the
        // leaf count stays.
      } else if (!node->HasChildren() && node != &m_root) {
        memcpy(node->bgr, bgr, 3);
        node->hasColour = true;
        node->count = 1;
        break;
      }
      auto& next = node->child[ChildIndex(bgr, depth)];
      if (!next) {
        next = std::make_unique<OctreeNode>();
        m_leaves++;
      }
      node = next.get();
    }
    // The slack of 256 leaves avoids a reduction for each new colour: with target 255 the tree is
    // reduced on reaching 512 leaves.
    if (m_leaves > m_target + 256) Reduce();
  }
  void Reduce() {
    if (m_leaves <= m_target) return;
    struct Candidate {
      OctreeNode* node;
      int depth;
      uint64_t pixels;
      size_t order;
    };
    std::vector<Candidate> candidates;
    Collect(&m_root, 0, candidates);
    // A parent has at least as many pixels as its child and ties go to the deeper node, so a node
    // is handled before any ancestor whose merge would free it. This keeps the raw pointers valid.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.pixels != b.pixels) return a.pixels < b.pixels;
      return a.depth > b.depth;
    });
    for (const Candidate& c : candidates) {
      if (m_leaves <= m_target) break;
      if (!c.node->HasChildren()) continue;
      // A merge turns all leaves below the node into one: with 5 below, the count falls by 4.
      const uint64_t below = Leaves(c.node);
      Merge(c.node);
      m_leaves = m_leaves - below + 1;
    }
  }
  void Build(LColorPalette& palette) {
    Reduce();
    palette.entries.clear();
    palette.count = 0;
    Emit(&m_root, palette);
  }

 private:
  static uint64_t Pixels(const OctreeNode* n) {
    uint64_t p = n->count;
    for (const auto& c : n->child)
      if (c) p += Pixels(c.get());
    return p;
  }
  static uint64_t Leaves(const OctreeNode* n) {
    if (!n->HasChildren()) return 1;
    uint64_t k = 0;
    for (const auto& c : n->child)
      if (c) k += Leaves(c.get());
    return k;
  }
  // A template because the element type is local to Reduce. The root itself is not collected, so
  // it is never merged into a leaf.
  template <typename V>
  void Collect(OctreeNode* n, int depth, V& out) {
    for (auto& c : n->child)
      if (c && c->HasChildren()) {
        out.push_back({c.get(), depth + 1, Pixels(c.get()), out.size()});
        Collect(c.get(), depth + 1, out);
      }
  }
  static void Merge(OctreeNode* n) {
    unsigned sum[3] = {0, 0, 0}, k = 0;
    for (auto& c : n->child) {
      if (!c) continue;
      if (c->HasChildren()) Merge(c.get());
      n->count += c->count;
      // Each child counts equally in the colour while the pixel counts add up: blue 0 with 1 pixel
      // and blue 100 with 99 become blue 50 with 100.
      for (int i = 0; i < 3; i++) sum[i] += c->bgr[i];
      k++;
      c.reset();
    }
    for (int i = 0; i < 3; i++) n->bgr[i] = uint8_t(sum[i] / k);
    n->hasColour = true;
  }
  static void Emit(const OctreeNode* n, LColorPalette& palette) {
    if (n->hasColour && !n->HasChildren()) {
      palette.entries.insert(palette.entries.end(), n->bgr, n->bgr + 3);
      palette.count++;
      return;
    }
    for (const auto& c : n->child)
      if (c) Emit(c.get(), palette);
  }

  OctreeNode m_root;
  uint64_t m_leaves = 0;
  uint64_t m_target;
};

}  // namespace

int GeneratePalette(LProcessInterface& job, const LPaletteRequest& request) {
  job.SetStatus("Generating color palette", 0);
  const LImageBuffer* image = request.source;
  if (!image || !image->IsValid() || !request.palette) {
    job.SetError("Invalid source image");
    return 2;
  }
  uint64_t target = request.maxColours;
  // Keeps one slot for the transparent entry, judged by the pixel format alone: a limit of 256
  // leaves 255 colours even if no pixel turns out transparent.
  if (!request.ignoreTransparency && FormatCarriesAlpha(image->GetPixelFormat()) && target > 0) target--;
  LColorPalette& palette = *request.palette;
  if (request.method == 1) return MedianCut(job, *image, target, request.ignoreTransparency, palette);

  Octree tree(target);
  TransparentSums transparent;
  LImagePixelWalker walker;
  if (!walker.Attach(*image, 0)) return 2;
  for (int y = 0; y < image->GetHeight(); y++) {
    if (job.IsToStop()) return 1;
    job.SetProgress(double(y) / image->GetHeight());
    for (int x = 0; x < image->GetWidth(); x++) {
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      if (!request.ignoreTransparency && (v >> 24) == 0) transparent.Add(v);
      const uint8_t bgr[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      tree.Add(bgr);
    }
  }
  tree.Build(palette);
  // Must follow Build, which clears the palette.
  if (!request.ignoreTransparency) transparent.Append(palette);
  return 0;
}
