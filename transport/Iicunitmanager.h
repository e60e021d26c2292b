#pragma once
#include <cstdint>
#include <memory>

#include "platform/Classes.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// Decides which ISP boards the program offers and which board object is current. It alone creates
// and deletes the board object CurrentIIC, the settings panel and the setting frames, and it
// always deletes a frame before the board object the frame edits.
class TIICDeviceManager {
public:
  // No board object, no frames, an empty list.
  TIICDeviceManager();
  // Frame and panel, then the board object.
  ~TIICDeviceManager();
  TIICDeviceManager(const TIICDeviceManager&) = delete;
  TIICDeviceManager& operator=(const TIICDeviceManager&) = delete;

  // The window that receives the USB board's device notifications; set before BuildBoardList.
  void SetMainForm(TForm* form);
  // Probes both board kinds once with full board objects and lists those whose driver is there.
  void BuildBoardList();
  // The board of that list entry becomes current; any index outside the list selects no board.
  // A new board object is made only when the kind changes.
  void SelectBoard(std::int32_t index);
  // The host of the settings panel; rebuilds the panel for the selected board.
  void SetGroupBox(TGroupBox* box);
  // Fills the board list control with the names and selects the current entry.
  void SetComboBox(TComboBox* box);
  int BoardCount() const;

  std::int32_t FBoardIndex = -1;
  // The parallel board's port base; the main window sets it before its first SelectBoard.
  std::int32_t FLptBase = 888;
  TForm* FMainForm = nullptr;
  TGroupBox* FGroupBox = nullptr;
  TComboBox* FComboBox = nullptr;
  // The board kind of each list entry (TBoardKind).
  std::uint8_t FBoardKinds[4] = {};
  TPanel* FSetupPanel = nullptr;
  std::unique_ptr<TStringList> FBoardNames;

private:
  void CreateParallelIIC();
  void CreateCyUsbIIC();
  void FreeCurrentIIC();
  void BuildSetupPanel();
  void FreeSetupPanel();
};

// The program's board manager, created and deleted by the main window.
extern TIICDeviceManager* IICDeviceManager;
