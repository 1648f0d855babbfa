// An error of a desktop service: its domain, its numeric code and the German text shown
// to the user (what()).
#pragma once

#include <stdexcept>
#include <string>

namespace murvel {

class ServiceError : public std::runtime_error {
public:
  ServiceError(std::string domain, int code, const std::string& description)
      : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }

private:
  std::string domain_;
  int code_;
};

}  // namespace murvel

#include <exception>

#include "core/log.h"

namespace murvel {

// The technical reason of a failure for the log: the exception's type, and a service
// error's domain and code. Never its message, which may quote what the user said or wrote.
LogFields failureFields(const std::exception& e);

}  // namespace murvel
