#include "fakes/fake_llm_runtime.h"

#include <fstream>

#include "runtime/hub/hub_cache.h"

namespace murvel::testing {

namespace {

class FakeSession : public llmcore::LlmSession {
public:
  FakeSession(FakeLlmRuntime* rt, std::string instructions, llm::GenerationParams params, llm::TemplateOptions options,
              bool forked)
      : rt_(rt), instructions_(std::move(instructions)), params_(params), options_(options), forked_(forked) {}
  std::shared_ptr<llmcore::LlmSession> fork() const override {
    return std::make_shared<FakeSession>(rt_, instructions_, params_, options_, true);
  }
  void setParams(const llm::GenerationParams& p) override { params_ = p; }
  void respond(std::string user, std::stop_token stop, std::function<void(std::optional<std::string>)> done) override {
    auto r = std::make_shared<FakeLlmRuntime::Request>();
    r->instructions = instructions_;
    r->params = params_;
    r->options = options_;
    r->user = std::move(user);
    r->forked = forked_;
    r->stop = stop;
    r->done = std::move(done);
    rt_->requests.push_back(r);
    if (rt_->autoAnswer) rt_->answer(rt_->requests.size() - 1, rt_->autoAnswer(*r));
  }
  void prefill(std::string userStart, std::stop_token stop) override {
    rt_->prefills.push_back({instructions_, std::move(userStart), forked_, stop});
  }

private:
  FakeLlmRuntime* rt_;
  std::string instructions_;
  llm::GenerationParams params_;
  llm::TemplateOptions options_;
  bool forked_;
};

class FakeContainer : public llmcore::LlmContainer {
public:
  explicit FakeContainer(FakeLlmRuntime* rt) : rt_(rt) {}
  std::shared_ptr<llmcore::LlmSession> newSession(std::string instructions, const llm::GenerationParams& params,
                                                  const llm::TemplateOptions& options) override {
    ++rt_->sessionsCreated;
    return std::make_shared<FakeSession>(rt_, std::move(instructions), params, options, false);
  }

private:
  FakeLlmRuntime* rt_;
};

}  // namespace

FakeLlmRuntime::FakeLlmRuntime(std::filesystem::path root) {
  folders_ = {root / "hub", root / "home-hub", root / "own", root / "downloaded-models.json", root / "model-pins.json"};
}

void FakeLlmRuntime::load(const llmcore::EngineModel& model, std::optional<std::filesystem::path> localFile,
                          std::function<void(double)> progress, std::function<void(LoadResult)> done) {
  loads.push_back({model, std::move(localFile), std::move(progress), std::move(done)});
}

void FakeLlmRuntime::finishLoad(std::size_t i, bool ok, const std::string& error) {
  LoadResult r;
  if (ok) r.container = std::make_shared<FakeContainer>(this);
  else r.error = error;
  loads.at(i).done(std::move(r));
}

void FakeLlmRuntime::answer(std::size_t i, std::optional<std::string> text) {
  auto& r = *requests.at(i);
  r.answered = true;
  r.done(std::move(text));
}

void FakeLlmRuntime::placeModel(LocalLLMEngineID engine, std::optional<std::uint64_t> size) {
  auto m = *llmcore::engineModel(engine);
  hub::HubCache cache(folders_.hubCache);
  const std::string blob(64, 'a' + static_cast<char>(engine));
  std::filesystem::create_directories(cache.blobPath(m.repository, blob).parent_path());
  {
    std::ofstream out(cache.blobPath(m.repository, blob), std::ios::binary);
    out << "gguf";
  }
  // Sparse file of the expected size.
  std::filesystem::resize_file(cache.blobPath(m.repository, blob), size.value_or(m.size.value_or(4)));
  const std::string commit(40, '1');
  cache.linkSnapshotFile(m.repository, commit, m.file, blob);
  cache.writeRef(m.repository, m.revision, commit);
  llmcore::recordDownload(m, folders_, folders_.hubCache, commit);
}

}  // namespace murvel::testing
