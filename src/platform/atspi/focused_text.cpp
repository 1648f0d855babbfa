#include "platform/atspi/focused_text.h"

#include <atspi/atspi.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.h"

namespace murvel::atspi {

namespace {

constexpr int kCallTimeoutMs = 800;        // each D-Bus call to an application
constexpr size_t kMaxNodes = 4000;         // a walk looks at no more accessibles
constexpr int kMaxChildren = 400;          // a longer child list is a list or table, not a form
constexpr milliseconds kWalkBudget{1500};  // and gives up after this long

template <typename T>
struct GPtr {
  T* p = nullptr;
  explicit GPtr(T* ptr = nullptr) : p(ptr) {}
  ~GPtr() {
    if (p) g_object_unref(p);
  }
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  T* get() const { return p; }
  T* take() {
    T* t = p;
    p = nullptr;
    return t;
  }
};

}  // namespace

struct FocusedText::Worker {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::thread thread;
  // Accessibles handed out as FieldRefs; touched only on the worker thread.
  std::map<uint64_t, AtspiAccessible*> fields;
  uint64_t nextId = 1;
  bool initialised = false;

  Worker() { thread = std::thread([this] { run(); }); }

  void post(std::function<void()> job) {
    std::lock_guard g(m);
    jobs.push_back(std::move(job));
    cv.notify_one();
  }

  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    initialised = atspi_init() >= 0;  // 1 means it was initialised before: fine too
    if (initialised) {
      atspi_set_main_context(context);
      atspi_set_timeout(kCallTimeoutMs, 3000);
      if (AtspiAccessible* desktop = atspi_get_desktop(0)) {
        // Read states and roles afresh: no events are followed that would keep a cache right.
        atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
        g_object_unref(desktop);
      }
    }
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock g(m);
        cv.wait_for(g, std::chrono::milliseconds(200), [&] { return !jobs.empty(); });
        if (!jobs.empty()) {
          job = std::move(jobs.front());
          jobs.pop_front();
        }
      }
      // Lets libatspi handle what the bus delivered (signals, name changes).
      while (g_main_context_iteration(context, FALSE)) {
      }
      if (job) job();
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
      std::optional<T> value = initialised ? fn() : std::nullopt;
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

  // Depth-first search for the accessible with the focused state below `root`.
  AtspiAccessible* findFocused(AtspiAccessible* root, size_t& visited, std::chrono::steady_clock::time_point deadline) {
    if (!root || visited++ > kMaxNodes || std::chrono::steady_clock::now() > deadline) return nullptr;
    GPtr<AtspiStateSet> set(atspi_accessible_get_state_set(root));
    if (set.get() && atspi_state_set_contains(set.get(), ATSPI_STATE_FOCUSED)) {
      return static_cast<AtspiAccessible*>(g_object_ref(root));
    }
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(root, &error);
    if (error) {
      g_error_free(error);
      return nullptr;
    }
    if (count > kMaxChildren) return nullptr;
    for (int i = 0; i < count; ++i) {
      GPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, &error));
      if (error) {
        g_error_free(error);
        error = nullptr;
        continue;
      }
      if (!child.get()) continue;
      // Hidden windows and panes cannot hold the focus the user sees.
      GPtr<AtspiStateSet> childSet(atspi_accessible_get_state_set(child.get()));
      if (childSet.get() && !atspi_state_set_contains(childSet.get(), ATSPI_STATE_SHOWING) &&
          !atspi_state_set_contains(childSet.get(), ATSPI_STATE_FOCUSED)) {
        continue;
      }
      if (AtspiAccessible* found = findFocused(child.get(), visited, deadline)) return found;
    }
    return nullptr;
  }

  // The focused accessible of the desktop, owned by the caller.
  AtspiAccessible* focused(std::optional<int> pidHint) {
    GPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop.get()) return nullptr;
    GError* error = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
      g_error_free(error);
      return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWalkBudget;
    size_t visited = 0;
    // The active window's application first, then the others.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < apps; ++i) {
        GPtr<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (error) {
          g_error_free(error);
          error = nullptr;
          continue;
        }
        if (!app.get()) continue;
        bool matches = false;
        if (pidHint) {
          const guint pid = atspi_accessible_get_process_id(app.get(), &error);
          if (error) {
            g_error_free(error);
            error = nullptr;
          } else {
            matches = static_cast<int>(pid) == *pidHint;
          }
        }
        if (pidHint && (pass == 0) != matches) continue;
        if (!pidHint && pass == 1) continue;
        if (AtspiAccessible* found = findFocused(app.get(), visited, deadline)) return found;
      }
    }
    return nullptr;
  }

  // Password by role; `known` false when the role could not be read.
  static bool isPassword(AtspiAccessible* a, bool& known) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (error) {
      g_error_free(error);
      known = false;
      return false;
    }
    known = true;
    return role == ATSPI_ROLE_PASSWORD_TEXT;
  }

  static std::optional<std::string> textOf(AtspiAccessible* a, size_t maxCharacters) {
    GPtr<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text.get()) return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text.get(), &error);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    // Code points never fewer than grapheme clusters; a cluster rarely has more than four.
    if (count < 0 || static_cast<size_t>(count) > 4 * maxCharacters) return std::nullopt;
    gchar* s = atspi_text_get_text(text.get(), 0, count, &error);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    std::string value = s ? s : "";
    g_free(s);
    if (text::graphemeLength(value) > maxCharacters) return std::nullopt;
    return value;
  }

  static std::optional<std::string> selectionOf(AtspiAccessible* a) {
    GPtr<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text.get()) return std::nullopt;
    GError* error = nullptr;
    const gint n = atspi_text_get_n_selections(text.get(), &error);
    if (error || n < 1) {
      if (error) g_error_free(error);
      return std::nullopt;
    }
    AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
    if (error || !range) {
      if (error) g_error_free(error);
      return std::nullopt;
    }
    const gint start = range->start_offset, end = range->end_offset;
    g_free(range);
    if (end <= start) return std::nullopt;
    gchar* s = atspi_text_get_text(text.get(), start, end, &error);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    std::string value = s ? s : "";
    g_free(s);
    return value;
  }
};

FocusedText& FocusedText::shared() {
  // Never destroyed: the worker may be inside a call to a hung application at exit.
  static FocusedText* instance = new FocusedText();
  return *instance;
}

FocusedText::FocusedText() : worker_(new Worker()) { worker_->thread.detach(); }

std::optional<FocusedField> FocusedText::focusedField(std::optional<int> pidHint, milliseconds timeout) {
  Worker* w = worker_;
  return w->call<FocusedField>(
      [w, pidHint]() -> std::optional<FocusedField> {
        AtspiAccessible* a = w->focused(pidHint);
        if (!a) return std::nullopt;
        FocusedField field;
        field.isPassword = Worker::isPassword(a, field.roleKnown);
        GError* error = nullptr;
        field.pid = static_cast<int>(atspi_accessible_get_process_id(a, &error));
        if (error) g_error_free(error);
        field.ref.id = w->nextId++;
        w->fields[field.ref.id] = a;
        return field;
      },
      timeout,
      [w](FocusedField& late) {
        auto it = w->fields.find(late.ref.id);
        if (it == w->fields.end()) return;
        g_object_unref(it->second);
        w->fields.erase(it);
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
        if (Worker::isPassword(it->second, known) || !known) return std::nullopt;
        return Worker::textOf(it->second, maxCharacters);
      },
      timeout);
}

std::optional<std::string> FocusedText::selectedText(std::optional<int> pidHint, milliseconds timeout) {
  Worker* w = worker_;
  return w->call<std::string>(
      [w, pidHint]() -> std::optional<std::string> {
        GPtr<AtspiAccessible> a(w->focused(pidHint));
        if (!a.get()) return std::nullopt;
        bool known = false;
        // A field whose role cannot be read may be a password field.
        if (Worker::isPassword(a.get(), known) || !known) return std::nullopt;
        return Worker::selectionOf(a.get());
      },
      timeout);
}

bool FocusedText::focusedFieldIsPassword(std::optional<int> pidHint, milliseconds timeout) {
  Worker* w = worker_;
  return w
      ->call<bool>(
          [w, pidHint]() -> std::optional<bool> {
            GPtr<AtspiAccessible> a(w->focused(pidHint));
            if (!a.get()) return false;
            bool known = false;
            return Worker::isPassword(a.get(), known);
          },
          timeout)
      .value_or(false);
}

void FocusedText::release(FieldRef field) {
  Worker* w = worker_;
  w->post([w, field] {
    auto it = w->fields.find(field.id);
    if (it == w->fields.end()) return;
    g_object_unref(it->second);
    w->fields.erase(it);
  });
}

std::optional<size_t> FocusedText::heldFieldCount(milliseconds timeout) {
  Worker* w = worker_;
  return w->call<size_t>([w]() -> std::optional<size_t> { return w->fields.size(); }, timeout);
}

}  // namespace murvel::atspi
