// The parts of a POSIX forms runtime no windowing system changes.
#include "posix_runtime/posix_forms.h"

#include <langinfo.h>
#include <locale.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/errors.h"
#include "posix/app_facts.h"
#include "posix/files.h"
#include "posix_runtime/early_picture.h"
#include "posix_runtime/tick_schedule.h"
#include "rules/form_design.h"

namespace intro::posix {

namespace {

constexpr char kPathSeparator = '/';
constexpr char kPointSeparator = '.';

// The decimal point of the user's locale (LC_NUMERIC, LC_ALL or LANG), read
// without changing the program's own locale.
char LocaleDecimalSeparator() {
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return kPointSeparator;
  const char* radix = nl_langinfo_l(RADIXCHAR, user);
  // A separator of more than one byte cannot be one char; such a locale reads with a point.
  const char separator = radix != nullptr && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : kPointSeparator;
  freelocale(user);
  return separator;
}

bool SameProgId(const std::string& a, const std::string& b) {
  // ProgIDs are looked up without regard to letter case, as in the registry.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

ProgramFacts StartProgram(int argc, char** argv) {
  // A settings write beyond the file-size limit fails as other failed writes do.
  IgnoreFileSizeSignal();
  // The threads of start-up (the early decode, the connection's) allocate from the
  // program's one heap, so what they free is used again once the program runs on
  // one thread: a heap of their own each would stay resident beside the picture.
  mallopt(M_ARENA_MAX, 1);
  std::string exe = ExecutablePath();
  if (exe.empty() && argc > 0) exe = argv[0];
  return ProgramFacts{FolderOf(exe), ExeNameOf(exe), CommandText(argc, argv)};
}

std::unique_ptr<EarlyPicture> StartEarlyPicture(const ProgramFacts& facts) {
  return std::make_unique<EarlyPicture>(facts.appPath, facts.exeName, facts.command);
}

std::string ForTerminal(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

void PromptToTerminal(const std::string& prompt, const std::string& title) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), ForTerminal(prompt).c_str());
}

char PosixForms::PathSeparator() { return kPathSeparator; }

// Looked up when first asked for, which a run whose settings are whole numbers
// never does: loading the locale costs tens of microseconds and about 100 KB.
char PosixForms::DecimalSeparator() {
  if (!decimal_) decimal_ = LocaleDecimalSeparator();
  return *decimal_;
}

std::unique_ptr<FileSystemObject> PosixForms::CreateObject(const std::string& progId) {
  if (SameProgId(progId, kFileSystemProgId)) return std::make_unique<FileSystem>();
  throw RuntimeError(ErrorKind::NoObject, progId, "", "no such object is registered");
}

void PosixForms::ConsoleLine(const std::string& text) { std::fprintf(stderr, "%s\n", ForTerminal(text).c_str()); }

void PosixForms::SetTimerInterval(std::int32_t milliseconds) {
  CheckTimerInterval(milliseconds);
  interval_ = milliseconds;
}

void PosixForms::RunTicks(FormEvents& form, TickHost& host, const bool& unloaded) {
  running_ = &form;
  struct ClearOnExit {
    FormEvents*& form;
    ~ClearOnExit() { form = nullptr; }
  } clear{running_};
  // Tick k is due k intervals after the window is shown.
  std::int32_t interval = interval_;
  TickSchedule schedule(MonotonicNs(), EffectiveIntervalNs(interval));
  while (!unloaded) {
    host.HandlePending();
    const std::int64_t now = MonotonicNs();
    if (!schedule.IsDue(now)) {
      host.WaitForEvents(schedule.WaitNs(now));
      continue;
    }
    form.Timer();
    if (interval_ != interval) {
      // A new interval starts the timer over, as setting it does on Windows.
      interval = interval_;
      schedule = TickSchedule(MonotonicNs(), EffectiveIntervalNs(interval));
    } else {
      schedule.Ticked(now);
    }
  }
}

}  // namespace intro::posix
