#pragma once
#include <stdexcept>
#include <string>

#include "platform/Platformapi.h"

// The base of the errors that the application object shows by their message.
class PLATFORM_API Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  std::string Message() const { return what(); }
};
