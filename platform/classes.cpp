// The component model: class descriptions, TComponent and TCollection.
#include "platform/classes.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/reader.h"

namespace sfx {

// ---------------------------------------------------------------- names and types

bool SameText(std::string_view a, std::string_view b) {
  // Folds only the ASCII letters, so the result does not depend on the system's language; other
  // bytes must match exactly. NameHash has to fold the same way.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

namespace {
const char* const kBooleanNames[] = {"False", "True"};
// The list is built on first use, so a component registered while globals are still being
// initialised finds it ready.
std::vector<TComponent*>& Globals() {
  static std::vector<TComponent*> components;
  return components;
}
}  // namespace

const TypeInfo IntegerType{TypeKind::Integer, "Integer"};
const TypeInfo CharType{TypeKind::Char, "Char"};
const TypeInfo StringType{TypeKind::String, "string"};
const TypeInfo FloatType{TypeKind::Float, "Extended"};
const TypeInfo BooleanType{TypeKind::Enumeration, "Boolean", kBooleanNames};
const TypeInfo NotifyEventType{TypeKind::Method, "TNotifyEvent"};

// A name's position in the table is its ordinal: "TRUE" in BooleanType gives 1, an unknown name
// gives -1.
int EnumOrdinal(const TypeInfo& type, std::string_view name) {
  for (size_t i = 0; i < type.names.size(); ++i)
    if (SameText(type.names[i], name)) return int(i);
  return -1;
}

const char* EnumName(const TypeInfo& type, int32_t ordinal) {
  // The negative test comes first because the cast would turn -1 into a huge index. BooleanType
  // has names for 0 and 1 only, so 2 gives null.
  if (ordinal < 0 || size_t(ordinal) >= type.names.size()) return nullptr;
  return type.names[size_t(ordinal)];
}

// On failure the value is left untouched, so callers must look at the result before using it.
bool IdentToInt(const TypeInfo& type, std::string_view name, int32_t* value) {
  for (const IntIdent& ident : type.idents) {
    if (SameText(ident.name, name)) {
      *value = ident.value;
      return true;
    }
  }
  return false;
}

const char* IntToIdent(const TypeInfo& type, int32_t value) {
  for (const IntIdent& ident : type.idents)
    if (ident.value == value) return ident.name;
  return nullptr;
}

// Descriptions are compared by address, so each class needs exactly one ClassInfo. A class counts
// as inheriting from itself.
bool ClassInfo::InheritsFrom(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (c == &other) return true;
  return false;
}

// Lists the properties from the root class down, so that an inherited property has the same index
// in every descendant. For TPanel, Name and Tag come first at 0 and 1, Left to Height follow at 2
// to 5, and its own Align is 6.
std::vector<const PropInfo*> ClassInfo::Properties() const {
  std::vector<const ClassInfo*> chain;
  for (const ClassInfo* c = this; c; c = c->parent) chain.push_back(c);
  std::vector<const PropInfo*> list;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const PropInfo& prop : (*it)->props) {
      auto same = std::find_if(list.begin(), list.end(),
                               [&](const PropInfo* p) { return SameText(p->name, prop.name); });
      if (same != list.end())
        *same = &prop;  // a redeclaration keeps the ancestor's number
      else
        list.push_back(&prop);
    }
  }
  return list;
}

// Searches from the class upwards, so a redeclared property hides the ancestor's, in agreement
// with Properties.
const PropInfo* ClassInfo::FindProperty(std::string_view propName) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    for (const PropInfo& prop : c->props)
      if (SameText(prop.name, propName)) return &prop;
  return nullptr;
}

const MethodInfo* ClassInfo::FindMethod(std::string_view methodName) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    for (const MethodInfo& method : c->methods)
      if (SameText(method.name, methodName)) return &method;
  return nullptr;
}

// The reverse of FindMethod: it turns a handler's code pointer back into its description, or null
// if no class in the chain lists it.
const MethodInfo* ClassInfo::FindMethodByCode(void (*code)(TObject*, TObject*)) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    for (const MethodInfo& method : c->methods)
      if (method.code == code) return &method;
  return nullptr;
}

// The list holds bare pointers and the TComponent destructor does not clear them, so a registered
// component must be unregistered before it goes.
void RegisterGlobalComponent(TComponent* component) { Globals().push_back(component); }
void UnregisterGlobalComponent(TComponent* component) { std::erase(Globals(), component); }
const std::vector<TComponent*>& GlobalComponents() { return Globals(); }

// ---------------------------------------------------------------- TPersistent

const ClassInfo TPersistent::classInfo{.name = "TPersistent"};

// ---------------------------------------------------------------- TComponent

namespace {
const PropInfo kComponentProps[] = {
    NotStored(StrProp("Name", StrGet<&TComponent::Name>, StrSet<&TComponent::SetName>)),
    OrdProp("Tag", &IntegerType, OrdGet<&TComponent::Tag>, OrdSet<&TComponent::SetTag>, 0),
};
}  // namespace

// Only addresses are stored, so it does not matter which file's globals are initialised first.
const ClassInfo TComponent::classInfo{.name = "TComponent", .parent = &TPersistent::classInfo,
                                      .props = kComponentProps};

TComponent::TComponent(TComponent* owner) {
  if (owner) {
    // The name is still empty here, so the component enters the owner's list but not its name
    // index; SetName adds it there later.
    owner->Insert(this);
    if (owner->HasState(csDesigning)) SetState(csDesigning);
  }
}

TComponent::~TComponent() {
  SetState(csDestroying);
  // The owned components leave last first, each taken off the list before it
  // is destroyed; nothing looks names up in an owner that is going.
  named_.Clear();
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // With no owner set, the child's destructor does not call back into Remove on this
    // half-destroyed object.
    last->owner_ = nullptr;
    delete last;
  }
  if (owner_) owner_->Remove(this);
}

namespace {
// A hash of the name that SameText takes as equal: letters as capitals.
size_t NameHash(std::string_view name) {
  // This is 32-bit FNV-1a: xor in a byte, then multiply, with the product wrapping at 32 bits.
  uint32_t hash = 2166136261u;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    hash = (hash ^ uint8_t(c)) * 16777619u;
  }
  return hash;
}
// Marks a slot whose component was removed: a search goes on past it.
TComponent* Removed() { return reinterpret_cast<TComponent*>(uintptr_t(alignof(TComponent))); }
}  // namespace

// Builds the table anew from the live entries, which also drops the removed marks. The slot count
// passed by Add leaves enough room that the nested Add calls never start another rebuild.
void TComponent::NameIndex::Rehash(size_t slotCount) {
  std::vector<TComponent*> old;
  old.swap(slots_);
  slots_.assign(slotCount, nullptr);
  filled_ = names_ = 0;
  for (TComponent* c : old)
    if (c && c != Removed()) Add(c);
}

void TComponent::NameIndex::Add(TComponent* component) {
  // At most three quarters full, removed marks counted, so that every search
  // ends; rebuilt at least half empty, so that rebuilding is rare.
  if (4 * (filled_ + 1) > 3 * slots_.size()) {
    // With 16 slots the 12th entry still fits (48 is not above 48) and the 13th rebuilds. If all
    // 12 are names, 2 * 13 = 26 leads to 32 slots; if only 5 are names and the rest are marks, 2 *
    // 6 = 12 keeps the table at 16.
    size_t slotCount = 16;
    while (slotCount < 2 * (names_ + 1)) slotCount *= 2;
    Rehash(slotCount);
  }
  // The size is a power of two, so the mask does the work of a modulo and the search wraps round
  // to slot 0.
  const size_t mask = slots_.size() - 1;
  // Takes the first empty slot and does not look for an equal name; ValidateRename has to rule out
  // duplicates beforehand.
  for (size_t i = NameHash(component->name_) & mask;; i = (i + 1) & mask) {
    if (!slots_[i]) {
      slots_[i] = component;
      ++filled_;
      ++names_;
      return;
    }
  }
}

// Finds the slot through the component's present name, so it must run before that name changes.
void TComponent::NameIndex::Remove(const TComponent* component) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  for (size_t i = NameHash(component->name_) & mask; slots_[i]; i = (i + 1) & mask) {
    if (slots_[i] == component) {
      // An empty slot here would cut off names stored further along the same search. The mark
      // still lengthens searches, which is why filled_ does not go down.
      slots_[i] = Removed();
      --names_;
      return;
    }
  }
}

TComponent* TComponent::NameIndex::Find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  // The mark is tested first because it is not a real object and its name must not be read.
  for (size_t i = NameHash(name) & mask; slots_[i]; i = (i + 1) & mask)
    if (slots_[i] != Removed() && SameText(slots_[i]->name_, name)) return slots_[i];
  return nullptr;
}

void TComponent::NameIndex::Clear() {
  slots_.clear();
  filled_ = names_ = 0;
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  if (!component->name_.empty()) named_.Add(component);
}

void TComponent::Remove(TComponent* component) {
  // Components mostly leave in the reverse order of their coming: search from the end.
  const auto it = std::find(components_.rbegin(), components_.rend(), component);
  // A reverse iterator's base is one element further on, so next() is needed to erase the
  // component that was found.
  if (it != components_.rend()) components_.erase(std::next(it).base());
  component->owner_ = nullptr;
  if (!component->name_.empty()) named_.Remove(component);
  // Once the owner's destructor has come this far, the derived part that declares the fields is
  // already gone.
  if (HasState(csDestroying)) return;
  // A published field that refers to the component no longer does.
  for (const ClassInfo* c = &Class(); c; c = c->parent)
    for (const FieldInfo& field : c->fields)
      if (field.get(*this) == component) field.set(*this, nullptr);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  return named_.Find(name);
}

bool TComponent::IsValidIdent(std::string_view name) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !alpha(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// Throws without changing anything. The test against this lets a component change only the case of
// its own name, such as "panel1" to "Panel1"; an empty name is accepted for several components at
// once.
void TComponent::ValidateRename(const std::string& name) const {
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError(Format(msg::kInvalidName, name));
  if (owner_) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this) throw EComponentError(Format(msg::kDuplicateName, name));
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  ValidateRename(name);
  // The order matters: check first, so a refused name leaves all as it was, then leave the index
  // under the old name, and only then store the new one and enter it.
  if (owner_ && !name_.empty()) owner_->named_.Remove(this);
  name_ = name;
  if (owner_ && !name_.empty()) owner_->named_.Add(this);
}

void TComponent::SetDesigning(bool designing) {
  if (designing)
    SetState(csDesigning);
  else
    ClearState(csDesigning);
  for (TComponent* c : components_) c->SetDesigning(designing);
}

void TComponent::SetChildOrder(TComponent* child, int order) {
  auto it = std::find(components_.begin(), components_.end(), child);
  if (it == components_.end()) return;
  components_.erase(it);
  // Clamped after the removal, when the list is one shorter: with three components, order 5
  // becomes 2, which is the end.
  order = std::clamp(order, 0, int(components_.size()));
  components_.insert(components_.begin() + order, child);
}

void TComponent::Loaded() { ClearState(csLoading); }

void TComponent::GetChildren(std::vector<TComponent*>&, const TComponent*) const {}

void TComponent::DeclareExtraProperties(TFiler& filer) {
  filer.DeclareValueProperty("Left", Bind<&TComponent::ReadLeft>(this), LeftWriteSide(), designLeft_ != 0);
  filer.DeclareValueProperty("Top", Bind<&TComponent::ReadTop>(this), TopWriteSide(), designTop_ != 0);
}

void TComponent::ReadLeft(TReader& reader) { designLeft_ = int16_t(uint16_t(reader.ReadInteger())); }
void TComponent::ReadTop(TReader& reader) { designTop_ = int16_t(uint16_t(reader.ReadInteger())); }

// ---------------------------------------------------------------- collections

const ClassInfo TCollectionItem::classInfo{.name = "TCollectionItem", .parent = &TPersistent::classInfo};
const ClassInfo TCollection::classInfo{.name = "TCollection", .parent = &TPersistent::classInfo};

TCollection::~TCollection() { Clear(); }

TCollectionItem* TCollection::Add() {
  // The collection owns what the factory makes, and Clear deletes it.
  items_.push_back(factory_(this));
  return items_.back();
}

void TCollection::Clear() {
  for (TCollectionItem* item : items_) delete item;
  items_.clear();
}

}  // namespace sfx
