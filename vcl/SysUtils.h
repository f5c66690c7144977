#pragma once
// The base class of every exception the component layer raises or reports.

#include <exception>

#include "vcl/UnicodeString.h"

class Exception : public std::exception {
 public:
  explicit Exception(const UnicodeString& message) : Message(message) {}
  const char* what() const noexcept override { return "Exception"; }

  UnicodeString Message;
};
