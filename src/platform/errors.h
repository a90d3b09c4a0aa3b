// The one error type of the program: a fault that no handler catches. It carries
// what failed and the text that caused it, so the runtime's report can tell a
// user what to fix. The program's own start-up prompts are not errors: they end
// the program through ProgramEnd.
#pragma once

#include <stdexcept>
#include <string>

namespace intro {

enum class ErrorKind {
  NotANumber,        // a setting's text does not read as a number
  OutOfRange,        // a number, or a value computed from it, does not fit
  DivisionByZero,    // splashtime 0
  IntervalRefused,   // the timer refuses the interval (a negative one)
  BadPicture,        // the picture file cannot be read as a picture
  PictureTooLarge,   // the picture is beyond what the program will hold
  NoObject,          // an object the program needs cannot be created
  NoDisplay,         // no display to show a window on
  PlatformFailure,   // anything else the platform reports
};

class RuntimeError : public std::runtime_error {
 public:
  // subject: what failed (a setting's name, a file, ...); text: the value that caused it.
  RuntimeError(ErrorKind errorKind, std::string what, std::string value, const std::string& words = {})
      : std::runtime_error(words.empty() ? what + ": " + value : words),
        kind(errorKind),
        subject(std::move(what)),
        text(std::move(value)),
        detail(words) {}

  ErrorKind kind;
  std::string subject;
  std::string text;
  std::string detail;  // extra words from the platform, may be empty
};

// Thrown after a start-up prompt was dismissed: the program ends at once, no later
// step runs.
struct ProgramEnd {
  int status = 1;
};

}  // namespace intro
