#include "app/services/service_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace murvel {

LogFields failureFields(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  LogFields fields{{"error", status == 0 && name ? std::string(name.get()) : std::string(mangled)}};
  if (const auto* service = dynamic_cast<const ServiceError*>(&e)) {
    fields.emplace_back("domain", service->domain());
    fields.emplace_back("code", std::to_string(service->code()));
  }
  return fields;
}

}  // namespace murvel
