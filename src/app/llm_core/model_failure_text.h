// What a user reads when a model could not be downloaded or loaded: one German sentence
// per cause. The model hub's errors are German already; the speech engine's failures and
// llama.cpp's English causes are put into words here, and no English text gets through.
#pragma once

#include <exception>
#include <string>

namespace murvel {

// A failed download or load of the speech model.
std::string speechModelFailureText(const std::exception_ptr& error);
// A failed download or load of a chat model.
std::string chatModelFailureText(const std::exception_ptr& error);
// The chat runtime's libraries do not fit this build; `cause` goes to the log only.
std::string chatRuntimeMismatchText();

}  // namespace murvel
