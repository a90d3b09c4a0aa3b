// frmSplash: the program's one window object. It owns all state of a run and
// carries the start-up procedures, the settings access, the display effects and
// the handlers of its events. The runtime and the Windows functions it uses are
// handed in; it keeps no global state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace intro {

class frmSplash : public FormEvents {
 public:
  frmSplash(FormsRuntime& runtime, WindowsApi& api) : rt_(runtime), api_(api) {}

  // Members, in the order of the object's table.
  void AlwaysOnTop(std::int16_t& bState);  // set
  std::int16_t AlwaysOnTop() const;        // get
  void MakeFade(WindowHandle hWnd, std::int16_t TransLvl);
  void MakeTrans(WindowHandle hWnd);
  void IniUp();
  std::string GetCFGIni(const std::string& filen, const std::string& section, const std::string& KEY);
  std::int16_t SupportedOS();
  std::int16_t WriteCFGIni(const std::string& filen, const std::string& section, const std::string& KEY,
                           const std::string& wval);

  // Event handlers.
  void Load();
  void Unload() override;
  void Timer() override;  // tmrFade_Timer

  // State fields; every one starts at zero, empty text or false.
  std::unique_ptr<FileSystemObject> FileSys;
  std::string IniPath;
  std::string SplashPic;
  double SplashTime = 0;
  double HoldTime = 0;
  std::int16_t bOS = 0;
  bool bFade = false;
  std::int16_t FadeLvl = 0;
  std::string FadeDir;
  std::int16_t TickCnt = 0;
  std::int16_t bOnTop = 0;

 private:
  // The steps of IniUp, in their order.
  void LocateSettingsFile();
  void ReadPicturePath();
  void ReadSplashTime();
  void ReadHoldTime();
  void PlacePicture();
  void SelectMode();

  // Shows a start-up prompt, then ends the program at once.
  [[noreturn]] void MessageAndEnd(const std::string& prompt, const std::string& title);
  // A settings value read as a whole number; the runtime is asked for the decimal
  // separator only when the text needs it.
  std::int16_t SettingToInt16(const std::string& text, const std::string& subject);

  FormsRuntime& rt_;
  WindowsApi& api_;
};

}  // namespace intro
