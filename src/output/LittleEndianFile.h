// Buffered little-endian reading and writing of 32-bit integers and floats,
// independent of the host's byte order, for the binary density files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class LittleEndianWriter {
public:
  // Writes to an open stream that the caller keeps and closes.
  explicit LittleEndianWriter(std::FILE* file);
  ~LittleEndianWriter();
  LittleEndianWriter(const LittleEndianWriter&) = delete;
  LittleEndianWriter& operator=(const LittleEndianWriter&) = delete;

  void Int(std::int32_t value);
  void Float(float value);
  void Bytes(const void* data, size_t count);
  // Hands the buffered bytes to the stream; false when a write failed.
  bool Finish();

private:
  void Flush();
  std::FILE* file_;
  std::vector<unsigned char> buffer_;
  bool failed_ = false;
};

class LittleEndianReader {
public:
  // Takes ownership of an open file.
  explicit LittleEndianReader(std::FILE* file);
  ~LittleEndianReader();
  LittleEndianReader(const LittleEndianReader&) = delete;
  LittleEndianReader& operator=(const LittleEndianReader&) = delete;

  // Bytes from the current position to the end of the file.
  std::int64_t Remaining() const { return size_ - position_; }
  // Each returns false, leaving the value untouched, when the file ends first.
  bool Int(std::int32_t& value);
  bool Float(float& value);
  bool Skip(std::int64_t count);
  bool Bytes(void* data, size_t count);

private:
  std::FILE* file_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};
