// The focused text field of another application, over AT-SPI.
//
// Reading means blocking D-Bus calls to the application that owns the field. They run on
// one private worker thread with its own connection to the accessibility bus, each with a
// D-Bus timeout, and every caller waits at most its own timeout: a hung application costs
// the caller that timeout, never a frozen main thread. This process's own windows are never
// searched (their answers would come from the GUI thread that may be waiting). Password
// fields are never read.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace murvel::atspi {

using std::chrono::milliseconds;

struct FieldRef {
  uint64_t id = 0;
  bool operator==(const FieldRef&) const = default;
};

struct FocusedField {
  FieldRef ref;           // valid until release()
  bool isPassword = false;
  bool roleKnown = true;  // false when the role could not be read
  int pid = 0;
};

class FocusedText {
public:
  // One per process: its worker, never joined, holds the accessibility bus; started on first use.
  static FocusedText& shared();

  // The focused field, searched first in the application with `pidHint` (the active
  // window's process). Nothing when no field has the focus or no answer came in time.
  std::optional<FocusedField> focusedField(std::optional<int> pidHint, milliseconds timeout);
  // The field's whole text if it has at most `maxCharacters` characters (grapheme
  // clusters). Nothing for a password field, a field whose role cannot be read, an
  // unreadable or longer text, or no answer in time.
  std::optional<std::string> value(FieldRef field, size_t maxCharacters, milliseconds timeout);
  // The first selection of the focused field, as the application reports it.
  std::optional<std::string> selectedText(std::optional<int> pidHint, milliseconds timeout);
  // Whether the focused field is a password field (false when none can be read). Only the
  // program of `pidHint` is searched, so a program without AT-SPI answers at once.
  bool focusedFieldIsPassword(std::optional<int> pidHint, milliseconds timeout);
  // Up to `maxCharacters` characters (code points) before the caret of the focused field in
  // the program of `pidHint`; "" at the field's start. Nothing for a password field or one
  // whose role cannot be read, a focus without text or caret, or no answer in time.
  std::optional<std::string> textBeforeCaret(std::optional<int> pidHint, size_t maxCharacters, milliseconds timeout);
  // Inserts `text` at the caret of the focused field (EditableText). False for a password
  // field or one whose role cannot be read, a field that takes no text, or no answer in
  // time: then nothing was inserted, as far as the application tells.
  bool insertAtCaret(const std::string& text, milliseconds timeout);

  // The application that holds the focused accessible: its name on the accessibility bus,
  // the title of its window that holds the focus (the top-level accessible's name) and its
  // process. Nothing when no other application holds the focus or no answer came in time.
  struct FocusedApplication {
    std::string name;
    std::optional<std::string> windowTitle;
    int pid = 0;
  };
  std::optional<FocusedApplication> focusedApplication(milliseconds timeout);

  // Whether the accessibility registry answers within `timeout`.
  bool registryAnswers(milliseconds timeout);

  void release(FieldRef field);
  // How many fields are held for callers (not yet released); nothing without an answer.
  std::optional<size_t> heldFieldCount(milliseconds timeout);

  struct Worker;

private:
  FocusedText();
  Worker* worker_;
};

}  // namespace murvel::atspi
