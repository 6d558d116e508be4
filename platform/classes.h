// TPersistent and TComponent: names, ownership, design position and state
// flags; and TCollection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "platform/typinfo.h"

namespace sfx {

class TFiler;
class TReader;
class TWriter;
class TStream;
template <class Arg>
struct FilerProc;

// Every streamable class carries its description and says which it is.
#define SFX_CLASS(Name)          \
 public:                         \
  static const ClassInfo classInfo; \
  const ClassInfo& Class() const override { return classInfo; }

class TPersistent : public TObject {
 public:
  static const ClassInfo classInfo;
  virtual const ClassInfo& Class() const { return classInfo; }
  const char* ClassName() const { return Class().name; }
  // Declares the values stored besides the published properties, one
  // declaration per value (TFiler::DeclareValueProperty and
  // DeclareByteBlockProperty).
  virtual void DeclareExtraProperties(TFiler& filer) { (void)filer; }
};

enum ComponentState : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDesigning = 1u << 3,
  csDestroying = 1u << 4,
};

class TComponent : public TPersistent {
  SFX_CLASS(TComponent)
 public:
  // The new component is added at the end of owner's components, and takes
  // on the owner's design mode.
  explicit TComponent(TComponent* owner);
  // Destroys the owned components, then leaves the owner.
  ~TComponent() override;

  const std::string& Name() const { return name_; }
  // The naming rules: the same name does nothing; a name that is neither
  // empty nor a valid identifier fails with EComponentError "''%s'' is not a
  // valid component name"; a name another component of the same owner has
  // (without regard to case) fails with "A component named %s already exists".
  virtual void SetName(const std::string& name);
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const { return components_[size_t(index)]; }
  // An owned component by name, without regard to case.
  TComponent* FindComponent(std::string_view name) const;

  bool HasState(uint32_t flags) const { return (state_ & flags) != 0; }
  void SetState(uint32_t flags) { state_ |= flags; }
  void ClearState(uint32_t flags) { state_ &= ~flags; }
  // Puts this component and every component it owns into design mode or out of it.
  void SetDesigning(bool designing);

  // The design position a form designer gives a component that is not a
  // control: two 16-bit halves.
  int16_t DesignLeft() const { return designLeft_; }
  int16_t DesignTop() const { return designTop_; }
  void SetDesignPosition(int16_t left, int16_t top) {
    designLeft_ = left;
    designTop_ = top;
  }

  // The reader's hooks: the parent a child record names (controls take it
  // as their parent window), and the loaded notification.
  virtual void SetParentComponent(TComponent* parent) { (void)parent; }
  // Moves child to position order among this component's children (the
  // child-position flag of a record); components that are not controls keep
  // their place among the components of their owner.
  virtual void SetChildOrder(TComponent* child, int order);
  virtual void Loaded();
  // The children the writer emits after this component's properties.
  virtual void GetChildren(std::vector<TComponent*>& children, const TComponent* root) const;
  virtual bool IsControl() const { return false; }

  void DeclareExtraProperties(TFiler& filer) override;

  static bool IsValidIdent(std::string_view name);

 protected:
  void ReadLeft(TReader& reader);
  void ReadTop(TReader& reader);
  // The write callbacks DeclareExtraProperties declares: WriteLeft and
  // WriteTop, or none in a program that only reads forms (filer_write_side.cpp).
  FilerProc<TWriter> LeftWriteSide();
  FilerProc<TWriter> TopWriteSide();
  void WriteLeft(TWriter& writer);
  void WriteTop(TWriter& writer);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  friend class TReader;
  void ValidateRename(const std::string& name) const;

  std::string name_;
  int32_t tag_ = 0;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  // The owned components that have a name, hashed by the name without regard
  // to case: adding, removing and finding a name take about the same time
  // however many components there are.
  class NameIndex {
   public:
    void Add(TComponent* component);
    void Remove(const TComponent* component);
    TComponent* Find(std::string_view name) const;
    void Clear();

   private:
    void Rehash(size_t slotCount);
    std::vector<TComponent*> slots_;  // a power of two in size, or empty
    size_t filled_ = 0;               // slots that are not empty: names and removed marks
    size_t names_ = 0;
  };
  NameIndex named_;
  uint32_t state_ = 0;
  int16_t designLeft_ = 0;
  int16_t designTop_ = 0;
};

// Components that other forms' streams may name, such as open forms.
void RegisterGlobalComponent(TComponent* component);
void UnregisterGlobalComponent(TComponent* component);
const std::vector<TComponent*>& GlobalComponents();

class TCollection;

class TCollectionItem : public TPersistent {
  SFX_CLASS(TCollectionItem)
 public:
  explicit TCollectionItem(TCollection* collection) : collection_(collection) {}
  TCollection* Collection() const { return collection_; }

 private:
  TCollection* collection_;
};

// A list of items of one class, held by a property and streamed as tag 14.
class TCollection : public TPersistent {
  SFX_CLASS(TCollection)
 public:
  using ItemFactory = TCollectionItem* (*)(TCollection* collection);
  explicit TCollection(ItemFactory factory) : factory_(factory) {}
  ~TCollection() override;
  TCollectionItem* Add();
  void Clear();
  int Count() const { return int(items_.size()); }
  TCollectionItem* Items(int index) const { return items_[size_t(index)]; }

 private:
  ItemFactory factory_;
  std::vector<TCollectionItem*> items_;
};

}  // namespace sfx
