// The framework's exception classes: one root, thin subclasses named as the error reports show them.
#pragma once

#include <exception>
#include <string>

namespace sfx {

// Root of every error the system raises. The class name is what the
// "Application Error" report names; the message is shown as it stands.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message)
      : message_(std::move(message)), address_(__builtin_return_address(0)) {}
  const std::string& Message() const { return message_; }
  virtual const char* ClassName() const { return "Exception"; }
  const char* what() const noexcept override { return message_.c_str(); }
  // Where in the code the error was raised, for the start-up failure report.
  const void* Address() const { return address_; }

 private:
  std::string message_;
  const void* address_;
};

#define SFX_DECLARE_EXCEPTION(Name, Base)                      \
  class Name : public Base {                                   \
   public:                                                     \
    using Base::Base;                                          \
    const char* ClassName() const override { return #Name; }   \
  }

SFX_DECLARE_EXCEPTION(EAbort, Exception);
SFX_DECLARE_EXCEPTION(EStreamError, Exception);
SFX_DECLARE_EXCEPTION(EFOpenError, EStreamError);
SFX_DECLARE_EXCEPTION(EFilerError, EStreamError);
SFX_DECLARE_EXCEPTION(EReadError, EFilerError);
SFX_DECLARE_EXCEPTION(EWriteError, EFilerError);
SFX_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
SFX_DECLARE_EXCEPTION(EResNotFound, Exception);
SFX_DECLARE_EXCEPTION(EComponentError, Exception);
SFX_DECLARE_EXCEPTION(EInvalidOperation, Exception);

// printf-style formatting of a message text: each %s, %d or %p takes the next
// argument as it stands.
std::string Format(const char* format, const std::string& a);
std::string Format(const char* format, const std::string& a, const std::string& b);
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c);
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e);
std::string Format(const char* format, const std::string& a, int b);

// A code address as the reports show it: eight upper-case hexadecimal digits
// of its low 32 bits.
std::string AddressText(const void* address);
// The runtime's report of an error that is no exception, titled "Error":
// "Runtime error <number> at <address>".
std::string RuntimeErrorText(int number, const void* address);

}  // namespace sfx
