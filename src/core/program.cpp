// A run of the program, and the report a user sees when a fault ends it.
#include "core/program.h"

#include "core/conversion.h"
#include "core/frm_splash.h"

namespace intro {

namespace {

const std::string kCrLf = "\r\n";

// What each setting accepts, for the line of the report that says what to do.
std::string Remedy(const std::string& setting) {
  if (setting == "splashtime") return "Give splashtime a whole number from 1 to 7651, for example 5.";
  if (setting == "holdtime") return "Give holdtime a whole number of milliseconds from 0 to 32767, for example 500.";
  if (setting == "style")
    return "Give style a whole number: 1 to fade in and out, 2 to show magenta as see-through, 0 to show plainly.";
  return "Give " + setting + " a whole number.";
}

std::string Where(const std::string& setting, const std::string& settingsFile) {
  std::string where = "The setting " + setting + " in section [app]";
  if (!settingsFile.empty()) where += " of " + settingsFile;
  return where;
}

std::string Reads(const std::string& text) {
  return text == kUndefined ? " is missing or empty" : " reads \"" + text + "\"";
}

// Shows the report under the program's name; the run has failed either way.
int Report(FormsRuntime& runtime, const std::string& prompt) {
  try {
    runtime.MsgBox(prompt, runtime.ExeName());
  } catch (...) {
    // The report could not be shown; the status still says the run failed.
  }
  return 1;
}

}  // namespace

std::string ReportOf(const RuntimeError& e, const std::string& settingsFile) {
  const std::string detail = e.detail.empty() ? "" : " (" + e.detail + ")";
  switch (e.kind) {
    case ErrorKind::NotANumber:
      return Where(e.subject, settingsFile) + Reads(e.text) +
             (e.text == kUndefined ? "" : ", which is not a number") + "." + kCrLf + Remedy(e.subject);
    case ErrorKind::OutOfRange:
      return Where(e.subject, settingsFile) + Reads(e.text) + ", which is out of range." + kCrLf + Remedy(e.subject);
    case ErrorKind::DivisionByZero:
      return Where(e.subject, settingsFile) + Reads(e.text) +
             ": splashtime 0 divides by zero when the timer interval is computed." + kCrLf + Remedy(e.subject);
    case ErrorKind::IntervalRefused:
      return Where(e.subject, settingsFile) + Reads(e.text) +
             ", which gives a negative timer interval; the timer refuses it." + kCrLf + Remedy(e.subject);
    case ErrorKind::BadPicture:
      return "The picture " + e.subject + " is not a readable picture" + detail + "." + kCrLf +
             "Set splashpic to a BMP, PNG, JPEG or GIF file.";
    case ErrorKind::PictureTooLarge:
      return "The picture " + e.subject + " is too large to show" + detail + "." + kCrLf +
             "Set splashpic to a smaller picture.";
    case ErrorKind::NoObject:
      return "The object " + e.subject + " cannot be created" + detail + ".";
    case ErrorKind::NoDisplay:
      return "There is no display to show the splash on" + detail + ".";
    case ErrorKind::PlatformFailure:
      break;
  }
  return e.subject + ": " + e.text + detail;
}

int RunProgram(FormsRuntime& runtime, WindowsApi& api) {
  frmSplash form(runtime, api);
  try {
    form.Load();
    runtime.Run(form);
    return 0;
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const RuntimeError& error) {
    return Report(runtime, ReportOf(error, form.IniPath));
  } catch (const std::exception& error) {
    // Out of memory and the like: nothing the settings can mend, but still reported.
    return Report(runtime, std::string("The program failed: ") + error.what() + ".");
  }
}

}  // namespace intro
