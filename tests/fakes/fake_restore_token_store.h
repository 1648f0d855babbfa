// A restore-token store in memory that counts its writes.
#pragma once

#include <optional>
#include <string>

#include "platform/portal/remote_desktop.h"

namespace murvel::portal {

class FakeRestoreTokenStore : public RestoreTokenStore {
public:
  explicit FakeRestoreTokenStore(std::optional<std::string> token = std::nullopt) : token(std::move(token)) {}
  std::optional<std::string> load() override { return token; }
  void save(const std::string& t) override {
    token = t;
    ++saves;
  }
  std::optional<std::string> token;
  int saves = 0;
};

}  // namespace murvel::portal
