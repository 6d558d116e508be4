// TWriter: components into component streams (see filer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/filer.h"

namespace sfx {

class TWriter : public TFiler {
 public:
  explicit TWriter(TStream& stream, int32_t bufferSize = 4096);
  // Empties the buffer into the stream (errors there are dropped: call
  // FlushBuffer to see them).
  ~TWriter() override;

  void WriteRootComponent(TComponent* root);
  void FlushBuffer();

  // Typed writes.
  void WriteInteger(int32_t value);
  void WriteString(const std::string& value);
  void WriteIdent(const std::string& ident);
  void WriteFloat(double value);
  void WriteChar(char value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteName(const std::string& name);  // a short string, cut to 255 characters
  void WriteValue(ValueTag tag);
  void WriteSet(const TypeInfo& elementType, uint32_t mask);
  void WriteBinary(const void* data, int32_t count);
  // The head of a byte block (tag 10 and its length): the count bytes that
  // follow are the caller's to write.
  void WriteBinaryHead(int32_t count);
  void Write(const void* data, int32_t count);
  void WriteSignature();

  void DeclareValueProperty(const char* name, FilerProc<TReader> read, FilerProc<TWriter> write, bool hasData) override;
  void DeclareByteBlockProperty(const char* name, FilerProc<TStream> read, FilerProc<TStream> write,
                                bool hasData) override;

 private:
  void WriteComponent(TComponent* component);
  void WriteProperties(TPersistent* instance);
  void WriteProperty(TPersistent* instance, const PropInfo& prop);
  void WriteCollection(TCollection* collection);
  void WritePropertyName(const char* name);
  std::string ReferenceText(TComponent* component) const;

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_;
  int32_t bufferPos_ = 0;
  std::string pathPrefix_;
};

// Writes root and what it owns as one component stream.
void WriteComponent(TStream& stream, TComponent* root);

}  // namespace sfx
