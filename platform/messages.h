// Every text the framework shows or raises, in one place.
#pragma once

namespace sfx::msg {

inline constexpr const char kStreamRead[] = "Stream read error";
inline constexpr const char kStreamWrite[] = "Stream write error";
inline constexpr const char kMemoryStreamOutOfMemory[] = "Out of memory while expanding memory stream";
inline constexpr const char kFOpen[] = "Cannot open file %s";
inline constexpr const char kResNotFound[] = "Resource %s not found";
inline constexpr const char kResDamaged[] = "Resource %s lies outside the program";
inline constexpr const char kInvalidStreamFormat[] = "Invalid stream format";
inline constexpr const char kClassNotFound[] = "Class %s not found";
inline constexpr const char kAncestorNotFound[] = "Ancestor for '%s' not found";
inline constexpr const char kInvalidName[] = "''%s'' is not a valid component name";
inline constexpr const char kDuplicateName[] = "A component named %s already exists";
inline constexpr const char kUnknownProperty[] = "Property does not exist";
inline constexpr const char kInvalidPropertyPath[] = "Invalid property path";
inline constexpr const char kReadOnlyProperty[] = "Property is read-only";
inline constexpr const char kInvalidPropertyValue[] = "Invalid property value";
inline constexpr const char kNestedTooDeeply[] = "Component stream nested too deeply";
inline constexpr const char kFieldClassMismatch[] = "Component %s is not of class %s";
// Filled with the component's name, or its class name when it has none, then the property path and
// the text of the caught exception.
inline constexpr const char kErrorReading[] = "Error reading %s.%s: %s";
// Takes the wanted name and a counter from 1: when Main is taken, the reader tries Main_1, then
// Main_2.
inline constexpr const char kUniqueNameFormat[] = "%s_%d";
inline constexpr const char kTempPathUnavailable[] = "Cannot find the temporary folder";
inline constexpr const char kControlParentCycle[] = "A control cannot have itself as its parent";
// The placeholder receives what() of the std::system_error.
inline constexpr const char kThreadStart[] = "Cannot start a thread: %s";

inline constexpr const char kApplicationErrorTitle[] = "Application Error";
inline constexpr const char kApplicationErrorFormat[] = "Exception %s in module %s at %p.\n%s%s";
inline constexpr const char kRuntimeErrorTitle[] = "Error";
inline constexpr const char kRuntimeErrorFormat[] = "Runtime error %d at %p";

}  // namespace sfx::msg
