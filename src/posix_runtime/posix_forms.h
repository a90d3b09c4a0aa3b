// What a forms runtime on a POSIX system does the same on every windowing system:
// the application's facts, the file-system object, the decimal point of the user's
// locale, console lines, the timer's interval and the loop that raises its ticks.
// A backend's runtime derives from PosixForms and adds its window, its message
// boxes and its picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "rules/form_design.h"

namespace intro::posix {

class EarlyPicture;

// Where the program is and how it was started, read once at start-up.
struct ProgramFacts {
  std::string appPath;
  std::string exeName;
  std::string command;
};

// Reads the program's facts, and sets up what every start needs before a thread
// starts: a settings write beyond the file-size limit fails as other failed writes
// do, and the start-up threads allocate from the program's one heap.
ProgramFacts StartProgram(int argc, char** argv);

// The picture decoded from the start for the program these facts describe.
std::unique_ptr<EarlyPicture> StartEarlyPicture(const ProgramFacts& facts);

// Text for standard error: CR LF line breaks as newlines.
std::string ForTerminal(const std::string& text);

// A message box's text on standard error, where no box can be shown.
void PromptToTerminal(const std::string& prompt, const std::string& title);

class PosixForms : public FormsRuntime {
 public:
  explicit PosixForms(ProgramFacts facts) : facts_(std::move(facts)) {}

  std::string AppPath() override { return facts_.appPath; }
  std::string ExeName() override { return facts_.exeName; }
  std::string Command() override { return facts_.command; }
  char PathSeparator() override;
  char DecimalSeparator() override;
  std::unique_ptr<FileSystemObject> CreateObject(const std::string& progId) override;
  void ConsoleLine(const std::string& text) override;
  std::int32_t TimerInterval() override { return interval_; }
  void SetTimerInterval(std::int32_t milliseconds) override;

 protected:
  // What the tick loop asks of the windowing system.
  class TickHost {
   public:
    virtual ~TickHost() = default;
    // Handles what has arrived from the windowing system, without waiting.
    virtual void HandlePending() = 0;
    // Waits until something arrives or at most nanoseconds pass.
    virtual void WaitForEvents(std::int64_t nanoseconds) = 0;
  };

  // Raises form's Timer event every interval, the first one interval after now,
  // until unloaded is set; a new interval starts the timer over, as setting it does
  // on Windows. While it runs, and only then, form is RunningForm().
  void RunTicks(FormEvents& form, TickHost& host, const bool& unloaded);

  // The window object while RunTicks raises its events, else null: the form gets its
  // Unload event from UnloadForm only then.
  FormEvents* RunningForm() const { return running_; }

  const ProgramFacts& Facts() const { return facts_; }

 private:
  ProgramFacts facts_;
  std::optional<char> decimal_;  // the user's locale's, once asked for
  std::int32_t interval_ = kDesignInterval;
  FormEvents* running_ = nullptr;
};

}  // namespace intro::posix
