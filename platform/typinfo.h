// Class descriptions of the component model: published properties, fields,
// methods and class tables, one declarative table beside each streamable class.
//
// The reader and the writer know no concrete class: they walk these tables.
// A class declares
//
//   const ClassInfo TTimer::classInfo = {
//       .name = "TTimer", .parent = &TComponent::classInfo,
//       .props = kTimerProps, .factory = &CreateComponent<TTimer>};
//
// where kTimerProps lists its published properties in declaration order:
//
//   OrdProp("Enabled", &BooleanType, OrdGet<&TTimer::Enabled>, OrdSet<&TTimer::SetEnabled>, 1)
//
// Name-index order is the declaration order, an ancestor's properties first;
// a property declared again by a descendant keeps the ancestor's number and
// the descendant's declaration is the one used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sfx {

class TObject;
class TPersistent;
class TComponent;
struct ClassInfo;

enum class TypeKind : uint8_t { Integer, Char, Enumeration, Float, String, Set, Class, Method };

struct IntIdent {
  int32_t value;
  const char* name;
};

// A property's type.
struct TypeInfo {
  TypeKind kind;
  const char* name;
  std::span<const char* const> names{};    // Enumeration: value names by ordinal
  const TypeInfo* element = nullptr;      // Set: the element enumeration
  std::span<const IntIdent> idents{};      // Integer: names of values (colours)
  const ClassInfo* classType = nullptr;   // Class: the class of the object
};

// The no-default marker: a property declared without a default.
inline constexpr int32_t kNoDefault = INT32_MIN;

// An event handler: a method's code bound to an object.
struct TMethod {
  void (*code)(TObject* self, TObject* sender) = nullptr;
  TObject* data = nullptr;
  explicit operator bool() const { return code != nullptr; }
  void operator()(TObject* sender) const {
    if (code) code(data, sender);
  }
};
using TNotifyEvent = TMethod;

enum class StoredKind : uint8_t { Always, Never, Function };

struct PropInfo {
  const char* name;
  const TypeInfo* type;
  // Accessors by kind; the setter of a read-only property is null.
  int32_t (*getOrd)(const TPersistent&) = nullptr;  // Integer, Char, Enumeration, Set (as mask)
  void (*setOrd)(TPersistent&, int32_t) = nullptr;
  std::string (*getStr)(const TPersistent&) = nullptr;
  void (*setStr)(TPersistent&, const std::string&) = nullptr;
  double (*getFloat)(const TPersistent&) = nullptr;
  void (*setFloat)(TPersistent&, double) = nullptr;
  TPersistent* (*getObj)(const TPersistent&) = nullptr;  // Class
  void (*setObj)(TPersistent&, TPersistent*) = nullptr;
  TMethod (*getMethod)(const TPersistent&) = nullptr;  // Method
  void (*setMethod)(TPersistent&, const TMethod&) = nullptr;
  int32_t defaultValue = kNoDefault;
  StoredKind stored = StoredKind::Always;
  bool (*storedFn)(const TPersistent&) = nullptr;

  bool HasSetter() const { return setOrd || setStr || setFloat || setObj || setMethod; }
  bool IsStored(const TPersistent& object) const {
    return stored == StoredKind::Always || (stored == StoredKind::Function && storedFn(object));
  }
};

// A published field: a reference from the root to a component it owns.
struct FieldInfo {
  const char* name;
  const ClassInfo* classType;
  TComponent* (*get)(const TPersistent&);
  void (*set)(TPersistent&, TComponent*);
};

// A published method: an event handler the stream can name.
struct MethodInfo {
  const char* name;
  void (*code)(TObject* self, TObject* sender);
};

struct ClassInfo {
  const char* name;
  const ClassInfo* parent = nullptr;
  std::span<const PropInfo> props{};
  std::span<const FieldInfo> fields{};
  std::span<const MethodInfo> methods{};
  std::span<const ClassInfo* const> classTable{};
  TComponent* (*factory)(TComponent* owner) = nullptr;

  bool InheritsFrom(const ClassInfo& other) const;
  // Published properties in name-index order.
  std::vector<const PropInfo*> Properties() const;
  // Case-insensitive lookup, the class's own properties before its ancestors'.
  const PropInfo* FindProperty(std::string_view propName) const;
  // Case-insensitive lookup of a published method in this class and its ancestors.
  const MethodInfo* FindMethod(std::string_view methodName) const;
  const MethodInfo* FindMethodByCode(void (*code)(TObject*, TObject*)) const;
};

bool SameText(std::string_view a, std::string_view b);

// Names of enumeration values and integer constants.
int EnumOrdinal(const TypeInfo& type, std::string_view name);  // -1 when unknown
const char* EnumName(const TypeInfo& type, int32_t ordinal);   // nullptr when out of range
bool IdentToInt(const TypeInfo& type, std::string_view name, int32_t* value);
const char* IntToIdent(const TypeInfo& type, int32_t value);   // nullptr when unnamed

// The built-in types.
extern const TypeInfo IntegerType;
extern const TypeInfo CharType;
extern const TypeInfo StringType;
extern const TypeInfo FloatType;
extern const TypeInfo BooleanType;
extern const TypeInfo NotifyEventType;

// ---------------------------------------------------------------- accessor adapters

namespace detail {
template <class>
struct MemberClass;
template <class C, class R, class... A>
struct MemberClass<R (C::*)(A...) const> {
  using type = C;
};
template <class C, class R, class... A>
struct MemberClass<R (C::*)(A...)> {
  using type = C;
};
template <class C, class R, class... A>
struct MemberClass<R (C::*)(A...) const noexcept> {
  using type = C;
};
template <class C, class R>
struct MemberClass<R C::*> {
  using type = C;
};
template <class>
struct SetterArg;
template <class C, class A>
struct SetterArg<void (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};
template <auto M>
using ClassOf = typename MemberClass<decltype(M)>::type;
}  // namespace detail

template <auto Get>
int32_t OrdGet(const TPersistent& o) {
  return static_cast<int32_t>((static_cast<const detail::ClassOf<Get>&>(o).*Get)());
}
template <auto Set>
void OrdSet(TPersistent& o, int32_t v) {
  using C = detail::ClassOf<Set>;
  (static_cast<C&>(o).*Set)(static_cast<typename detail::SetterArg<decltype(Set)>::type>(v));
}
template <auto Get>
std::string StrGet(const TPersistent& o) {
  return (static_cast<const detail::ClassOf<Get>&>(o).*Get)();
}
template <auto Set>
void StrSet(TPersistent& o, const std::string& v) {
  (static_cast<detail::ClassOf<Set>&>(o).*Set)(v);
}
template <auto Get>
double FloatGet(const TPersistent& o) {
  return static_cast<double>((static_cast<const detail::ClassOf<Get>&>(o).*Get)());
}
template <auto Set>
void FloatSet(TPersistent& o, double v) {
  (static_cast<detail::ClassOf<Set>&>(o).*Set)(v);
}
template <auto Get>
TPersistent* ObjGet(const TPersistent& o) {
  return (static_cast<const detail::ClassOf<Get>&>(o).*Get)();
}
template <auto Set>
void ObjSet(TPersistent& o, TPersistent* v) {
  using C = detail::ClassOf<Set>;
  (static_cast<C&>(o).*Set)(static_cast<typename detail::SetterArg<decltype(Set)>::type>(v));
}
template <auto Get>
TMethod MethodGet(const TPersistent& o) {
  return (static_cast<const detail::ClassOf<Get>&>(o).*Get)();
}
template <auto Set>
void MethodSet(TPersistent& o, const TMethod& v) {
  (static_cast<detail::ClassOf<Set>&>(o).*Set)(v);
}
// Published fields: a data member pointer of the root class.
template <auto Field>
TComponent* FieldGet(const TPersistent& o) {
  return (static_cast<const detail::ClassOf<Field>&>(o).*Field);
}
template <auto Field>
void FieldSet(TPersistent& o, TComponent* c) {
  using C = detail::ClassOf<Field>;
  using F = std::remove_reference_t<decltype(std::declval<C&>().*Field)>;
  (static_cast<C&>(o).*Field) = static_cast<F>(c);
}
// Published methods: a member function taking the sender.
template <auto Method>
void MethodCode(TObject* self, TObject* sender) {
  (static_cast<detail::ClassOf<Method>*>(self)->*Method)(sender);
}

template <class T>
TComponent* CreateComponent(TComponent* owner) {
  return new T(owner);
}

// Property declarations.
constexpr PropInfo OrdProp(const char* name, const TypeInfo* type, int32_t (*get)(const TPersistent&),
                           void (*set)(TPersistent&, int32_t), int32_t defaultValue = kNoDefault,
                           bool (*stored)(const TPersistent&) = nullptr) {
  PropInfo p{name, type};
  p.getOrd = get;
  p.setOrd = set;
  p.defaultValue = defaultValue;
  if (stored) {
    p.stored = StoredKind::Function;
    p.storedFn = stored;
  }
  return p;
}
constexpr PropInfo StrProp(const char* name, std::string (*get)(const TPersistent&),
                           void (*set)(TPersistent&, const std::string&),
                           bool (*stored)(const TPersistent&) = nullptr) {
  PropInfo p{name, &StringType};
  p.getStr = get;
  p.setStr = set;
  if (stored) {
    p.stored = StoredKind::Function;
    p.storedFn = stored;
  }
  return p;
}
constexpr PropInfo FloatProp(const char* name, double (*get)(const TPersistent&), void (*set)(TPersistent&, double)) {
  PropInfo p{name, &FloatType};
  p.getFloat = get;
  p.setFloat = set;
  return p;
}
constexpr PropInfo ObjProp(const char* name, const TypeInfo* type, TPersistent* (*get)(const TPersistent&),
                           void (*set)(TPersistent&, TPersistent*),
                           bool (*stored)(const TPersistent&) = nullptr) {
  PropInfo p{name, type};
  p.getObj = get;
  p.setObj = set;
  if (stored) {
    p.stored = StoredKind::Function;
    p.storedFn = stored;
  }
  return p;
}
constexpr PropInfo EventProp(const char* name, TMethod (*get)(const TPersistent&),
                             void (*set)(TPersistent&, const TMethod&)) {
  PropInfo p{name, &NotifyEventType};
  p.getMethod = get;
  p.setMethod = set;
  return p;
}
constexpr PropInfo NotStored(PropInfo p) {
  p.stored = StoredKind::Never;
  return p;
}

}  // namespace sfx
