/*
 * Keeps the list of available boards and swaps the one global board object together with its
 * settings panel. BuildBoardList constructs each kind once to see whether it can be offered and
 * leaves no board behind; SelectBoard then creates the chosen one. The panel needs both a group
 * box and a selected board, so SelectBoard and SetGroupBox each try to build it, and it appears
 * with whichever comes last.
 */
#include "transport/Iicunitmanager.h"

#include "transport/Cyusbiicunit.h"
#include "transport/Iicunit.h"
#include "transport/Paralleliicunit.h"
#include "transport/SetCyUsbFrm.h"
#include "transport/SetPrintIOFrm.h"

TIICDeviceManager* IICDeviceManager = nullptr;

namespace {
constexpr const char* ParallelName = "Parallel Isp Board";
constexpr const char* CyUsbName = "CyUsb Isp Board";
}  // namespace

TIICDeviceManager::TIICDeviceManager() : FBoardNames(std::make_unique<TStringList>()) {
  CurrentIIC = nullptr;
  SetPrintIOFrame = nullptr;
  SetCyUsbFrame = nullptr;
}

TIICDeviceManager::~TIICDeviceManager() {
  FreeSetupPanel();
  FreeCurrentIIC();
}

void TIICDeviceManager::SetMainForm(TForm* form) { FMainForm = form; }

void TIICDeviceManager::BuildBoardList() {
  // Called once at start-up, when there is neither; a frame must never outlive its board object.
  FreeSetupPanel();
  FreeCurrentIIC();
  FBoardIndex = -1;
  FBoardNames->Clear();
  int count = 0;
  // Name and kind are added together, so one index serves both lists. The parallel board always
  // reports FOpened; without the USB driver the list is just that board at index 0, with it the
  // USB board follows at index 1.
  const auto probe = [&](const char* name, std::uint8_t kind) {
    if (CurrentIIC->FOpened) {
      FBoardNames->Add(name);
      FBoardKinds[count++] = kind;
    }
    FreeCurrentIIC();
  };
  CreateParallelIIC();
  probe(ParallelName, bkParallel);
  CreateCyUsbIIC();
  probe(CyUsbName, bkCyUsb);
}

void TIICDeviceManager::SelectBoard(std::int32_t index) {
  if (index < 0 || index >= BoardCount()) index = -1;
  FBoardIndex = index;
  const std::uint8_t kind = index < 0 ? static_cast<std::uint8_t>(bkNone) : FBoardKinds[index];
  // The same kind keeps its object and its panel. After BuildBoardList there is no object, so the
  // first selection always creates one.
  if (CurrentIIC && CurrentIIC->FBoardType == kind) return;
  // The frame stores its delay from the old object, so it goes first.
  FreeSetupPanel();
  FreeCurrentIIC();
  // No board still means an object: the base class refuses reads and writes, so callers need no
  // null check after a selection.
  if (kind == bkNone) {
    CurrentIIC = new TIICBase;
    return;
  }
  if (kind == bkParallel)
    CreateParallelIIC();
  else
    CreateCyUsbIIC();
  BuildSetupPanel();
}

void TIICDeviceManager::SetGroupBox(TGroupBox* box) {
  FGroupBox = box;
  FreeSetupPanel();
  BuildSetupPanel();
}

void TIICDeviceManager::SetComboBox(TComboBox* box) {
  FComboBox = box;
  TStrings* items = box->Items();
  items->Clear();
  for (int i = 0; i < FBoardNames->Count(); ++i) items->Add(FBoardNames->Get(i));
  box->SetItemIndex(FBoardIndex);
}

int TIICDeviceManager::BoardCount() const { return FBoardNames->Count(); }

void TIICDeviceManager::CreateParallelIIC() { CurrentIIC = new TParallel_IIC_Base(FLptBase); }

void TIICDeviceManager::CreateCyUsbIIC() { CurrentIIC = new TCyUsbIIC_Base(FMainForm); }

void TIICDeviceManager::FreeCurrentIIC() {
  // The global is cleared before the delete, so that it does not point to a board being destroyed.
  TIICBase* board = CurrentIIC;
  CurrentIIC = nullptr;
  delete board;
}

void TIICDeviceManager::BuildSetupPanel() {
  if (!FGroupBox || FBoardIndex == -1) return;
  FSetupPanel = new TPanel(FGroupBox);
  FSetupPanel->SetName("SetupPanel");
  FSetupPanel->SetBounds(6, 72, FGroupBox->Width() - 2 * 6, 72);
  FSetupPanel->SetCaption("Opon setup frame success.");
  if (FBoardKinds[FBoardIndex] == bkParallel) {
    SetPrintIOFrame = new TSetPrintIOFrame(FSetupPanel, CurrentIIC);
    SetPrintIOFrame->SetParent(FSetupPanel);
  } else {
    SetCyUsbFrame = new TSetCyUsbFrame(FSetupPanel, CurrentIIC);
    SetCyUsbFrame->SetParent(FSetupPanel);
  }
  FSetupPanel->SetParent(FGroupBox);
}

void TIICDeviceManager::FreeSetupPanel() {
  // At most one of the two frames exists; both go before the panel that holds them.
  FreeAndNil(SetPrintIOFrame);
  FreeAndNil(SetCyUsbFrame);
  FreeAndNil(FSetupPanel);
}
