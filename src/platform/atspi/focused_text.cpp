#include "platform/atspi/focused_text.h"

#include <atspi/atspi-constants.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"

namespace murvel::atspi {

namespace {

constexpr uint64_t kCallTimeoutUs = 800'000;  // each D-Bus call to an application
constexpr size_t kMaxNodes = 4000;            // a walk looks at no more accessibles
constexpr int kMaxChildren = 400;             // a longer child list is a list or table, not a form
constexpr milliseconds kWalkBudget{1500};     // and gives up after this long

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr int kMaxDepth = 64;  // a deeper parent chain is a loop

struct Message {
  sd_bus_message* m = nullptr;
  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() { sd_bus_message_unref(m); }
};

// One accessible object: the application's name on the accessibility bus and its path.
struct Node {
  std::string bus;
  std::string path;
};

bool hasState(const std::vector<uint32_t>& words, AtspiStateType state) {
  const auto bit = static_cast<unsigned>(state);
  return bit / 32 < words.size() && (words[bit / 32] >> (bit % 32)) & 1u;
}

}  // namespace

// AT-SPI is spoken over the accessibility bus directly, with one sd-bus connection that
// only the worker thread touches. libatspi is not used: it attaches the direct connections
// it opens to GTK applications to the process's default GLib context, which the GUI thread
// dispatches, and the two threads then deadlock inside libdbus.
struct FocusedText::Worker {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::thread thread;
  // Accessibles handed out as FieldRefs; touched only on the worker thread.
  std::map<uint64_t, Node> fields;
  uint64_t nextId = 1;
  sd_bus* bus = nullptr;
  std::map<std::string, int> pids;  // unique bus name -> process, asked once per name

  Worker() { thread = std::thread([this] { run(); }); }

  void post(std::function<void()> job) {
    std::lock_guard g(m);
    jobs.push_back(std::move(job));
    cv.notify_one();
  }

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock g(m);
        cv.wait(g, [&] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }

  // Runs `fn` on the worker and waits at most `timeout` for its answer. An answer that
  // comes after the caller gave up is handed to `discard` on the worker (a field that
  // was registered for nobody is released again).
  template <typename T>
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    std::optional<T> value;
  };

  template <typename T>
  std::optional<T> call(std::function<std::optional<T>()> fn, milliseconds timeout,
                        std::function<void(T&)> discard = nullptr) {
    auto pending = std::make_shared<Pending<T>>();
    post([this, pending, fn = std::move(fn), discard = std::move(discard)] {
      {
        std::lock_guard g(pending->m);
        // A caller that gave up (the worker was stuck in a hung application) needs no answer.
        if (pending->abandoned) return;
      }
      std::optional<T> value = fn();
      std::unique_lock g(pending->m);
      if (pending->abandoned) {
        g.unlock();
        if (value && discard) discard(*value);
        return;
      }
      pending->value = std::move(value);
      pending->done = true;
      pending->cv.notify_all();
    });
    std::unique_lock g(pending->m);
    if (!pending->cv.wait_for(g, timeout, [&] { return pending->done; })) {
      pending->abandoned = true;
      return std::nullopt;
    }
    return std::move(pending->value);
  }

  static std::optional<std::string> busAddress() {
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return std::string(env);
    sd_bus* session = nullptr;
    if (sd_bus_open_user(&session) < 0) return std::nullopt;
    std::optional<std::string> address;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    Message reply;
    if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error,
                           &reply.m, "") >= 0) {
      const char* a = nullptr;
      if (sd_bus_message_read(reply.m, "s", &a) >= 0 && a && *a) address = std::string(a);
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(session);
    return address;
  }

  // The accessibility bus, opened on first use and again after it broke.
  sd_bus* connection() {
    if (bus && sd_bus_is_open(bus) > 0) return bus;
    if (bus) {
      sd_bus_flush_close_unref(bus);
      bus = nullptr;
      pids.clear();
    }
    const auto address = busAddress();
    if (!address) return nullptr;
    sd_bus* b = nullptr;
    if (sd_bus_new(&b) < 0) return nullptr;
    if (sd_bus_set_address(b, address->c_str()) < 0 || sd_bus_set_bus_client(b, 1) < 0 || sd_bus_start(b) < 0) {
      sd_bus_flush_close_unref(b);
      return nullptr;
    }
    bus = b;
    return bus;
  }

  // Calls `member` on `node`; false on an error or no answer within the call timeout.
  template <typename... Args>
  bool callOn(const Node& node, const char* interface, const char* member, Message& reply, const char* types = "",
              Args... args) {
    sd_bus* b = connection();
    if (!b) return false;
    Message call;
    if (sd_bus_message_new_method_call(b, &call.m, node.bus.c_str(), node.path.c_str(), interface, member) < 0)
      return false;
    if (*types && sd_bus_message_append(call.m, types, args...) < 0) return false;
    return sd_bus_call(b, call.m, kCallTimeoutUs, nullptr, &reply.m) >= 0;
  }

  std::optional<std::vector<uint32_t>> stateOf(const Node& node) {
    Message reply;
    if (!callOn(node, kAccessible, "GetState", reply)) return std::nullopt;
    const void* data = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(reply.m, 'u', &data, &size) < 0) return std::nullopt;
    const auto* words = static_cast<const uint32_t*>(data);
    return std::vector<uint32_t>(words, words + size / sizeof(uint32_t));
  }

  std::optional<int> intProperty(const Node& node, const char* interface, const char* name) {
    Message reply;
    if (!callOn(node, "org.freedesktop.DBus.Properties", "Get", reply, "ss", interface, name)) return std::nullopt;
    int32_t value = 0;
    if (sd_bus_message_read(reply.m, "v", "i", &value) < 0) return std::nullopt;
    return value;
  }

  std::optional<std::vector<Node>> childrenOf(const Node& node) {
    Message reply;
    if (!callOn(node, kAccessible, "GetChildren", reply)) return std::nullopt;
    std::vector<Node> children;
    if (sd_bus_message_enter_container(reply.m, 'a', "(so)") < 0) return std::nullopt;
    const char* name = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.m, "(so)", &name, &path) > 0) {
      // An empty name means the child lives in the same application.
      children.push_back(Node{name && *name ? name : node.bus, path ? path : ""});
    }
    return children;
  }

  std::optional<int> processOf(const std::string& busName) {
    if (auto it = pids.find(busName); it != pids.end()) return it->second;
    sd_bus* b = connection();
    if (!b) return std::nullopt;
    Message reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(b, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", &error, &reply.m, "s", busName.c_str());
    sd_bus_error_free(&error);
    uint32_t pid = 0;
    if (r < 0 || sd_bus_message_read(reply.m, "u", &pid) < 0) return std::nullopt;
    pids[busName] = static_cast<int>(pid);
    return static_cast<int>(pid);
  }

  // Depth-first search for the accessible with the focused state below `node`.
  std::optional<Node> findFocused(const Node& node, bool mustShow, size_t& visited,
                                  std::chrono::steady_clock::time_point deadline) {
    if (visited++ > kMaxNodes || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    auto state = stateOf(node);
    if (!state) return std::nullopt;
    if (hasState(*state, ATSPI_STATE_FOCUSED)) return node;
    // Hidden windows and panes cannot hold the focus the user sees.
    if (mustShow && !hasState(*state, ATSPI_STATE_SHOWING)) return std::nullopt;
    const auto count = intProperty(node, kAccessible, "ChildCount");
    if (!count || *count <= 0 || *count > kMaxChildren) return std::nullopt;
    const auto children = childrenOf(node);
    if (!children) return std::nullopt;
    for (const Node& child : *children) {
      if (child.path.empty() || child.path == "/org/a11y/atspi/null") continue;
      if (auto found = findFocused(child, true, visited, deadline)) return found;
    }
    return std::nullopt;
  }

  // The focused accessible of the desktop, searched first in the application of `pidHint`.
  // Without `searchOthers`, an active window whose program serves no AT-SPI has no field.
  std::optional<Node> focused(std::optional<int> pidHint, bool searchOthers) {
    const auto apps = childrenOf(Node{kRegistry, kRootPath});
    if (!apps) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kWalkBudget;
    const int own = static_cast<int>(::getpid());
    std::vector<const Node*> first, others;
    for (const Node& app : *apps) {
      const std::optional<int> pid = processOf(app.bus);
      // This process's own fields are answered by its GUI thread, which may be the one
      // waiting for this walk.
      if (pid == own) continue;
      (pidHint && pid == pidHint ? first : others).push_back(&app);
    }
    if (pidHint && !searchOthers) others.clear();
    size_t visited = 0;
    for (const auto* list : {&first, &others}) {
      for (const Node* app : *list) {
        if (auto found = findFocused(*app, false, visited, deadline)) return found;
      }
    }
    return std::nullopt;
  }

  // Password by role; `known` false when the role could not be read.
  bool isPassword(const Node& node, bool& known) {
    Message reply;
    uint32_t role = 0;
    known = callOn(node, kAccessible, "GetRole", reply) && sd_bus_message_read(reply.m, "u", &role) >= 0;
    return known && role == ATSPI_ROLE_PASSWORD_TEXT;
  }

  std::optional<std::string> textRange(const Node& node, int start, int end) {
    Message reply;
    if (!callOn(node, kText, "GetText", reply, "ii", start, end)) return std::nullopt;
    const char* s = nullptr;
    if (sd_bus_message_read(reply.m, "s", &s) < 0) return std::nullopt;
    return std::string(s ? s : "");
  }

  std::optional<std::string> textOf(const Node& node, size_t maxCharacters) {
    const auto count = intProperty(node, kText, "CharacterCount");
    // Code points never fewer than grapheme clusters; a cluster rarely has more than four.
    if (!count || *count < 0 || static_cast<size_t>(*count) > 4 * maxCharacters) return std::nullopt;
    auto value = textRange(node, 0, *count);
    if (!value || text::graphemeLength(*value) > maxCharacters) return std::nullopt;
    return value;
  }

  std::optional<std::string> stringProperty(const Node& node, const char* interface, const char* name) {
    Message reply;
    if (!callOn(node, "org.freedesktop.DBus.Properties", "Get", reply, "ss", interface, name)) return std::nullopt;
    const char* value = nullptr;
    if (sd_bus_message_read(reply.m, "v", "s", &value) < 0 || !value) return std::nullopt;
    return std::string(value);
  }

  std::optional<Node> parentOf(const Node& node) {
    Message reply;
    if (!callOn(node, "org.freedesktop.DBus.Properties", "Get", reply, "ss", kAccessible, "Parent")) {
      return std::nullopt;
    }
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(reply.m, "v", "(so)", &name, &path) < 0 || !path) return std::nullopt;
    return Node{name && *name ? name : node.bus, path};
  }

  // The top-level accessible (window) above `node`: the last one before the application.
  std::optional<Node> windowOf(const Node& node) {
    Node at = node;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      auto parent = parentOf(at);
      if (!parent || parent->path == "/org/a11y/atspi/null") return std::nullopt;
      if (parent->path == kRootPath) return at;
      at = std::move(*parent);
    }
    return std::nullopt;
  }

  bool insertAt(const Node& node, const std::string& text) {
    const auto caret = intProperty(node, kText, "CaretOffset");
    if (!caret || *caret < 0) return false;
    // The length is in characters (code points).
    int32_t length = 0;
    for (unsigned char c : text) length += (c & 0xC0) != 0x80;
    Message reply;
    int ok = 0;
    return callOn(node, kEditableText, "InsertText", reply, "isi", static_cast<int32_t>(*caret), text.c_str(), length) &&
           sd_bus_message_read(reply.m, "b", &ok) >= 0 && ok;
  }

  std::optional<std::string> selectionOf(const Node& node) {
    Message n;
    int32_t selections = 0;
    if (!callOn(node, kText, "GetNSelections", n) || sd_bus_message_read(n.m, "i", &selections) < 0 ||
        selections < 1)
      return std::nullopt;
    Message range;
    int32_t start = 0, end = 0;
    if (!callOn(node, kText, "GetSelection", range, "i", 0) || sd_bus_message_read(range.m, "ii", &start, &end) < 0 ||
        end <= start)
      return std::nullopt;
    return textRange(node, start, end);
  }
};

FocusedText& FocusedText::shared() {
  // Never destroyed: the worker may be inside a call to a hung application at exit.
  static FocusedText* instance = new FocusedText();
  return *instance;
}

// Deliberately never joined: the worker may sit in a call to a hung application, and
// shutdown must not wait for that.
FocusedText::FocusedText() : worker_(new Worker()) { worker_->thread.detach(); }

std::optional<FocusedField> FocusedText::focusedField(std::optional<int> pidHint, milliseconds timeout) {
  Worker* w = worker_;
  return w->call<FocusedField>(
      [w, pidHint]() -> std::optional<FocusedField> {
        auto a = w->focused(pidHint, true);
        if (!a) return std::nullopt;
        FocusedField field;
        field.isPassword = w->isPassword(*a, field.roleKnown);
        field.pid = w->processOf(a->bus).value_or(0);
        field.ref.id = w->nextId++;
        w->fields[field.ref.id] = std::move(*a);
        return field;
      },
      timeout,
      [w](FocusedField& late) {
        w->fields.erase(late.ref.id);
      });
}

std::optional<std::string> FocusedText::value(FieldRef field, size_t maxCharacters, milliseconds timeout) {
  Worker* w = worker_;
  return w->call<std::string>(
      [w, field, maxCharacters]() -> std::optional<std::string> {
        auto it = w->fields.find(field.id);
        if (it == w->fields.end()) return std::nullopt;
        bool known = false;
        // Checked at every read: a field can turn into a password field.
        if (w->isPassword(it->second, known) || !known) return std::nullopt;
        return w->textOf(it->second, maxCharacters);
      },
      timeout);
}

std::optional<std::string> FocusedText::selectedText(std::optional<int> pidHint, milliseconds timeout) {
  Worker* w = worker_;
  return w->call<std::string>(
      [w, pidHint]() -> std::optional<std::string> {
        auto a = w->focused(pidHint, true);
        if (!a) return std::nullopt;
        bool known = false;
        // A field whose role cannot be read may be a password field.
        if (w->isPassword(*a, known) || !known) return std::nullopt;
        return w->selectionOf(*a);
      },
      timeout);
}

bool FocusedText::focusedFieldIsPassword(std::optional<int> pidHint, milliseconds timeout) {
  Worker* w = worker_;
  return w
      ->call<bool>(
          [w, pidHint]() -> std::optional<bool> {
            // Only the active window's program can hold the field the paste goes to.
            auto a = w->focused(pidHint, false);
            if (!a) return false;
            bool known = false;
            return w->isPassword(*a, known);
          },
          timeout)
      .value_or(false);
}

std::optional<std::string> FocusedText::textBeforeCaret(std::optional<int> pidHint, size_t maxCharacters,
                                                        milliseconds timeout) {
  Worker* w = worker_;
  return w->call<std::string>(
      [w, pidHint, maxCharacters]() -> std::optional<std::string> {
        // Only the active window's program can hold the field the text goes to.
        auto a = w->focused(pidHint, !pidHint);
        if (!a) return std::nullopt;
        bool known = false;
        if (w->isPassword(*a, known) || !known) return std::nullopt;
        const auto caret = w->intProperty(*a, kText, "CaretOffset");
        if (!caret || *caret < 0) return std::nullopt;
        const int start = std::max(0, *caret - static_cast<int>(maxCharacters));
        return w->textRange(*a, start, *caret);
      },
      timeout);
}

bool FocusedText::insertAtCaret(const std::string& text, milliseconds timeout) {
  Worker* w = worker_;
  return w
      ->call<bool>(
          [w, text]() -> std::optional<bool> {
            auto a = w->focused(std::nullopt, true);
            if (!a) return false;
            bool known = false;
            // A password field takes no dictated text, and one of unknown role may be one.
            if (w->isPassword(*a, known) || !known) return false;
            return w->insertAt(*a, text);
          },
          timeout)
      .value_or(false);
}

std::optional<FocusedText::FocusedApplication> FocusedText::focusedApplication(milliseconds timeout) {
  Worker* w = worker_;
  return w->call<FocusedApplication>(
      [w]() -> std::optional<FocusedApplication> {
        auto a = w->focused(std::nullopt, true);
        if (!a) return std::nullopt;
        FocusedApplication app;
        app.pid = w->processOf(a->bus).value_or(0);
        app.name = w->stringProperty(Node{a->bus, kRootPath}, kAccessible, "Name").value_or("");
        if (auto window = w->windowOf(*a)) app.windowTitle = w->stringProperty(*window, kAccessible, "Name");
        return app;
      },
      timeout);
}

bool FocusedText::registryAnswers(milliseconds timeout) {
  Worker* w = worker_;
  return w->call<bool>([w]() -> std::optional<bool> { return w->childrenOf(Node{kRegistry, kRootPath}).has_value(); },
                       timeout)
      .value_or(false);
}

void FocusedText::release(FieldRef field) {
  Worker* w = worker_;
  w->post([w, field] { w->fields.erase(field.id); });
}

std::optional<size_t> FocusedText::heldFieldCount(milliseconds timeout) {
  Worker* w = worker_;
  return w->call<size_t>([w]() -> std::optional<size_t> { return w->fields.size(); }, timeout);
}

}  // namespace murvel::atspi
