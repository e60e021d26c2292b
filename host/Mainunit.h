#pragma once
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Messages.h"
#include "platform/Windef.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

class TDllManager;

// Accepted and dropped beside the plug-in's progress message.
constexpr UINT WM_ISP_MSG2 = WM_USER + 2;

// The program's only window: settings group (MCU type, ISP board, Lock, the board's settings
// panel), the commands, the log pane and the status bar. It builds the board manager and the
// plug-in manager, restores and stores the settings, and runs one plug-in operation at a time.
class TMainForm : public TForm {
public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  // The layout's components.
  TGroupBox* GroupBox1;
  TLabel* Label1;
  TComboBox* ComboBox1;
  TCheckBox* CheckBox1;
  TLabel* Label2;
  TComboBox* ComboBox2;
  TButton* Button1;
  TButton* Button2;
  TButton* Button3;
  TButton* Button9;
  TButton* Button4;
  TButton* Button5;
  TButton* Button6;
  TButton* Button7;
  TButton* Button10;
  TButton* Button8;
  TMemo* Memo1;
  TStatusBar* StatusBar1;
  TOpenDialog* OpenDialog1;
  TPopupMenu* PopupMenu1;

  // Construction, settings and selections.
  void FillMcuList();
  void LoadSetting();
  void SaveSetting();
  void UpdateDllButtons();
  void ShowFileName();
  void AssociateFiles(bool bin, bool hex, bool h00);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void FormClose(TObject* sender, TCloseAction& action);
  void ComboBox1Change(TObject* sender);
  void ComboBox2Change(TObject* sender);
  void CheckBox1Click(TObject* sender);
  void Button1Click(TObject* sender);
  void Button2Click(TObject* sender);

  // The current file and the recent files.
  void OpenIspFile(const std::string& path);
  void AddRecentFile(const std::string& path);
  void BuildRecentMenu();
  void RecentMenuItemClick(TObject* sender);
  void Button3Click(TObject* sender);
  void Button9Click(TObject* sender);

  // Commands.
  void Button6Click(TObject* sender);
  void RunExtFunc();
  void Button7MouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void Button4Click(TObject* sender);
  void Button5Click(TObject* sender);
  void Button10Click(TObject* sender);
  void Button8Click(TObject* sender);
  void FormKeyDown(TObject* sender, WORD& key, TShiftState shift);
  void FormShow(TObject* sender);
  void ProcessCommandLine();
  void DisableControls();
  void EnableControls();

  // The message map: device changes, progress, the reopen message of a second start.
  void WndProc(TMessage& message) override;

  bool FEnSetting = false;
  std::string FFileName;
  // Start of the running Isp or extra function: local time in days, the fraction the time of day.
  double FStartTime = 0;
  TStringList* FRecentFiles = nullptr;

protected:
  void BeforeDestruction() override;

private:
  using TFileOperation = bool (TDllManager::*)(const std::string& fileName);
  using TChipOperation = bool (TDllManager::*)();

  void CreateComponents();
  void RunFileOperation(TFileOperation operation);
  void EndFileOperation();
  void RunChipOperation(TChipOperation operation);
  void ShowResult(bool ok);
  void ReleaseManagers();
  void WMDeviceChange(TMessage& message);
  void WMIspProgress(TMessage& message);
  void WMIspMsg2(TMessage& message);
  void WMReopenFile(TMessage& message);

  // An operation is running: keys, the reopen message and close requests start nothing.
  bool FBusy = false;
};

// The main window; it sets this to itself first, so the plug-ins scanned while it is built get it.
extern TMainForm* MainForm;
// The result tones, from the setting SPEAK_ON.
extern bool SpeakOn;
// The plug-in manager, built by the main window and deleted when it closes.
extern TDllManager* DllManager;

// The arguments after the program's path on this start's command line, as the shell split them;
// start-up hands them over before it creates the main window.
void SetProgramArguments(std::vector<std::string> arguments);
const std::vector<std::string>& ProgramArguments();
