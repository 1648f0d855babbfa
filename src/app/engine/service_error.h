// The error a desktop service throws: its domain, a numeric code and the German text shown.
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
  std::string localizedDescription() const { return what(); }

private:
  std::string domain_;
  int code_;
};

}  // namespace murvel
