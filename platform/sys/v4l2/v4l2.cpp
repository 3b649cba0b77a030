/*
 * Lists the video capture nodes under /dev and streams frames from one of them through
 * memory-mapped kernel buffers. Listing opens each node briefly and keeps those that offer at
 * least one captured format with a usable size. A capture goes through Open, Start, repeated Read
 * calls and Stop, and may be started again after Stop. Buffers circulate between driver and
 * caller: Start queues them all, Read takes a filled one and lends it out, and the next Read gives
 * it back. m_lent holds the index of the lent buffer, or -1 for none.
 */
#include "platform/sys/v4l2/v4l2.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Repeats a request interrupted by a signal, so callers see only real results. On failure errno is
// left as ioctl set it.
int Control(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// A memory-mapped capture buffer record for index.
v4l2_buffer MappedBuffer(uint32_t index) {
  v4l2_buffer buf;
  memset(&buf, 0, sizeof buf);
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  buf.index = index;
  return buf;
}

// Other formats a device offers are left out of its size list.
bool IsCapturedFormat(uint32_t fourcc) {
  return fourcc == kLV4L2FormatYUYV || fourcc == kLV4L2FormatNV12 || fourcc == kLV4L2FormatMJPEG;
}

// The kernel gives seconds per frame, so the fraction is inverted: 1/30 becomes 30 and 1001/30000
// about 29.97. A zero numerator gives 0 instead of a division by zero.
double RateOf(const v4l2_fract& interval) {
  return interval.numerator ? double(interval.denominator) / interval.numerator : 0.0;
}

// The lowest and highest rate of one size.
void ReadRates(int fd, LV4L2FrameSize* size) {
  v4l2_frmivalenum ival;
  memset(&ival, 0, sizeof ival);
  ival.pixel_format = size->fourcc;
  ival.width = uint32_t(size->width);
  ival.height = uint32_t(size->height);
  // The enumeration has no count; it ends when the driver rejects the index. A driver that rejects
  // index 0 leaves both rates at 0.
  for (ival.index = 0; Control(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      const double rate = RateOf(ival.discrete);
      // 0 marks a rate not yet set in the two lines below, so a rate of 0 must not be stored.
      if (rate <= 0) continue;
      size->maxRate = size->maxRate == 0 ? rate : std::max(size->maxRate, rate);
      size->minRate = size->minRate == 0 ? rate : std::min(size->minRate, rate);
    } else {
      // The shortest interval is the highest rate: a range from 1/60 to 1/5 gives maxRate 60 and
      // minRate 5. A range is described by a single entry, hence the break.
      size->maxRate = RateOf(ival.stepwise.min);
      size->minRate = RateOf(ival.stepwise.max);
      break;
    }
  }
}

// Appends to out, so the sizes of several formats collect in one list.
void ReadSizes(int fd, uint32_t fourcc, std::vector<LV4L2FrameSize>* out) {
  v4l2_frmsizeenum fs;
  memset(&fs, 0, sizeof fs);
  fs.pixel_format = fourcc;
  for (fs.index = 0; Control(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
    LV4L2FrameSize size;
    size.fourcc = fourcc;
    if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      size.width = int(fs.discrete.width);
      size.height = int(fs.discrete.height);
    } else {
      // A range: its largest size stands for it.
      size.width = int(fs.stepwise.max_width);
      size.height = int(fs.stepwise.max_height);
    }
    if (size.width < 1 || size.height < 1) continue;
    ReadRates(fd, &size);
    out->push_back(size);
    if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
  }
}

}  // namespace

std::vector<LV4L2DeviceInfo> LV4L2ListDevices() {
  std::vector<std::string> paths;
  if (DIR* dir = opendir("/dev")) {
    while (dirent* e = readdir(dir)) {
      if (strncmp(e->d_name, "video", 5) == 0) paths.push_back(std::string("/dev/") + e->d_name);
    }
    closedir(dir);
  }
  // The paths share a prefix, so comparing length first gives numeric order: "/dev/video2" comes
  // before "/dev/video10", which plain text order would reverse.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<LV4L2DeviceInfo> devices;
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A node that cannot be opened, for lack of permission for example, is skipped without a
    // report.
    if (fd < 0) continue;
    v4l2_capability cap;
    memset(&cap, 0, sizeof cap);
    if (Control(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // capabilities covers the whole physical device, device_caps just this node. Using the
      // latter when present keeps out a camera's extra nodes that cannot capture video.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
        LV4L2DeviceInfo info;
        info.path = path;
        // strnlen bounds the read to the fixed array even if no terminating zero is found.
        info.name.assign(reinterpret_cast<const char*>(cap.card),
                         strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        info.busInfo.assign(reinterpret_cast<const char*>(cap.bus_info),
                            strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
        v4l2_fmtdesc desc;
        memset(&desc, 0, sizeof desc);
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; Control(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
          if (IsCapturedFormat(desc.pixelformat)) ReadSizes(fd, desc.pixelformat, &info.sizes);
        }
        if (!info.sizes.empty()) devices.push_back(info);
      }
    }
    close(fd);
  }
  return devices;
}

// Streaming ends before the buffers are unmapped and the descriptor is closed. This also cleans up
// a capture that Open abandons halfway, since m_buffers and m_fd record what was acquired so far.
LV4L2Capture::~LV4L2Capture() {
  Stop();
  for (const Mapping& m : m_buffers) munmap(m.start, m.length);
  if (m_fd >= 0) close(m_fd);
}

std::unique_ptr<LV4L2Capture> LV4L2Capture::Open(const std::string& path, uint32_t fourcc, int width, int height,
                                                 double rate, std::string* error) {
  std::unique_ptr<LV4L2Capture> capture(new LV4L2Capture);
  capture->m_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (capture->m_fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return nullptr;
  }
  const int fd = capture->m_fd;
  v4l2_format fmt;
  memset(&fmt, 0, sizeof fmt);
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = uint32_t(width);
  fmt.fmt.pix.height = uint32_t(height);
  fmt.fmt.pix.pixelformat = fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // A driver may succeed yet substitute another pixel format, so the returned one is compared. A
  // changed size is accepted and stored below.
  if (Control(fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != fourcc || fmt.fmt.pix.width == 0 ||
      fmt.fmt.pix.height == 0) {
    *error = "the device refuses the format";
    return nullptr;
  }
  capture->m_fourcc = fourcc;
  capture->m_width = int(fmt.fmt.pix.width);
  capture->m_height = int(fmt.fmt.pix.height);
  capture->m_stride = fmt.fmt.pix.bytesperline;
  if (rate > 0) {
    v4l2_streamparm parm;
    memset(&parm, 0, sizeof parm);
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1000;
    // The interval is 1000 over the rate in thousandths, rounded: a rate of 29.97 gives
    // 1000/29970.
    parm.parm.capture.timeperframe.denominator = uint32_t(rate * 1000.0 + 0.5);
    Control(fd, VIDIOC_S_PARM, &parm);  // a device with a fixed rate keeps it
  }
  v4l2_requestbuffers req;
  memset(&req, 0, sizeof req);
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // The driver may change the count it was asked for. At least two are needed so that one can be
  // filled while another is lent.
  if (Control(fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 2) {
    *error = "the device gives no capture buffers";
    return nullptr;
  }
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer buf = MappedBuffer(i);
    if (Control(fd, VIDIOC_QUERYBUF, &buf) != 0) {
      *error = "the device's buffers cannot be queried";
      return nullptr;
    }
    void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
    if (start == MAP_FAILED) {
      *error = "the device's buffers cannot be mapped";
      return nullptr;
    }
    // Pushed in index order, so m_buffers[i] is the mapping of kernel buffer i; Read relies on
    // this.
    capture->m_buffers.push_back(Mapping{start, buf.length});
  }
  return capture;
}

// Does nothing when already streaming. The buffers are queued before the stream is switched on, so
// the driver has somewhere to put the first frames.
bool LV4L2Capture::Start(std::string* error) {
  if (m_streaming) return true;
  for (uint32_t i = 0; i < m_buffers.size(); ++i) {
    v4l2_buffer buf = MappedBuffer(i);
    if (Control(m_fd, VIDIOC_QBUF, &buf) != 0) {
      *error = "the device takes no buffers";
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Control(m_fd, VIDIOC_STREAMON, &type) != 0) {
    *error = std::string("the device does not start: ") + strerror(errno);
    return false;
  }
  m_streaming = true;
  m_lent = -1;
  return true;
}

// Hands the lent buffer back to the driver, which may then overwrite it.
void LV4L2Capture::Requeue() {
  if (m_lent < 0) return;
  v4l2_buffer buf = MappedBuffer(uint32_t(m_lent));
  Control(m_fd, VIDIOC_QBUF, &buf);
  m_lent = -1;
}

int LV4L2Capture::Read(LV4L2Buffer* buffer, int waitMs) {
  if (!m_streaming) return -1;
  // Comes before the wait, so the data of the previous Read is invalid even when this call returns
  // 0 or -1.
  Requeue();
  pollfd p = {m_fd, POLLIN, 0};
  const int r = poll(&p, 1, waitMs);
  // A signal counts as "nothing yet", so a call can return 0 before waitMs has passed.
  if (r == 0 || (r < 0 && errno == EINTR)) return 0;
  if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
  v4l2_buffer buf = MappedBuffer(0);
  // The descriptor is non-blocking, so EAGAIN means that no filled buffer is ready after all.
  if (Control(m_fd, VIDIOC_DQBUF, &buf) != 0) return errno == EAGAIN ? 0 : -1;
  if (buf.index >= m_buffers.size()) return -1;
  m_lent = int(buf.index);
  buffer->data = static_cast<const uint8_t*>(m_buffers[buf.index].start);
  // Limits the size the driver reports to the mapped length, so readers stay inside the mapping.
  buffer->size = std::min<size_t>(buf.bytesused, m_buffers[buf.index].length);
  buffer->fourcc = m_fourcc;
  buffer->width = m_width;
  buffer->height = m_height;
  buffer->stride = m_stride;
  // Widened before multiplying so that large second counts do not overflow: 12 s and 345678 µs
  // give 12345678.
  buffer->timestampUs = int64_t(buf.timestamp.tv_sec) * 1000000 + buf.timestamp.tv_usec;
  return 1;
}

// Switching the stream off takes every buffer out of the driver's queues, so the lent one is just
// forgotten, not requeued. The mappings remain, and Start can queue them again.
void LV4L2Capture::Stop() {
  if (!m_streaming) return;
  m_lent = -1;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Control(m_fd, VIDIOC_STREAMOFF, &type);
  m_streaming = false;
}
