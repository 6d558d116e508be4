// The component stream: TReader and TWriter, and reading a form from its resource.
//
// Format, little-endian throughout:
//   "TPF0"                         signature
//   object record:
//     [prefix byte 0xF0..0xFF]     bit 0 inherited, bit 1 child position (an integer value follows)
//     class name, object name      short strings (a length byte, then the characters)
//     property records             property path (short string, parts joined by "."), then a value
//     00                           end of properties
//     child object records
//     00                           end of children
// A value is a tag byte and its payload (ValueTag below).
//
// Writing a timer with its handler and a design position gives
//   06 "TTimer" 06 "Timer1" 07 "OnTimer" 07 0B "Timer1Timer" 04 "Left" 02 20 03 "Top" 02 48 00 00
// and ReadRootComponent / WriteRootComponent turn such records into
// components and back. Failures are the framework's exceptions: EReadError
// for a malformed stream, EClassNotFound, EComponentError for names; an
// error inside a property value is re-raised as EReadError
// "Error reading <object>.<property>: <message>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"

namespace sfx {

enum class ValueTag : uint8_t {
  Null = 0,
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,
  String = 6,
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LString = 12,
  Nil = 13,
  Collection = 14,
};

// The 80-bit x87 extended format, converted portably.
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

class TReader : public TFiler {
 public:
  explicit TReader(TStream& stream, int32_t bufferSize = 4096);
  // Puts the source's position just after the last byte consumed.
  ~TReader() override;

  // Reads one whole component stream into root.
  void ReadRootComponent(TComponent* root);
  // The components read, root first, for their loaded notifications.
  const std::vector<TComponent*>& ReadComponents() const { return read_; }

  // Typed reads.
  ValueTag ReadValue();
  ValueTag NextValue();
  bool EndOfList();
  void ReadListBegin();
  void ReadListEnd();
  int32_t ReadInteger();        // tags 2, 3, 4, sign-extended
  std::string ReadString();     // tags 6, 12
  std::string ReadIdent();      // tags 7, 8, 9, 13 ("False", "True", "nil")
  double ReadFloat();           // tag 5, or an integer
  bool ReadBoolean();           // tags 8, 9
  char ReadChar();              // tag 6 of length 1
  std::string ReadStr();        // a short string
  void Read(void* buffer, int32_t count);
  uint8_t ReadByte();
  void SkipValue();

  void DeclareValueProperty(const char* name, FilerProc<TReader> read, FilerProc<TWriter> write,
                            bool hasData) override;
  void DeclareByteBlockProperty(const char* name, FilerProc<TStream> read, FilerProc<TStream> write,
                                bool hasData) override;

 private:
  struct Fixup {
    TPersistent* instance;
    const PropInfo* prop;
    std::string name;
  };

  void ReadPrefix(uint8_t* flags, int32_t* position);
  void ReadObjectBody(TComponent* object);
  void ReadChild(TComponent* parent);
  void ReadProperty(TComponent* object);
  void ReadPropertyValue(TPersistent* instance, const PropInfo& prop);
  void ReadSet(const TypeInfo& type, int32_t* mask);
  void ReadCollection(TCollection* collection);
  void ReadCollectionItem(TPersistent* item);
  void ReadPropertyPath(TPersistent* instance, const std::string& path);
  void ResolveFixups();
  void FillBuffer();
  [[noreturn]] void InvalidValue();

  // Nesting of objects, lists and collections; a stream nested deeper than
  // kMaxDepth is refused, so that no input can exhaust the stack.
  struct Nesting {
    explicit Nesting(TReader& reader);
    ~Nesting() { --reader.depth_; }
    TReader& reader;
  };
  static constexpr int kMaxDepth = 200;
  int depth_ = 0;

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_;
  int32_t bufferPos_ = 0;
  int32_t bufferEnd_ = 0;
  std::vector<TComponent*> read_;
  std::vector<Fixup> fixups_;
  // While a property record is read: its name and whether a declaration took it.
  const std::string* propertyName_ = nullptr;
  bool declarationMatched_ = false;
};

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
  void WriteBoolean(bool value);
  void WriteFloat(double value);
  void WriteChar(char value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteName(const std::string& name);  // a short string, cut to 255 characters
  void WriteValue(ValueTag tag);
  void WriteSet(const TypeInfo& elementType, uint32_t mask);
  void WriteBinary(const void* data, int32_t count);
  void Write(const void* data, int32_t count);
  void WriteSignature();

  void DeclareValueProperty(const char* name, FilerProc<TReader> read, FilerProc<TWriter> write,
                            bool hasData) override;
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

// Reads one component stream into root and gives every component read its
// loaded notification.
void ReadComponent(TStream& stream, TComponent* root);
// Writes root and what it owns as one component stream.
void WriteComponent(TStream& stream, TComponent* root);

// The form read: for each class from instance's class up to (not including)
// stopAt, most basic first, the RCDATA resource named after the class in
// upper case is read into instance; then the loaded notifications. Fails with
// EResNotFound "Resource %s not found" when no class has a resource.
void InitInheritedComponent(TComponent* instance, const ClassInfo& stopAt);

}  // namespace sfx
