#include "runtime/hub/fake_hub.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace murvel::hub::testing {

namespace {

std::string digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += hex[out[i] >> 4];
    s += hex[out[i] & 15];
  }
  return s;
}

}  // namespace

std::string FakeHub::sha256(const std::string& s) { return digest(EVP_sha256(), s); }

std::string FakeHub::gitOid(const std::string& s) {
  std::string blob = "blob " + std::to_string(s.size());
  blob.push_back('\0');
  return digest(EVP_sha1(), blob + s);
}

FakeHub::FakeHub() {
  auto gate = [this](const std::string& name, httplib::Response& res) -> FakeRepo* {
    auto it = repos_.find(name);
    if (it == repos_.end()) {
      res.status = 404;
      res.set_header("X-Error-Code", "RepoNotFound");
      return nullptr;
    }
    if (it->second.gatedStatus) {
      res.status = it->second.gatedStatus;
      res.set_header("X-Error-Code", "GatedRepo");
      return nullptr;
    }
    return &it->second;
  };

  server_.Get(R"(/api/models/([^/]+)/([^/]+)/revision/([^/]+))",
              [this, gate](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                FakeRepo* r = gate(req.matches[1].str() + "/" + req.matches[2].str(), res);
                if (!r) return;
                res.set_content(nlohmann::json{{"id", req.matches[1].str()}, {"sha", r->commit}}.dump(),
                                "application/json");
              });

  server_.Get(R"(/api/models/([^/]+)/([^/]+)/tree/([^/]+))",
              [this, gate](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                std::string name = req.matches[1].str() + "/" + req.matches[2].str();
                FakeRepo* r = gate(name, res);
                if (!r) return;
                nlohmann::json all = nlohmann::json::array();
                all.push_back({{"type", "directory"}, {"path", "weights"}, {"oid", "x"}, {"size", 0}});
                for (auto& [path, f] : r->files) {
                  long long size = f.listedSize >= 0 ? f.listedSize : static_cast<long long>(f.content.size());
                  nlohmann::json e{{"type", "file"}, {"path", path}, {"size", f.lfs ? 134 : size},
                                   {"oid", f.listedGitOid.empty() ? gitOid(f.content) : f.listedGitOid}};
                  if (f.lfs)
                    e["lfs"] = {{"oid", f.listedSha256.empty() ? sha256(f.content) : f.listedSha256},
                                {"size", size},
                                {"pointerSize", 134}};
                  all.push_back(e);
                }
                for (auto& p : r->extraListedPaths)
                  all.push_back({{"type", "file"}, {"path", p}, {"size", 3}, {"oid", gitOid("bad")}});
                std::size_t from = req.has_param("cursor") ? std::stoul(req.get_param_value("cursor")) : 0;
                std::size_t count = r->pageSize > 0 ? static_cast<std::size_t>(r->pageSize) : all.size();
                nlohmann::json page = nlohmann::json::array();
                for (std::size_t i = from; i < all.size() && i < from + count; ++i) page.push_back(all[i]);
                if (from + count < all.size())
                  res.set_header("Link", "<" + endpoint() + "/api/models/" + name + "/tree/" + req.matches[3].str() +
                                             "?recursive=true&cursor=" + std::to_string(from + count) +
                                             ">; rel=\"next\"");
                res.set_content(page.dump(), "application/json");
              });

  auto serve = [this](const std::string& content, int cut, httplib::Response& res) {
    auto data = std::make_shared<std::string>(content);
    res.set_content_provider(data->size(), "application/octet-stream",
                             [data, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::size_t n = cut ? std::max<std::size_t>(1, length / 2) : length;
                               sink.write(data->data() + offset, n);
                               return cut == 0;
                             });
  };

  server_.Get(R"(/([^/]+)/([^/]+)/resolve/([^/]+)/(.+))",
              [this, gate, serve](const httplib::Request& req, httplib::Response& res) {
                std::unique_lock lock(mutex_);
                FakeRepo* r = gate(req.matches[1].str() + "/" + req.matches[2].str(), res);
                if (!r) return;
                auto it = r->files.find(req.matches[4].str());
                if (it == r->files.end() || req.matches[3].str() != r->commit) {
                  res.status = 404;
                  res.set_header("X-Error-Code", "EntryNotFound");
                  return;
                }
                FakeFile& f = it->second;
                if (f.status != 200) {
                  res.status = f.status;
                  return;
                }
                if (f.redirect) {
                  res.set_redirect("/cdn/" + req.matches[1].str() + "/" + req.matches[2].str() + "/" + it->first);
                  return;
                }
                ++downloads_;
                ranges_.push_back(req.get_header_value("Range"));
                int cut = f.cutTimes > 0 ? f.cutTimes-- : 0;
                serve(f.content, cut, res);
              });

  server_.Get(R"(/cdn/([^/]+)/([^/]+)/(.+))", [this, serve](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto& f = repos_[req.matches[1].str() + "/" + req.matches[2].str()].files[req.matches[3].str()];
    ++downloads_;
    ranges_.push_back(req.get_header_value("Range"));
    serve(f.content, 0, res);
  });

  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

FakeHub::~FakeHub() {
  server_.stop();
  thread_.join();
}

}  // namespace murvel::hub::testing
