/*
 * Both classes move 32-bit words as four bytes, lowest first, by shifting, so the bytes in the
 * file do not depend on the host's order. The writer collects bytes in a buffer and passes it to
 * the stream once it holds 64 KiB and at Finish. It keeps any short write in a flag that Finish
 * reports, and the destructor calls Finish. The reader measures the file once and checks every
 * read and skip against the bytes remaining.
 */
#include "output/LittleEndianFile.h"

#include <cstring>

namespace {

constexpr size_t kBufferSize = 1 << 16;

// A float is written as its raw bit pattern, copied through memcpy rather than a pointer cast.
std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

LittleEndianWriter::LittleEndianWriter(std::FILE* file) : file_(file) { buffer_.reserve(kBufferSize); }

LittleEndianWriter::~LittleEndianWriter() { Finish(); }

void LittleEndianWriter::Flush() {
  if (file_ != nullptr && !buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    failed_ = true;
  // The buffer is emptied even after a short write; failed_ stays set, so Finish still returns
  // false.
  buffer_.clear();
}

void LittleEndianWriter::Int(std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  unsigned char b[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  Bytes(b, 4);
}

void LittleEndianWriter::Float(float value) { Int(static_cast<std::int32_t>(FloatBits(value))); }

void LittleEndianWriter::Bytes(const void* data, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  buffer_.insert(buffer_.end(), p, p + count);
  if (buffer_.size() >= kBufferSize) Flush();
}

bool LittleEndianWriter::Finish() {
  Flush();
  return !failed_;
}

LittleEndianReader::LittleEndianReader(std::FILE* file) : file_(file) {
  if (file_ != nullptr && std::fseek(file_, 0, SEEK_END) == 0) {
    const long end = std::ftell(file_);
    // If the end cannot be found, size_ stays 0 and every later read or skip fails.
    size_ = end > 0 ? end : 0;
    std::fseek(file_, 0, SEEK_SET);
  }
}

LittleEndianReader::~LittleEndianReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LittleEndianReader::Bytes(void* data, size_t count) {
  if (static_cast<std::int64_t>(count) > Remaining()) return false;
  if (std::fread(data, 1, count, file_) != count) return false;
  position_ += static_cast<std::int64_t>(count);
  return true;
}

bool LittleEndianReader::Int(std::int32_t& value) {
  unsigned char b[4];
  if (!Bytes(b, 4)) return false;
  const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                             (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  value = static_cast<std::int32_t>(bits);
  return true;
}

bool LittleEndianReader::Float(float& value) {
  std::int32_t bits;
  if (!Int(bits)) return false;
  const std::uint32_t u = static_cast<std::uint32_t>(bits);
  std::memcpy(&value, &u, sizeof value);
  return true;
}

bool LittleEndianReader::Skip(std::int64_t count) {
  if (count < 0 || count > Remaining()) return false;
  // The seek is absolute, taken from the tracked position, so position_ and the stream agree after
  // it.
  if (std::fseek(file_, static_cast<long>(position_ + count), SEEK_SET) != 0) return false;
  position_ += count;
  return true;
}
