// TReader: component streams (see filer.h) into components, and the form
// read from its resources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/filer.h"

namespace sfx {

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
  int32_t ReadInteger();     // tags 2, 3, 4, sign-extended
  std::string ReadString();  // tags 6, 12
  std::string ReadIdent();   // tags 7, 8, 9, 13 ("False", "True", "nil")
  double ReadFloat();        // tag 5, or an integer
  char ReadChar();           // tag 6 of length 1
  std::string ReadStr();     // a short string
  // A byte block's head (tag 10 and its length): the length, never negative.
  int32_t ReadBinaryHead();
  void Read(void* buffer, int32_t count);
  uint8_t ReadByte();
  void SkipValue();

  void DeclareValueProperty(const char* name, FilerProc<TReader> read, FilerProc<TWriter> write, bool hasData) override;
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

// Reads one component stream into root and gives every component read its
// loaded notification.
void ReadComponent(TStream& stream, TComponent* root);
// The form read: for each class from instance's class up to (not including)
// stopAt, most basic first, the RCDATA resource named after the class in
// upper case is read into instance; then the loaded notifications. Fails with
// EResNotFound "Resource %s not found" when no class has a resource.
void InitInheritedComponent(TComponent* instance, const ClassInfo& stopAt);

}  // namespace sfx
