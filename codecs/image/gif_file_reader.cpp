/*
 * Walks a GIF stream block by block and records its structure, leaving the image data compressed.
 * ReadHeader must come first, since ReadBlocks expects the file to stand at the first block after
 * the header. ReadBlocks peeks at the type bytes without consuming them, then hands the block to a
 * reader or skipper that starts again from its first byte. A graphic control is kept in a shared
 * member until the next image takes a copy of it. A short read ends the walk as a failure, and
 * images finished earlier are kept.
 */
#include "codecs/image/gif_file_reader.h"

#include <strings.h>

#include "core/threads/process_interface.h"

GifFileReader::GifFileReader(LReadFileBuffered& file) : m_file(file) {}

bool GifFileReader::ReadByte(uint8_t& v) { return m_file.Read(&v, 1) == 1; }

bool GifFileReader::ReadU16(uint16_t& v) {
  uint8_t b[2];
  if (m_file.Read(b, 2) != 2) return false;
  v = uint16_t(b[0] | b[1] << 8);
  return true;
}

bool GifFileReader::ReadSignature(char signature[3], char versionText[3]) {
  return m_file.Read(signature, 3) == 3 && m_file.Read(versionText, 3) == 3;
}

bool GifFileReader::ReadScreenDescriptor() {
  return ReadU16(screenWidth) && ReadU16(screenHeight) && ReadByte(screenPacked) && ReadByte(backgroundIndex) &&
         ReadByte(pixelAspect);
}

// The low three bits of packed give the table size as a power of two: 0xF7 has 7 there, so 1 << 8
// = 256 colours and 768 bytes. The table is handed over only after a full read, so a short file
// leaves the caller's pointer as it was.
bool GifFileReader::ReadColorTable(std::unique_ptr<GifColorTable>& table, uint8_t packed) {
  auto colors = std::make_unique<GifColorTable>();
  colors->count = 1 << ((packed & 7) + 1);
  colors->rgb.resize(size_t(colors->count) * 3);
  if (m_file.Read(colors->rgb.data(), colors->rgb.size()) != colors->rgb.size()) return false;
  table = std::move(colors);
  return true;
}

bool GifFileReader::ReadHeader() {
  char signature[3], versionText[3];
  if (!ReadSignature(signature, versionText) || strncasecmp(signature, "GIF", 3) != 0) return false;
  if (strncasecmp(versionText, "87a", 3) == 0)
    version = 1;
  else if (strncasecmp(versionText, "89a", 3) == 0)
    version = 2;
  else
    return false;
  // The version is already set at this point, so a file cut inside the descriptor fails with
  // version filled in. The return value decides, not version.
  if (!ReadScreenDescriptor()) return false;
  if ((screenPacked & 0x80) && !ReadColorTable(globalColors, screenPacked)) return false;
  return true;
}

int GifFileReader::ReadImage(GifImage& record, LProcessInterface* job) {
  uint8_t separator;
  // The separator is consumed here without being compared; ReadBlocks has matched it as 0x2C by
  // peeking.
  if (!ReadByte(separator) || !ReadU16(record.left) || !ReadU16(record.top) || !ReadU16(record.width) ||
      !ReadU16(record.height) || !ReadByte(record.packed))
    return 2;
  if ((record.packed & 0x80) && !ReadColorTable(record.localColors, record.packed)) return 2;
  if (!ReadByte(record.lzwMinimumCodeSize)) return 2;
  // Points at the length byte of the first sub-block, after the code size byte. An image at offset
  // 0 without a local table gives 1 + 8 + 1 + 1 = 11.
  record.dataOffset = int64_t(m_file.Tell64());
  record.totalLength = 0;
  record.blocks.clear();
  // Copied into the image, because ReadBlocks clears the shared control once the image is stored.
  record.control = control;
  for (;;) {
    if (job && job->IsToStop()) return 1;
    GifSubBlock block;
    if (!ReadByte(block.length)) return 2;
    // An empty sub-block is the normal end. On a stop or a short read the record keeps the blocks
    // gathered so far, and totalLength counts their data without the length bytes.
    if (block.length == 0) return 0;
    block.bytes.resize(block.length);
    if (m_file.Read(block.bytes.data(), block.length) != block.length) return 2;
    record.totalLength += block.length;
    record.blocks.push_back(std::move(block));
  }
}

bool GifFileReader::ReadGraphicControl(GifGraphicControl& record) {
  if (!ReadByte(record.introducer) || record.introducer != 0x21 || !ReadByte(record.label)) return false;
  if (!ReadByte(record.blockSize) || record.blockSize != 4) return false;
  if (!ReadByte(record.packed) || !ReadU16(record.delay) || !ReadByte(record.transparentIndex)) return false;
  if (!ReadByte(record.terminatorLength)) return false;
  if (record.terminatorLength == 0) return true;
  // The array holds 255 bytes, the longest length one byte can state. The extension is refused
  // whatever this read returns.
  m_file.Read(record.extra, record.terminatorLength);
  return false;
}

bool GifFileReader::SkipSubBlocks() {
  const uint64_t size = m_file.GetFileSizeBytes64();
  for (;;) {
    uint8_t length;
    if (!ReadByte(length)) return false;
    if (length == 0) return true;
    const uint64_t before = m_file.Tell64();
    // Seeking, not reading; a skip past the end of the file is short.
    if (before + length > size) return false;
    m_file.SeekOffset64(length);
    // The seek is judged by where the file ends up, so a seek that fell short is reported as
    // damage.
    if (m_file.Tell64() != before + length) return false;
  }
}

bool GifFileReader::SkipCommentExtension() {
  uint8_t introducer, label;
  return ReadByte(introducer) && introducer == 0x21 && ReadByte(label) && label == 0xFE && SkipSubBlocks();
}

bool GifFileReader::SkipPlainTextExtension() {
  uint8_t introducer, label, size;
  if (!ReadByte(introducer) || introducer != 0x21 || !ReadByte(label) || label != 0x01 || !ReadByte(size) || size != 12)
    return false;
  // The 12 fixed bytes are not a data sub-block of the text, so they are passed over before the
  // sub-block chain starts.
  const uint64_t before = m_file.Tell64();
  if (before + 12 > m_file.GetFileSizeBytes64()) return false;
  m_file.SeekOffset64(12);
  return m_file.Tell64() == before + 12 && SkipSubBlocks();
}

// Passes over the 11 bytes of application name and code, then the data. The name is not looked at,
// so a loop count stored in such a block is not picked up.
bool GifFileReader::SkipApplicationExtension() {
  uint8_t introducer, label, size;
  if (!ReadByte(introducer) || introducer != 0x21 || !ReadByte(label) || label != 0xFF || !ReadByte(size) || size != 11)
    return false;
  const uint64_t before = m_file.Tell64();
  if (before + 11 > m_file.GetFileSizeBytes64()) return false;
  m_file.SeekOffset64(11);
  return m_file.Tell64() == before + 11 && SkipSubBlocks();
}

bool GifFileReader::Peek(uint8_t& v, int ahead) {
  const uint64_t at = m_file.Tell64();
  if (ahead) m_file.SeekOffset64(ahead);
  const bool ok = ReadByte(v);
  // The position is restored even when the read failed, so a failed peek does not move the file.
  m_file.Seek64(at);
  return ok;
}

int GifFileReader::ReadBlocks(LProcessInterface* job) {
  for (;;) {
    if (job && job->IsToStop()) return 1;
    uint8_t kind;
    if (!Peek(kind)) return 2;
    if (kind == 0x3B) {
      complete = true;
      return 0;
    }
    if (kind == 0x2C) {
      GifImage record;
      const int result = ReadImage(record, job);
      // A broken or stopped image is dropped, so images and imageCount grow together and cover
      // whole images only.
      if (result != 0) return result;
      images.push_back(std::move(record));
      imageCount++;
      // A graphic control applies to one image. Without this reset the next image would inherit
      // the delay and transparency of the one before.
      control = GifGraphicControl();
      continue;
    }
    uint8_t label;
    if (kind != 0x21 || !Peek(label, 1)) return 2;
    bool ok;
    if (label == 0xF9)
      ok = ReadGraphicControl(control);
    else if (label == 0xFE)
      ok = SkipCommentExtension();
    else if (label == 0x01)
      ok = SkipPlainTextExtension();
    else if (label == 0xFF)
      ok = SkipApplicationExtension();
    else {
      // An unknown label still has the common layout of introducer, label and sub-blocks, so newer
      // extensions can be passed over without knowing their meaning.
      uint8_t b[2];
      ok = m_file.Read(b, 2) == 2 && SkipSubBlocks();
    }
    if (!ok) return 2;
  }
}
