#include "kit/speech/parakeet_failure.h"

namespace quorvin {

namespace {

std::string describeValue(const ParakeetFailure::Value& v) {
  const std::string prefix = "quorvin.ParakeetFailure.";
  struct Visitor {
    const std::string& p;
    std::string operator()(const ParakeetFailure::NotEnoughSpace& s) const {
      return p + "notEnoughSpace(neededMB: " + std::to_string(s.neededMB) + ", freeMB: " + std::to_string(s.freeMB) + ")";
    }
    std::string operator()(const ParakeetFailure::DownloadFailed& s) const { return p + "downloadFailed(" + s.text + ")"; }
    std::string operator()(const ParakeetFailure::Unavailable& s) const { return p + "unavailable(" + s.text + ")"; }
    std::string operator()(const ParakeetFailure::LoadFailed& s) const { return p + "loadFailed(" + s.text + ")"; }
    std::string operator()(const ParakeetFailure::ModelMissing&) const { return p + "modelMissing"; }
  };
  return std::visit(Visitor{prefix}, v);
}

}  // namespace

ParakeetFailure::ParakeetFailure(Value v) : value_(std::move(v)), description_(describeValue(value_)) {}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace quorvin
